/*
 * Finds DFU devices over USB HID and over an RS485 line. The USB functions are static: they list
 * device nodes by manufacturer and product, probe each node's access, and briefly open a device
 * through a desktop proxy to check for the bulk interface. On the serial side, query() and scan()
 * send one discovery byte and hand over to collect(). collect() runs a local event loop until a
 * deadline fixed at send time, a matching answer, a cancel or a closed port. m_cancelled is the
 * only member state, shared between cancel() and a running collect().
 */
#include "devicediscovery.h"

#include "dfuprotocol.h"
#include "hidproxydesktop.h"
#include "serialsettings.h"
#include "uartcommunicator.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>

namespace {

constexpr quint8 kBroadcast = 255;
constexpr int kScanWindows = 256;
constexpr int kBulkInterface = 1;
constexpr int kInterfacesWithBulk = 2;
constexpr quint8 kVendorSpecificClass = 0xFF;

QString latin1UpToNul(const QByteArray &bytes)
{
    // The payload is cut at its first NUL, so "AB\0xyz" names the device "AB".
    const int nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

DeviceDiscovery::DeviceDiscovery(QObject *parent) : QObject(parent)
{
    // The registration lets BusDevice values travel through queued connections to deviceFound().
    qRegisterMetaType<BusDevice>();
}

QString DeviceDiscovery::manufacturer()
{
    return QStringLiteral("Tavrin");
}

QStringList DeviceDiscovery::usbDeviceNames(HIDProxy &proxy, const QStringList &products)
{
    QStringList names;
    for (const QString &product : products)
        names += proxy.devices(manufacturer(), product);
    return names;
}

HidNodes::Access DeviceDiscovery::openUsbDevice(HIDProxy &proxy, const QString &name, QString *reason)
{
    if (proxy.setDevice(name)) {
        if (reason)
            reason->clear();
        return HidNodes::ACCESS_OK;
    }
    // The proxy does not say why; the node does. Any node of the device that refuses counts.
    HidNodes::Access access = HidNodes::ACCESS_GONE;
    if (reason)
        reason->clear();
    const QList<HidNodes::Node> nodes = HidNodes::forDeviceName(name);
    for (const HidNodes::Node &node : nodes) {
        QString why;
        const HidNodes::Access probed = HidNodes::probe(node.path, &why);
        if (probed == HidNodes::ACCESS_OK)
            continue;
        access = probed;
        if (reason)
            *reason = why;
        // A denial stops the search and is kept. Other failures are overwritten by the last
        // refusing node.
        if (probed == HidNodes::ACCESS_DENIED)
            break;
    }
    return access;
}

bool DeviceDiscovery::hasBulkInterface(HIDProxy &proxy)
{
    return proxy.isOpen() && proxy.interfaceCount() == kInterfacesWithBulk &&
           proxy.interfaceClass(kBulkInterface).classCode == kVendorSpecificClass &&
           proxy.endpointCount(kBulkInterface) > 0;
}

QList<UsbCandidate> DeviceDiscovery::usbCandidates(const QStringList &products)
{
    QList<UsbCandidate> candidates;
    for (const QString &product : products) {
        const QList<HidNodes::Node> nodes = HidNodes::list(manufacturer(), product);
        for (const HidNodes::Node &node : nodes) {
            UsbCandidate candidate;
            candidate.path = node.path;
            candidate.vid = node.vid;
            candidate.pid = node.pid;
            candidate.manufacturer = node.manufacturer;
            candidate.product = node.product;
            candidate.serial = node.serial;
            // Builds the name that setDevice() takes: vid 0x1234 and pid 0x0a0b with no serial
            // give "1234:0a0b:S/N".
            candidate.name = QStringLiteral("%1:%2:%3")
                                 .arg(node.vid, 4, 16, QLatin1Char('0'))
                                 .arg(node.pid, 4, 16, QLatin1Char('0'))
                                 .arg(node.serial.isEmpty() ? QStringLiteral("S/N") : node.serial);
            candidate.access = HidNodes::probe(node.path, &candidate.accessError);
            // Only a node that probes OK is opened. Any other node keeps hasBulkInterface false.
            if (candidate.access == HidNodes::ACCESS_OK) {
                HIDProxyDesktop proxy;
                if (proxy.setDevice(candidate.name)) {
                    candidate.hasBulkInterface = hasBulkInterface(proxy);
                    proxy.close();
                }
            }
            candidates.append(candidate);
        }
    }
    return candidates;
}

int DeviceDiscovery::replyWindow(uint baud)
{
    if (baud == 0)
        return 0;
    // Integer round-half-up of 5 000 000 / baud, done by halving (2 × 5 000 000 + baud) / baud. At
    // 115200 Bd this is 10 115 200 / 230 400 = 43. The 64-bit sum cannot overflow for any uint
    // baud, and the zero check avoids a division by zero.
    return int((quint64(5000000) * 2 + baud) / (quint64(2) * baud));
}

int DeviceDiscovery::scanWindow(uint baud)
{
    // At 115200 Bd a scan waits 256 × 43 = 11 008 ms, before the grace is added.
    return kScanWindows * replyWindow(baud);
}

bool DeviceDiscovery::openPort(UARTCommunicator &comm, const QString &port, uint baud, QString *reason)
{
    // The speed is set first, so a port that is already open also runs at the caller's rate.
    comm.setBaud(int(baud));
    if (comm.isOpen())
        return true;
    if (comm.open(port)) {
        // open() takes the stored line speed; the caller's rate wins.
        comm.setBaud(int(baud));
        if (reason)
            reason->clear();
        return true;
    }
    if (!reason)
        return false;
    // An unlisted port gets its own text. Only a listed port is opened a second time to learn the
    // system's error.
    if (!SerialSettings::isListedPort(port)) {
        *reason = tr("not a serial port the system lists (nor one in RS485/VirtualPorts)");
        return false;
    }
    // The communicator keeps its port to itself; a second attempt tells the system's reason.
    QSerialPort probe(port);
    // If the probe opens, the system had no objection, so the communicator's failure stays
    // unexplained.
    if (probe.open(QIODevice::ReadWrite)) {
        probe.close();
        *reason = tr("unknown error");
    } else {
        *reason = probe.errorString();
    }
    return false;
}

DeviceDiscovery::BusResult DeviceDiscovery::query(UARTCommunicator &comm, quint8 address, uint baud)
{
    return collect(comm, address, replyWindow(baud), Mode::Query);
}

DeviceDiscovery::BusResult DeviceDiscovery::scan(UARTCommunicator &comm, uint baud)
{
    return collect(comm, kBroadcast, scanWindow(baud), Mode::Scan);
}

void DeviceDiscovery::cancel()
{
    m_cancelled = true;
    emit cancelRequested(QPrivateSignal());
}

DeviceDiscovery::BusResult DeviceDiscovery::collect(UARTCommunicator &comm, quint8 address, int windowMs,
                                                    Mode mode)
{
    BusResult result;
    m_cancelled = false;

    // Replies to an earlier request are not answers to this one.
    comm.readAll();
    comm.drop();
    if (!comm.sendto(address, QByteArray(1, char(DFU_MSG_DISCOVER)))) {
        result.outcome = OUTCOME_NOT_SENT;
        return result;
    }
    // Fixed once: a line that keeps talking must not stretch the wait.
    const QDeadlineTimer deadline(windowMs + ReplyGraceMs, Qt::PreciseTimer);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Each of these wakes the loop early, so replies are handled as they arrive rather than only
    // at the deadline.
    connect(&comm, &UARTCommunicator::readyRead, &loop, &QEventLoop::quit);
    connect(&comm, &UARTCommunicator::disconnected, &loop, &QEventLoop::quit);
    // Queued when cancel() runs in another thread; the flag covers a cancel before exec().
    connect(this, &DeviceDiscovery::cancelRequested, &loop, &QEventLoop::quit);

    for (;;) {
        for (UARTMessage message = comm.get(); !message.isEmpty(); message = comm.get()) {
            // A query accepts messages of any length but only from its addressed device. A scan
            // accepts any address but only replies of ScanReplySize bytes.
            if (mode == Mode::Query ? message.addr != address : message.data.size() != ScanReplySize)
                continue;
            // A device that answers twice is still one device.
            if (std::any_of(result.devices.cbegin(), result.devices.cend(),
                            [&](const BusDevice &known) { return known.address == message.addr; }))
                continue;
            const BusDevice device{message.addr, latin1UpToNul(message.data), message.data};
            result.devices.append(device);
            emit deviceFound(device);
            // A query ends at its first accepted answer, with OUTCOME_DONE.
            if (mode == Mode::Query)
                return result;
        }
        // The flag is checked after the pending messages are drained, so replies already received
        // stay in a cancelled result.
        if (m_cancelled) {
            result.outcome = OUTCOME_CANCELLED;
            return result;
        }
        // A closed port ends the wait early with OUTCOME_DONE and whatever has been collected.
        if (deadline.hasExpired() || !comm.isOpen())
            return result;
        // Near the end remainingTime() can reach 0, so the interval has a floor of 1 ms.
        timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
        loop.exec();
        timer.stop();
        comm.readAll();
    }
}
