/*
 * Bridges one HID device opened through hidapi to the same physical device seen through libusb.
 * Enumeration builds "vvvv:pppp:serial" names, setDevice() or setDevicePath() opens a hidapi
 * handle, and adopt() records its IDs and path. Report and feature calls go straight to that
 * handle. The libusb handle and its first configuration descriptor are opened lazily by
 * ensureUsb() on the first descriptor or bulk query, matched by physical place and then by serial,
 * and released by close() or the destructor. The hidapi and libusb contexts are process-wide file
 * statics that initialize() sets up once.
 */
#include "hidproxydesktop.h"

#include "usbstring.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <clocale>
#include <cstring>
#include <hidapi.h>
#include <langinfo.h>
#include <libusb.h>

// hid_get_device_info() came with hidapi 0.13; without it a device opened by name has no known
// path, and its USB device is matched by serial alone.
#if defined(HID_API_VERSION) && HID_API_VERSION >= (13 << 8)
#define KX_HID_DEVICE_INFO 1
#else
#define KX_HID_DEVICE_INFO 0
#endif

namespace {

// Process-wide libusb context; it stays null when libusb_init() fails, and then openUsb() returns
// false for every device.
libusb_context *g_usbContext = nullptr;
// Set before the library calls in initialize(), so every construction after the first skips them.
bool g_initialized = false;

const char *const AnyPattern = ".*";
// Stands in the name of a device whose serial is empty, so every listed name has the non-empty
// third field that the name pattern in setDevice() requires.
const char *const NoSerial = "S/N";
const char *const NamePrefix = "%1:%2:";

// Room in wide characters for the serial that hidapi returns, terminator included.
constexpr int SerialChars = 128;
constexpr int DescriptorTimeoutMs = 1000;
constexpr int ZlpGranule = 64;
// Tiers of hubs below a root port that USB allows.
constexpr int MaxPortDepth = 7;

// Where a USB device is plugged in: its bus number and the port numbers from the root hub
// down, dotted ("3.2"), as Linux spells a device path. Two attached devices never share one.
struct UsbPlace {
    int bus = -1;
    QString ports;

    // Both parts are needed: a bus number without a port path cannot tell devices apart.
    bool isKnown() const { return bus >= 0 && !ports.isEmpty(); }
    bool operator==(const UsbPlace &o) const { return bus == o.bus && ports == o.ports; }
};

// The place of the USB device behind a hidapi path, where the platform tells it.
UsbPlace hidPlace(const QString &hidPath)
{
#ifdef Q_OS_LINUX
    // A hidraw node's sysfs device lies below its USB interface, below the USB device, which
    // is the nearest ancestor with a bus number and a device path.
    const QString node = QFileInfo(hidPath).fileName();
    // Only hidraw device nodes have the sysfs link that is looked up below; any other path gives
    // an unknown place.
    if (!hidPath.startsWith(QLatin1String("/dev/")) || !node.startsWith(QLatin1String("hidraw")))
        return {};
    const QLatin1String root("/sys/devices/");
    // canonicalFilePath() resolves the class symlink into the /sys/devices tree and yields an
    // empty string when the node does not exist, which ends the loop at once.
    QString dir = QFileInfo(QStringLiteral("/sys/class/hidraw/%1/device").arg(node)).canonicalFilePath();
    // Climbs one directory per step; leaving /sys/devices/ means no USB ancestor was found.
    for (; dir.startsWith(root); dir = QFileInfo(dir).path()) {
        QFile busnum(dir + QLatin1String("/busnum"));
        QFile devpath(dir + QLatin1String("/devpath"));
        // Interface and HID directories have no busnum, so the walk goes on past them.
        if (!busnum.exists())
            continue;
        // The first directory with busnum decides: unreadable files give an unknown place, and no
        // higher ancestor is tried.
        if (!busnum.open(QIODevice::ReadOnly) || !devpath.open(QIODevice::ReadOnly))
            return {};
        bool ok = false;
        UsbPlace place;
        place.bus = busnum.readLine(16).trimmed().toInt(&ok);
        place.ports = QString::fromLatin1(devpath.readLine(64).trimmed());
        // Example: busnum "3" and devpath "1.2" give bus 3 and ports "1.2"; a bus number that does
        // not parse gives an unknown place.
        return ok ? place : UsbPlace();
    }
#else
    Q_UNUSED(hidPath);
#endif
    return {};
}

UsbPlace usbPlace(libusb_device *device)
{
    quint8 ports[MaxPortDepth];
    // Ports are listed from the root hub down; a count of zero or an error code leaves the place
    // unknown, so such devices fall back to serial matching in openUsb().
    const int count = libusb_get_port_numbers(device, ports, MaxPortDepth);
    UsbPlace place;
    if (count <= 0)
        return place;
    place.bus = libusb_get_bus_number(device);
    // Joins the ports with dots, so {1, 2} becomes "1.2", the same spelling sysfs uses for
    // devpath, which lets operator== compare places from both sources.
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            place.ports += QLatin1Char('.');
        place.ports += QString::number(ports[i]);
    }
    return place;
}

