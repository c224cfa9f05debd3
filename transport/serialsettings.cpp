/*
 * Binds and opens a QSerialPort with parameters read from QSettings or from a QVariantHash under a
 * key group. A port name is accepted when it matches a system port, or a virtual path that is
 * either stored under the virtual-ports key or added for this run by listForThisRun(). configure()
 * reads the five parameters through a reader callback and replaces out-of-range values with
 * defaults. It reports each replacement to a repairer, which writes it back for settings and does
 * nothing for a hash. The run list is a process-wide static that is never persisted.
 */
#include "serialsettings.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSettings>

#include <functional>

namespace SerialSettings {

namespace {

// Suffixes appended to a group: the group "RS485" gives "RS485/Baud".
const char *const BaudKey = "/Baud";
const char *const BitsKey = "/Bits";
const char *const ParityKey = "/Parity";
const char *const FlowCtrlKey = "/FlowCtrl";
const char *const StopBitsKey = "/StopBits";

QStringList &runPorts()
{
    // Lives for the whole process and is never written to settings.
    static QStringList paths;
    return paths;
}

// The stored virtual ports and those listed for this run.
QStringList listedPaths()
{
    QStringList paths = virtualPorts();
    // Stored paths keep their order; run paths follow, with duplicates skipped.
    for (const QString &path : qAsConst(runPorts())) {
        if (!paths.contains(path))
            paths << path;
    }
    return paths;
}

using Reader = std::function<QVariant(const QString &key, const QVariant &fallback)>;
using Repairer = std::function<void(const QString &key, int value)>;

bool isValidParity(int parity)
{
    // Accepts QSerialPort's values for no, even, odd, space and mark parity; 1 is not among them.
    return parity == 0 || (parity >= 2 && parity <= 5);
}

// Looks the port up among the system's ports and the virtual ones; binds `port` to it.
bool bindPort(const QString &portName, QSerialPort &port)
{
    if (portName.isEmpty())
        return false;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        // A system port wins over a virtual path with the same name.
        if (info.portName() == portName) {
            port.setPort(info);
            return true;
        }
    }
    if (listedPaths().contains(portName)) {
        // An absolute path goes to the system as it is.
        port.setPortName(portName);
        return true;
    }
    return false;
}

// Applies the five parameters through `read`; `repair` is told which invalid values were
// replaced by their defaults.
bool configure(const QString &group, QSerialPort &port, const Reader &read, const Repairer &repair)
{
    const QString baudKey = group + BaudKey;
    // Baud is not range-checked here: a non-numeric value becomes 0 and is passed on as it is. It
    // is read once for each direction.
    port.setBaudRate(qint32(read(baudKey, DefaultBaud).toUInt()), QSerialPort::Input);
    port.setBaudRate(qint32(read(baudKey, DefaultBaud).toUInt()), QSerialPort::Output);

    const QString bitsKey = group + BitsKey;
    int bits = read(bitsKey, DefaultBits).toInt();
    // The repairer is told the default, so settings get it written back.
    if (bits < 5 || bits > 8) {
        bits = DefaultBits;
        repair(bitsKey, bits);
    }
    port.setDataBits(QSerialPort::DataBits(bits));

    const QString parityKey = group + ParityKey;
    int parity = read(parityKey, DefaultParity).toInt();
    if (!isValidParity(parity)) {
        parity = DefaultParity;
        repair(parityKey, parity);
    }
    port.setParity(QSerialPort::Parity(parity));

    const QString flowKey = group + FlowCtrlKey;
    int flow = read(flowKey, DefaultFlowCtrl).toInt();
    // 0 to 2 are no, hardware and software flow control.
    if (flow < 0 || flow > 2) {
        flow = DefaultFlowCtrl;
        repair(flowKey, flow);
    }
    port.setFlowControl(QSerialPort::FlowControl(flow));

    const QString stopKey = group + StopBitsKey;
    int stop = read(stopKey, DefaultStopBits).toInt();
    // 1 to 3 cover one, two and one-and-a-half stop bits.
    if (stop < 1 || stop > 3) {
        stop = DefaultStopBits;
        repair(stopKey, stop);
    }
    port.setStopBits(QSerialPort::StopBits(stop));

    // Opens only after every parameter is set; the result is that of QSerialPort::open().
    return port.open(QIODevice::ReadWrite);
}

} // namespace

