/*
 * Turns a device selector into one open DeviceConnection. pickDevice first lets selectorProducts
 * check the product or type against the device database and work out the USB product ids to look
 * for. It then takes one of two routes. pickRs485 opens the port, asks one address or scans the
 * bus, and takes the first answer. pickUsb filters USB candidates by path or serial, requires
 * exactly one, and opens it by path. A DeviceConnection owns either an HID proxy or a UART
 * communicator, and every query and command branches on which one it holds. Failures come back as
 * a DevicePick without a device, carrying an exit status and a text.
 */
#include "deviceconnection.h"

#include "devicedatabase.h"
#include "devicedatabaseloader.h"
#include "devicediscovery.h"
#include "dfuprotocol.h"
#include "eventsink.h"
#include "exitstatus.h"
#include "hiddfu_runner.h"
#include "hidproxydesktop.h"
#include "serialsettings.h"
#include "signalwatcher.h"
#include "uartcommunicator.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {

struct Kxdfu {
    Q_DECLARE_TR_FUNCTIONS(Kxdfu)
};

QString transportOf(const DeviceType &type)
{
    // Lower-cased so "USB" and "usb" in the database compare alike.
    return type.object.value(QLatin1String("transport")).toString().toLower();
}

QStringList idsOf(const DeviceType &type)
{
    QStringList ids;
    // Entries that are not strings become empty strings here.
    for (const QJsonValue &id : type.object.value(QLatin1String("id")).toArray())
        ids << id.toString();
    return ids;
}

QString typeKeys(const DeviceTypes &types)
{
    QStringList keys;
    for (const DeviceType &type : types)
        keys << type.key;
    return keys.join(QStringLiteral(", "));
}

// Polled after a discovery returns, because a caught signal only cancels the discovery; the
// process keeps running.
bool interrupted()
{
    return SignalWatcher::instance() && SignalWatcher::instance()->caughtSignal() != 0;
}

DevicePick failure(int status, const QString &error)
{
    DevicePick pick;
    pick.status = status;
    pick.error = error;
    return pick;
}

DevicePick pickUsb(const DeviceSelector &selector, const QStringList &products, EventSink &sink)
{
    QList<UsbCandidate> matching;
    QStringList seen;
    for (const UsbCandidate &candidate : DeviceDiscovery::usbCandidates(products)) {
        if (seen.contains(candidate.path))
            continue;
        seen << candidate.path;
        // --path matches either the candidate's node path or its name.
        if (!selector.path.isEmpty() && candidate.path != selector.path && candidate.name != selector.path)
            continue;
        if (!selector.serial.isEmpty() && candidate.serial != selector.serial)
            continue;
        matching << candidate;
    }
    if (matching.isEmpty())
        return failure(EXIT_NO_DEVICE, Kxdfu::tr("No DFU capable USB device available"));
    // More than one match is refused. Each match is listed with the options that would single it
    // out, and an empty serial shows as "".
    if (matching.size() > 1) {
        QStringList lines{Kxdfu::tr("%n devices match; pick one with --serial SN or --path P:", nullptr,
                                    matching.size())};
        for (const UsbCandidate &candidate : qAsConst(matching))
            lines << QStringLiteral("  --path %1  --serial %2  (%3)")
                         .arg(candidate.path, candidate.serial.isEmpty() ? QStringLiteral("\"\"") : candidate.serial,
                              candidate.product);
        return failure(EXIT_AMBIGUOUS, lines.join(QLatin1Char('\n')));
    }

    // Exactly one candidate remains; two boards sharing a serial reach this point only through
    // --path.
    return openUsbCandidate(matching.first(), sink);
}