QString fromWide(const wchar_t *text)
{
    // A null hidapi string becomes a null QString, which later matching treats as empty.
    return text ? QString::fromWCharArray(text) : QString();
}

QString deviceName(quint16 vid, quint16 pid, const QString &serial)
{
    // VID and PID become four lower-case hex digits each, with the serial appended: 0x1209, 0x0001
    // and "AB" give "1209:0001:AB".
    return QString::fromLatin1(NamePrefix)
               .arg(vid, 4, 16, QLatin1Char('0'))
               .arg(pid, 4, 16, QLatin1Char('0')) +
           serial;
}

QRegularExpression wholeString(const QString &pattern)
{
    // An empty pattern means ".*" and matches any string; any other pattern must match the whole
    // string, so "Pro" does not match "Pro Max".
    return QRegularExpression(
        QRegularExpression::anchoredPattern(pattern.isEmpty() ? QString::fromLatin1(AnyPattern) : pattern));
}

// Reads string descriptor `index` (language 0) and decodes it; false on a failed transfer or
// a descriptor of the wrong type.
bool getDescriptorString(libusb_device_handle *handle, quint8 index, QString &text)
{
    // 255 bytes is the most that a descriptor's one-byte length field can announce.
    unsigned char buffer[255] = {};
    // wValue carries the descriptor type in its high byte and the string index in its low byte.
    const int received = libusb_control_transfer(
        handle, LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_STANDARD | LIBUSB_RECIPIENT_DEVICE,
        LIBUSB_REQUEST_GET_DESCRIPTOR, quint16((LIBUSB_DT_STRING << 8) | index), 0, buffer, sizeof buffer,
        DescriptorTimeoutMs);
    if (received < 0)
        return false;
    // Only the bytes received are passed, so a short descriptor is decoded at its actual length.
    return decodeStringDescriptor(QByteArray(reinterpret_cast<const char *>(buffer), received), text);
}

enum class SerialCheck { Same, Differs, Unknown };

// Opens `device` and compares its serial string with `serial`; `handle` is left open on Same
// only. Unknown when the device cannot be opened or asked.
SerialCheck checkSerial(libusb_device *device, const QString &serial, libusb_device_handle *&handle)
{
    // Reset first, so every Unknown or Differs return leaves the handle null.
    handle = nullptr;
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != 0 || libusb_open(device, &handle) != 0 || !handle) {
        handle = nullptr;
        return SerialCheck::Unknown;
    }
    // A device without a serial string has none to ask for; string 0 is the language table.
    QString usbSerial;
    SerialCheck result = SerialCheck::Same;
    // With no serial index, usbSerial stays empty, so the device counts as Same only when the HID
    // serial is empty too.
    if (descriptor.iSerialNumber != 0 && !getDescriptorString(handle, descriptor.iSerialNumber, usbSerial))
        result = SerialCheck::Unknown;
    else if (usbSerial != serial)
        result = SerialCheck::Differs;
    if (result != SerialCheck::Same) {
        libusb_close(handle);
        handle = nullptr;
    }
    return result;
}