QString virtualPortsKey()
{
    return QStringLiteral("RS485/VirtualPorts");
}

QStringList virtualPorts()
{
    QStringList paths = QSettings().value(virtualPortsKey()).toStringList();
    for (QString &path : paths)
        path = path.trimmed();
    // Blank entries, including ones that held only whitespace, are dropped.
    paths.removeAll(QString());
    return paths;
}

void listForThisRun(const QString &path)
{
    // Empty paths and repeats are ignored.
    if (!path.isEmpty() && !runPorts().contains(path))
        runPorts() << path;
}

quint32 storedBaud()
{
    bool ok = false;
    const uint baud = QSettings().value(QStringLiteral("RS485/Baud"), DefaultBaud).toUInt(&ok);
    // A missing, non-numeric or out-of-range value falls back to DefaultBaud.
    if (!ok || baud < MinBaud || baud > MaxBaud)
        return DefaultBaud;
    return baud;
}

QList<ListedSerialPort> availablePorts()
{
    QList<ListedSerialPort> result;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        ListedSerialPort entry;
        entry.name = info.portName();
        entry.systemLocation = info.systemLocation();
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        entry.serialNumber = info.serialNumber();
        entry.hasVendorId = info.hasVendorIdentifier();
        entry.vendorId = info.vendorIdentifier();
        entry.hasProductId = info.hasProductIdentifier();
        entry.productId = info.productIdentifier();
        result.append(entry);
    }
    const QStringList paths = listedPaths();
    for (const QString &path : paths) {
        // A listed path is added only when no system port has that name and the path exists now.
        const bool known = std::any_of(result.cbegin(), result.cend(),
                                       [&](const ListedSerialPort &e) { return e.name == path; });
        if (known || !QFileInfo::exists(path))
            continue;
        ListedSerialPort entry;
        entry.name = path;
        entry.systemLocation = path;
        entry.isVirtual = true;
        result.append(entry);
    }
    return result;
}

bool isListedPort(const QString &portName)
{
    if (portName.isEmpty())
        return false;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (info.portName() == portName)
            return true;
    }
    return listedPaths().contains(portName);
}

void writeDefaults(QSettings &settings, const QString &group)
{
    settings.setValue(group + BaudKey, DefaultBaud);
    settings.setValue(group + ParityKey, DefaultParity);
    settings.setValue(group + BitsKey, DefaultBits);
    settings.setValue(group + FlowCtrlKey, DefaultFlowCtrl);
    settings.setValue(group + StopBitsKey, DefaultStopBits);
}

bool configureFromSettings(const QString &portName, QSettings &settings, const QString &group,
                           QSerialPort &port)
{
    if (!bindPort(portName, port))
        return false;
    // A missing or empty baud sets all five keys to their defaults, overwriting any other values
    // already in the group.
    if (settings.value(group + BaudKey, QString()).toString().isEmpty())
        writeDefaults(settings, group);
    return configure(
        group, port,
        [&](const QString &key, const QVariant &fallback) { return settings.value(key, fallback); },
        [&](const QString &key, int value) { settings.setValue(key, value); });
}

bool configureFromHash(const QString &portName, const QVariantHash &cfg, const QString &group,
                       QSerialPort &port)
{
    if (!bindPort(portName, port))
        return false;
    // Invalid hash values are replaced for this open only; the hash itself is never changed.
    return configure(
        group, port, [&](const QString &key, const QVariant &fallback) { return cfg.value(key, fallback); },
        [](const QString &, int) {});
}

} // namespace SerialSettings