DevicePick pickRs485(const DeviceSelector &selector, EventSink &sink)
{
    const uint baud = lineSpeed(selector);
    // Heap-allocated because ownership moves into the DeviceConnection on success; on any failure
    // it is destroyed when this function returns.
    auto comm = std::make_unique<UARTCommunicator>();
    QString reason;
    if (!DeviceDiscovery::openPort(*comm, selector.device, baud, &reason))
        return failure(EXIT_NO_DEVICE, Kxdfu::tr("Cannot open serial port %1: %2").arg(selector.device, reason));

    DeviceDiscovery discovery;
    QObject::connect(SignalWatcher::instance(), &SignalWatcher::caught, &discovery, &DeviceDiscovery::cancel);
    DeviceDiscovery::BusResult result;
    if (selector.address >= 0) {
        sink.detail(selector.device, Kxdfu::tr("asking address %1 at %2 Bd").arg(selector.address).arg(baud));
        result = discovery.query(*comm, quint8(selector.address), baud);
    } else {
        sink.detail(selector.device, Kxdfu::tr("scanning the bus at %1 Bd").arg(baud));
        result = discovery.scan(*comm, baud);
    }
    // The empty text is never shown: openDevice checks the caught signal before it looks at the
    // missing device, and ends the command as interrupted.
    if (interrupted())
        return failure(EXIT_NO_DEVICE, QString());
    if (result.devices.isEmpty())
        return failure(EXIT_NO_DEVICE, selector.address >= 0
                                           ? Kxdfu::tr("No DFU device answered at address %1 on %2")
                                                 .arg(selector.address)
                                                 .arg(selector.device)
                                           : Kxdfu::tr("No DFU device answered on %1").arg(selector.device));
    // A scan can find several devices. Only the first one in the result is used, and the
    // communicator is aimed at its address before the connection takes it over.
    const BusDevice &device = result.devices.first();
    comm->setTarget(device.address);
    DevicePick pick;
    pick.device = std::make_unique<DeviceConnection>(std::move(comm),
                                                     QStringLiteral("%1@%2").arg(selector.device).arg(device.address));
    return pick;
}

} // namespace

uint lineSpeed(const DeviceSelector &selector)
{
    // A baud of 0 means not given. Without --baud the stored serial setting is used; --baud 9600
    // uses 9600.
    return selector.baud > 0 ? selector.baud : SerialSettings::storedBaud();
}

DevicePick openUsbCandidate(const UsbCandidate &candidate, EventSink &sink)
{
    sink.detail(candidate.path, Kxdfu::tr("opening %1 (%2)").arg(candidate.name, candidate.product));
    // By its node: boards that share a serial number (or have none) differ only there.
    auto proxy = std::make_unique<HIDProxyDesktop>();
    QString reason;
    HidNodes::Access access = HidNodes::ACCESS_OK;
    // When the HID library will not open the path, probe checks the node itself to tell denied
    // permissions from other causes.
    if (!proxy->setDevicePath(candidate.path)) {
        access = HidNodes::probe(candidate.path, &reason);
        if (access == HidNodes::ACCESS_OK)
            access = HidNodes::ACCESS_FAILED; // the node opens, the HID library still refused it
    }
    if (access == HidNodes::ACCESS_DENIED)
        return failure(EXIT_PERMISSION,
                       Kxdfu::tr("Found %1, but it cannot be opened: permission denied.").arg(candidate.product) +
                           QLatin1Char('\n') +
                           Kxdfu::tr("Install the device rules (see README: Device access on Linux) and plug the "
                                     "device in again.") +
                           QLatin1Char('\n') +
                           // kxdfu mostly runs where the rules' seat access does not reach.
                           Kxdfu::tr("Over SSH, in CI or as a service, the user must also be in the plugdev group: "
                                     "sudo adduser NAME plugdev, then log in again."));
    // Anything other than denied or OK, including a node that vanished, counts as no device. An
    // empty reason reads as "it is gone".
    if (access != HidNodes::ACCESS_OK)
        return failure(EXIT_NO_DEVICE, Kxdfu::tr("Cannot open %1: %2")
                                           .arg(candidate.path, reason.isEmpty() ? Kxdfu::tr("it is gone") : reason));
    DevicePick pick;
    pick.device = std::make_unique<DeviceConnection>(std::move(proxy), candidate.path);
    return pick;
}

DeviceConnection::DeviceConnection(std::unique_ptr<HIDProxy> proxy, const QString &id)
    : m_proxy(std::move(proxy)), m_id(id)
{
}

DeviceConnection::DeviceConnection(std::unique_ptr<UARTCommunicator> comm, const QString &id)
    : m_comm(std::move(comm)), m_id(id)
{
}

// Closes whichever medium the connection owns before the unique_ptr members destroy it.
DeviceConnection::~DeviceConnection()
{
    if (m_proxy)
        m_proxy->close();
    if (m_comm)
        m_comm->close();
}

// Moves an RS485 connection to another bus address; for USB only the id changes.
void DeviceConnection::retarget(quint8 address, const QString &id)
{
    if (m_comm)
        m_comm->setTarget(address);
    m_id = id;
}

int DeviceConnection::medium() const
{
    return m_proxy ? hiddfu_runner::MEDIUM_USB : hiddfu_runner::MEDIUM_RS485;
}

// The runner receives an untyped pointer; medium() tells it which of the two kinds it is.
void *DeviceConnection::handle() const
{
    if (m_proxy)
        return m_proxy.get();
    return m_comm.get();
}