// hidapi converts device strings with mbstowcs: they need a UTF-8 character type locale.
void ensureUtf8CharacterType()
{
    // Leaves the locale alone when its codeset is already UTF-8; otherwise only LC_CTYPE changes,
    // and two common spellings of the C UTF-8 locale are tried in turn.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "C.utf8");
}

} // namespace

HIDProxyDesktop::HIDProxyDesktop(QObject *parent) : HIDProxy(parent)
{
    // Every instance calls this; only the first call does any work.
    initialize();
}

HIDProxyDesktop::~HIDProxyDesktop()
{
    // The USB handle and descriptor are released first, then the HID handle; no deviceChanged() is
    // emitted here.
    releaseUsb();
    if (m_hid) {
        hid_close(m_hid);
        m_hid = nullptr;
    }
}

void HIDProxyDesktop::initialize()
{
    if (g_initialized)
        return;
    g_initialized = true;
    ensureUtf8CharacterType();
    hid_init();
    if (libusb_init(&g_usbContext) != 0)
        g_usbContext = nullptr;
}

void HIDProxyDesktop::cleanup()
{
    hid_exit();
    if (g_usbContext) {
        libusb_exit(g_usbContext);
        g_usbContext = nullptr;
    }
}

QStringList HIDProxyDesktop::devices(int vid, int pid, const QString &product)
{
    // An empty manufacturer pattern matches any manufacturer.
    return enumerate(vid, QString(), pid, product);
}

QStringList HIDProxyDesktop::devices(const QString &manufacturer, const QString &product)
{
    // -1 turns off the VID and PID filters.
    return enumerate(-1, manufacturer, -1, product);
}

QStringList HIDProxyDesktop::enumerate(int vid, const QString &manufacturer, int pid, const QString &product)
{
    const QRegularExpression manufacturerRx = wholeString(manufacturer);
    const QRegularExpression productRx = wholeString(product);
    // An invalid pattern lists nothing rather than matching everything.
    if (!manufacturerRx.isValid() || !productRx.isValid())
        return {};

    QStringList names;
    // hidapi treats 0 as any ID, so negative filters ask for every device; the IDs are checked
    // again below, so a passed 0 keeps only devices whose ID is 0.
    hid_device_info *list = hid_enumerate(quint16(vid < 0 ? 0 : vid), quint16(pid < 0 ? 0 : pid));
    for (const hid_device_info *entry = list; entry; entry = entry->next) {
        if (vid >= 0 && entry->vendor_id != vid)
            continue;
        if (pid >= 0 && entry->product_id != pid)
            continue;
        // A missing manufacturer string is matched as an empty string, which the default ".*"
        // still accepts.
        if (!manufacturerRx.match(fromWide(entry->manufacturer_string)).hasMatch())
            continue;
        if (!productRx.match(fromWide(entry->product_string)).hasMatch())
            continue;
        QString serial = fromWide(entry->serial_number);
        if (serial.isEmpty())
            serial = QString::fromLatin1(NoSerial);
        // There is no de-duplication, so a device that hidapi lists once per interface can appear
        // several times under the same name.
        names.append(deviceName(entry->vendor_id, entry->product_id, serial));
    }
    // Frees the whole list; no entry pointer is used after the loop.
    hid_free_enumeration(list);
    return names;
}

QString HIDProxyDesktop::hidSerial()
{
    if (!m_hid)
        return QString();
    wchar_t buffer[SerialChars] = {};
    // Any hidapi failure yields an empty serial, which device() then puts into the name as it is.
    if (hid_get_serial_number_string(m_hid, buffer, SerialChars) != 0)
        return QString();
    // Forces a terminator in case hidapi filled the buffer to its end.
    buffer[SerialChars - 1] = 0;
    return QString::fromWCharArray(buffer);
}

QString HIDProxyDesktop::device()
{
    if (!m_hid)
        return QString();
    // Uses the stored IDs and a freshly read serial, without the "S/N" substitution that
    // enumerate() makes.
    return deviceName(m_vid, m_pid, hidSerial());
}

bool HIDProxyDesktop::setDevice(const QString &name)
{
    // Built once. The case-insensitive option accepts both the lower-case hex that deviceName()
    // writes and upper-case input; the third group takes the rest of the string, colons included.
    static const QRegularExpression nameRx(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9A-F]{4,4})\\:([0-9A-F]{4,4})\\:(.+)")),
        QRegularExpression::CaseInsensitiveOption);

    // Closing first means every false return below leaves no device open.
    if (isOpen())
        close();
    if (name.isEmpty())
        return false;
    const QRegularExpressionMatch match = nameRx.match(name);
    if (!match.hasMatch())
        return false;

    // Example: "1209:0001:AB" gives VID 0x1209, PID 0x0001 and the serial L"AB", which is passed
    // to hid_open() as it is.
    const std::wstring serial = match.captured(3).toStdWString();
    const quint16 pid = quint16(match.captured(2).toUInt(nullptr, 16));
    const quint16 vid = quint16(match.captured(1).toUInt(nullptr, 16));
    hid_device *handle = hid_open(vid, pid, serial.c_str());
    if (!handle)
        return false;

    QString path;
#if KX_HID_DEVICE_INFO
    // Without hid_get_device_info() the path stays empty, so devicePath() is empty and openUsb()
    // has no place to match, which leaves the choice to the serial.
    if (const hid_device_info *info = hid_get_device_info(handle))
        path = QString::fromLocal8Bit(info->path);
#endif
    adopt(handle, vid, pid, path);
    // Emits the name as given, not as device() would rebuild it.
    emit deviceChanged(name);
    return true;
}

bool HIDProxyDesktop::setDevicePath(const QString &path)
{
    if (isOpen())
        close();
    if (path.isEmpty())
        return false;
    // The path is converted with the local 8-bit encoding, the same encoding used to read hidapi
    // paths back.
    hid_device *handle = hid_open_path(path.toLocal8Bit().constData());
    if (!handle)
        return false;

    // VID and PID stay 0 when hidapi cannot tell them, and openUsb() then looks for USB devices
    // with IDs 0.
    quint16 vid = 0;
    quint16 pid = 0;
#if KX_HID_DEVICE_INFO
    if (const hid_device_info *info = hid_get_device_info(handle)) {
        vid = info->vendor_id;
        pid = info->product_id;
    }
#else
    // Older hidapi: the IDs are found by listing every device and comparing paths.
    hid_device_info *list = hid_enumerate(0, 0);
    for (const hid_device_info *entry = list; entry; entry = entry->next) {
        if (path == QString::fromLocal8Bit(entry->path)) {
            vid = entry->vendor_id;
            pid = entry->product_id;
            break;
        }
    }
    hid_free_enumeration(list);
#endif
    adopt(handle, vid, pid, path);
    // The name is rebuilt from the device, so its serial field may be empty.
    emit deviceChanged(device());
    return true;
}

void HIDProxyDesktop::adopt(hid_device_ *handle, quint16 vid, quint16 pid, const QString &path)
{
    // Quirks describe one device: every device opened starts without them.
    m_quirks = QUIRK_NONE;
    m_hid = handle;
    m_vid = vid;
    m_pid = pid;
    m_path = path;
    // Non-blocking mode makes hid_read() return 0 when no report is waiting, so readReport() does
    // not stall the polling that starts next.
    hid_set_nonblocking(m_hid, 1);
    startPolling();
}

QString HIDProxyDesktop::physicalPlace(const QString &hidPath)
{
    const UsbPlace place = hidPlace(hidPath);
    // Example: bus 3 and ports "1.2" give "3-1.2"; an unknown place gives an empty string.
    return place.isKnown() ? QStringLiteral("%1-%2").arg(place.bus).arg(place.ports) : QString();
}