bool DeviceConnection::queryInfo(DfuDeviceInfo &info)
{
    return m_proxy ? queryDeviceInfo(m_proxy.get(), info) : queryDeviceInfo(m_comm.get(), info);
}

bool DeviceConnection::queryVersion(QString &text)
{
    return m_proxy ? queryVersionText(m_proxy.get(), text) : queryVersionText(m_comm.get(), text);
}

bool DeviceConnection::sendCommand(quint8 code)
{
    if (m_proxy) {
        // Over HID the command is five bytes, the code followed by four zeros, sent with report id
        // DFU_REPORT_COMMAND.
        const char command[5] = {char(code), 0, 0, 0, 0};
        return m_proxy->send(command, int(sizeof command), DFU_REPORT_COMMAND);
    }
    // Over RS485 the report id leads the frame, followed by the code, sent to the current target
    // address.
    QByteArray command;
    command.append(char(DFU_REPORT_COMMAND));
    command.append(char(code));
    return m_comm->sendto(m_comm->target(), command);
}

DeviceTypes loadDeviceTypes(int &status, QString &error)
{
    // Only an unreadable embedded database is fatal; any other load status hands back the types as
    // loaded.
    const DeviceDatabaseLoader::Result db = DeviceDatabaseLoader().load(false);
    status = EXIT_OK;
    if (db.status == DeviceDatabaseLoader::Status::EmbeddedUnreadable) {
        status = EXIT_FAILED;
        error = QStringLiteral("Binary is corrupt - cannot parse dfu data");
    }
    return db.types;
}

SelectorProducts selectorProducts(const DeviceSelector &selector, const DeviceTypes &types)
{
    SelectorProducts result;
    QString transport;
    QString named;
    // The order is product, then type, then neither. The first two return early only on an unknown
    // name; otherwise they fall through to the transport checks below.
    if (!selector.product.isEmpty()) {
        named = selector.product;
        transport = productTransport(types, selector.product).toLower();
        if (transport.isEmpty()) {
            result.status = EXIT_NOT_STARTED;
            result.error = Kxdfu::tr("Unknown product: %1").arg(selector.product);
            return result;
        }
        // An RS485 product leaves usbProducts empty; only its transport matters below.
        if (transport == QLatin1String("usb"))
            result.usbProducts << selector.product;
    } else if (!selector.type.isEmpty()) {
        named = selector.type;
        const int index = findDeviceType(types, selector.type);
        if (index < 0) {
            result.status = EXIT_NOT_STARTED;
            result.error = Kxdfu::tr("Unknown device type: %1 (known: %2)").arg(selector.type, typeKeys(types));
            return result;
        }
        transport = transportOf(types.at(index));
        if (transport == QLatin1String("usb"))
            result.usbProducts = idsOf(types.at(index));
    } else if (!selector.rs485()) {
        for (const DeviceType &type : types) {
            if (transportOf(type) != QLatin1String("usb"))
                continue;
            for (const QString &id : idsOf(type)) {
                if (!result.usbProducts.contains(id))
                    result.usbProducts << id;
            }
        }
        return result;
    }

    // Three refusals: a named device whose transport is neither usb nor rs485, a USB one given
    // with an RS485 --device, and an RS485 one without it. With no name and an RS485 port, none of
    // them applies.
    if (!named.isEmpty() && transport != QLatin1String("usb") && transport != QLatin1String("rs485")) {
        result.status = EXIT_NOT_STARTED;
        result.error = Kxdfu::tr("%1 has no transport this program knows").arg(named);
    } else if (transport == QLatin1String("usb") && selector.rs485()) {
        result.status = EXIT_NOT_STARTED;
        result.error = Kxdfu::tr("%1 is reached over USB; --device names an RS485 port").arg(named);
    } else if (transport == QLatin1String("rs485") && !selector.rs485()) {
        result.status = EXIT_NOT_STARTED;
        result.error = Kxdfu::tr("%1 is reached over RS485: give its port with --device PORT").arg(named);
    }
    return result;
}

DevicePick pickDevice(const DeviceSelector &selector, const DeviceTypes &types, EventSink &sink)
{
    const SelectorProducts products = selectorProducts(selector, types);
    if (products.status != EXIT_OK)
        return failure(products.status, products.error);
    // The RS485 branch ignores usbProducts; the port is asked whatever the selector names.
    if (selector.rs485())
        return pickRs485(selector, sink);
    return pickUsb(selector, products.usbProducts, sink);
}