QString HIDProxyDesktop::devicePath() const
{
    return m_hid ? m_path : QString();
}

QString HIDProxyDesktop::usbUnavailableReason()
{
    // The reason is reported only while a HID device is open.
    return m_hid ? m_usbUnavailableReason : QString();
}

bool HIDProxyDesktop::isOpen()
{
    return m_hid != nullptr;
}

bool HIDProxyDesktop::isSupported()
{
    return true;
}

void HIDProxyDesktop::close()
{
    // Traffic state and the USB side are reset even when no HID device is open; the signal is
    // emitted only when a device was actually closed.
    resetTraffic();
    releaseUsb();
    m_usbUnavailableReason.clear();
    if (!m_hid)
        return;
    hid_close(m_hid);
    m_hid = nullptr;
    m_path.clear();
    emit deviceChanged(QString());
}

int HIDProxyDesktop::quirks()
{
    return m_quirks;
}

void HIDProxyDesktop::setQuirks(int quirks)
{
    m_quirks = quirks;
}

int HIDProxyDesktop::readReport()
{
    if (!m_hid)
        return -1;
    // Reads up to one byte more than reportSize() into m_input; a negative hidapi error becomes
    // -1, and 0 means no report was waiting.
    const int count = hid_read(m_hid, reinterpret_cast<unsigned char *>(m_input), size_t(reportSize() + 1));
    return count < 0 ? -1 : count;
}

bool HIDProxyDesktop::writeReport(int length)
{
    // length is bounded by BufferSize before hidapi sees the buffer.
    if (!m_hid || length < 0 || length > BufferSize)
        return false;
    // Succeeds when hidapi reports at least length bytes written.
    return hid_write(m_hid, reinterpret_cast<const unsigned char *>(m_output), size_t(length)) >= length;
}

bool HIDProxyDesktop::sendFeature(const char *data, int length)
{
    if (!m_hid || !data || length <= 0)
        return false;
    // Succeeds only when hidapi reports exactly length bytes sent.
    return hid_send_feature_report(m_hid, reinterpret_cast<const unsigned char *>(data), size_t(length)) ==
           length;
}

bool HIDProxyDesktop::getFeature(int length, QByteArray &data, int reportId)
{
    data.clear();
    // length is capped at MaxPayload before length + 1 bytes are requested into the BufferSize
    // buffer.
    if (!m_hid || length < 0 || length > MaxPayload)
        return false;

    unsigned char buffer[BufferSize] = {};
    // hidapi takes the report ID in the first byte and returns it there.
    buffer[0] = featureReportId(reportId);
    // With QUIRK_INPUT_VS_FEATURE the device is asked for an input report instead of a feature
    // report; in both cases the count includes the ID byte.
    const int count = (m_quirks & QUIRK_INPUT_VS_FEATURE)
                          ? hid_get_input_report(m_hid, buffer, size_t(length + 1))
                          : hid_get_feature_report(m_hid, buffer, size_t(length + 1));
    if (count < 0)
        return false;
    // Example: length 4 and count 5 give the four bytes after the ID; a count of 1 carries only
    // the ID and returns true with empty data.
    if (count > 1)
        data = QByteArray(reinterpret_cast<const char *>(buffer + 1), std::min(count, length + 1) - 1);
    return true;
}

bool HIDProxyDesktop::openUsb()
{
    // Cleared first, so any reason describes only this attempt.
    m_usbUnavailableReason.clear();
    if (!m_hid || !g_usbContext)
        return false;

    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(g_usbContext, &list);
    if (count <= 0) {
        if (list)
            libusb_free_device_list(list, 1);
        return false;
    }

    // The physical place decides wherever both sides tell it; a device known to sit elsewhere
    // is never ours. Only the devices whose place is unknown are left to the serial.
    const UsbPlace place = hidPlace(m_path);
    libusb_device *found = nullptr;
    QVector<libusb_device *> unplaced;
    // Stops at the first device whose known place equals the HID device's place. When the HID
    // place is unknown, no USB place is computed, so every VID/PID match becomes a serial
    // candidate.
    for (ssize_t i = 0; i < count && !found; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0)
            continue;
        if (descriptor.idVendor != m_vid || descriptor.idProduct != m_pid)
            continue;
        const UsbPlace at = place.isKnown() ? usbPlace(list[i]) : UsbPlace();
        if (!at.isKnown())
            unplaced.append(list[i]);
        else if (at == place)
            found = list[i];
    }

    // The place settles which device it is; its serial must still agree, as before places
    // were known.
    const QString serial = hidSerial();
    libusb_device_handle *handle = nullptr;
    // A placed device is taken only if its serial agrees; checkSerial() leaves handle null
    // otherwise, and the unplaced candidates are then not tried.
    if (found)
        checkSerial(found, serial, handle);
    else
        handle = openUniqueBySerial(unplaced, serial);

    if (handle) {
        // The descriptor of configuration 0 is kept for the interface queries; without it the
        // handle is closed and the USB view stays empty.
        if (libusb_get_config_descriptor(libusb_get_device(handle), 0, &m_config) == 0) {
            m_usb = handle;
        } else {
            m_config = nullptr;
            libusb_close(handle);
        }
    }
    // Unreferences the listed devices; the opened handle keeps its own device alive.
    libusb_free_device_list(list, 1);
    return m_usb != nullptr;
}

libusb_device_handle *HIDProxyDesktop::openUniqueBySerial(const QVector<libusb_device *> &candidates,
                                                          const QString &serial)
{
    libusb_device_handle *match = nullptr;
    int matches = 0;
    // A device that cannot be opened or asked for its serial might be the one.
    int unknown = 0;
    for (libusb_device *device : candidates) {
        libusb_device_handle *handle = nullptr;
        switch (checkSerial(device, serial, handle)) {
        case SerialCheck::Unknown:
            ++unknown;
            break;
        case SerialCheck::Differs:
            break;
        case SerialCheck::Same:
            // Only the first matching handle is kept; each later match is closed at once.
            if (++matches == 1)
                match = handle;
            else
                libusb_close(handle);
            break;
        }
    }
    // Example: candidate A is Same and B is Unknown, giving matches 1 and unknown 1. A is closed
    // and the reason is set, because B might be the same board.
    if (matches == 1 && unknown == 0)
        return match;
    if (match)
        libusb_close(match);
    // No reason is set when nothing matched: the device is simply not found.
    if (matches > 0)
        m_usbUnavailableReason = tr("its USB device cannot be told apart from another one with the same "
                                    "vendor ID, product ID and serial number");
    return nullptr;
}

bool HIDProxyDesktop::ensureUsb()
{
    if (!m_hid)
        return false;
    // A failed openUsb() leaves m_usb null, so each later call tries again.
    return m_usb || openUsb();
}

void HIDProxyDesktop::releaseUsb()
{
    // The descriptor is freed before the handle is closed; both pointers are nulled, so a second
    // call does nothing.
    if (m_config) {
        libusb_free_config_descriptor(m_config);
        m_config = nullptr;
    }
    if (m_usb) {
        libusb_close(m_usb);
        m_usb = nullptr;
    }
}

USBClass HIDProxyDesktop::deviceClass()
{
    if (!ensureUsb())
        return {};
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(libusb_get_device(m_usb), &descriptor) != 0)
        return {};
    return {descriptor.bDeviceClass, descriptor.bDeviceSubClass, descriptor.bDeviceProtocol};
}

int HIDProxyDesktop::interfaceCount()
{
    if (!ensureUsb() || !m_config)
        return 0;
    return m_config->bNumInterfaces;
}

USBClass HIDProxyDesktop::interfaceClass(int interface)
{
    if (!ensureUsb() || !m_config || interface < 0 || interface >= m_config->bNumInterfaces)
        return {};
    const libusb_interface &entry = m_config->interface[interface];
    // Only alternate setting 0 is consulted, here and in endpointCount() and bulkEndpoint().
    if (entry.num_altsetting < 1)
        return {};
    const libusb_interface_descriptor &alt = entry.altsetting[0];
    return {alt.bInterfaceClass, alt.bInterfaceSubClass, alt.bInterfaceProtocol};
}

int HIDProxyDesktop::endpointCount(int interface)
{
    if (!ensureUsb() || !m_config || interface < 0 || interface >= m_config->bNumInterfaces)
        return 0;
    const libusb_interface &entry = m_config->interface[interface];
    if (entry.num_altsetting < 1)
        return 0;
    return entry.altsetting[0].bNumEndpoints;
}

const libusb_endpoint_descriptor *HIDProxyDesktop::bulkEndpoint(int interface, bool in)
{
    if (!ensureUsb() || !m_config || interface < 0 || interface >= m_config->bNumInterfaces)
        return nullptr;
    const libusb_interface &entry = m_config->interface[interface];
    if (entry.num_altsetting < 1)
        return nullptr;
    const libusb_interface_descriptor &alt = entry.altsetting[0];
    for (int i = 0; i < alt.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor &ep = alt.endpoint[i];
        // The low two bits of bmAttributes hold the transfer type; the direction bit of the
        // address tells IN from OUT.
        const bool isBulk = (ep.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK;
        const bool isIn = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
        if (isBulk && isIn == in)
            return &ep;
    }
    return nullptr;
}

bool HIDProxyDesktop::bulkWrite(int interface, const QByteArray &data, int timeout)
{
    const libusb_endpoint_descriptor *ep = bulkEndpoint(interface, false);
    if (!ep)
        return false;
    const unsigned char address = ep->bEndpointAddress;
    const int packetSize = ep->wMaxPacketSize;

    // A failed claim does not stop the transfer; the interface is released only if this call
    // claimed it.
    const bool claimed = libusb_claim_interface(m_usb, interface) == 0;
    // A copy, because libusb takes a non-const buffer.
    QByteArray buffer(data);
    int transferred = 0;
    const int rc = libusb_bulk_transfer(m_usb, address, reinterpret_cast<unsigned char *>(buffer.data()),
                                        buffer.size(), &transferred, timeout);
    // The device ends a transfer at a short packet: one that fills its last packet needs an
    // explicit zero-length packet behind it.
    if (rc == 0 && transferred > 0 &&
        ((packetSize != 0 && transferred == packetSize) || transferred % ZlpGranule == 0)) {
        // Example: 128 bytes sent to an endpoint with a 64-byte wMaxPacketSize end on a full
        // packet, so a zero-length transfer follows; its result is not checked.
        int none = 0;
        libusb_bulk_transfer(m_usb, address, nullptr, 0, &none, timeout);
    }
    if (claimed)
        libusb_release_interface(m_usb, interface);
    // Success requires all of data to have gone out.
    return rc == 0 && transferred == data.size();
}

QByteArray HIDProxyDesktop::bulkRead(int interface, int length, int timeout, bool *ok)
{
    if (ok)
        *ok = false;
    const libusb_endpoint_descriptor *ep = bulkEndpoint(interface, true);
    // A length of 0 gives a zero-length read buffer.
    if (!ep || length < 0)
        return QByteArray();

    const bool claimed = libusb_claim_interface(m_usb, interface) == 0;
    QByteArray buffer(length, '\0');
    int transferred = 0;
    const int rc =
        libusb_bulk_transfer(m_usb, ep->bEndpointAddress, reinterpret_cast<unsigned char *>(buffer.data()),
                             buffer.size(), &transferred, timeout);
    if (claimed)
        libusb_release_interface(m_usb, interface);
    // On any libusb error, timeouts included, the data is dropped and *ok stays false.
    if (rc != 0)
        return QByteArray();
    // Keeps only the bytes actually received.
    buffer.truncate(transferred);
    if (ok)
        *ok = true;
    return buffer;
}
