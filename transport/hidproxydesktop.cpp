#include "hidproxydesktop.h"

#include "usbstring.h"

#include <QRegularExpression>

#include <clocale>
#include <cstring>
#include <hidapi.h>
#include <langinfo.h>
#include <libusb.h>

namespace {

libusb_context *g_usbContext = nullptr;
bool g_initialized = false;

const char *const AnyPattern = ".*";
const char *const NoSerial = "S/N";
const char *const NamePrefix = "%1:%2:";

constexpr int SerialChars = 128;
constexpr int DescriptorTimeoutMs = 1000;
constexpr int ZlpGranule = 64;

QString fromWide(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

QString deviceName(quint16 vid, quint16 pid, const QString &serial)
{
    return QString::fromLatin1(NamePrefix)
               .arg(vid, 4, 16, QLatin1Char('0'))
               .arg(pid, 4, 16, QLatin1Char('0')) +
           serial;
}

QRegularExpression wholeString(const QString &pattern)
{
    return QRegularExpression(
        QRegularExpression::anchoredPattern(pattern.isEmpty() ? QString::fromLatin1(AnyPattern) : pattern));
}

// Reads string descriptor `index` (language 0) and decodes it; false on a failed transfer or
// a descriptor of the wrong type.
bool getDescriptorString(libusb_device_handle *handle, quint8 index, QString &text)
{
    unsigned char buffer[255] = {};
    const int received = libusb_control_transfer(
        handle, LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_STANDARD | LIBUSB_RECIPIENT_DEVICE,
        LIBUSB_REQUEST_GET_DESCRIPTOR, quint16((LIBUSB_DT_STRING << 8) | index), 0, buffer, sizeof buffer,
        DescriptorTimeoutMs);
    if (received < 0)
        return false;
    return decodeStringDescriptor(QByteArray(reinterpret_cast<const char *>(buffer), received), text);
}

// hidapi converts device strings with mbstowcs: they need a UTF-8 character type locale.
void ensureUtf8CharacterType()
{
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "C.utf8");
}

} // namespace

HIDProxyDesktop::HIDProxyDesktop(QObject *parent) : HIDProxy(parent)
{
    initialize();
}

HIDProxyDesktop::~HIDProxyDesktop()
{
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
    return enumerate(vid, QString(), pid, product);
}

QStringList HIDProxyDesktop::devices(const QString &manufacturer, const QString &product)
{
    return enumerate(-1, manufacturer, -1, product);
}

QStringList HIDProxyDesktop::enumerate(int vid, const QString &manufacturer, int pid, const QString &product)
{
    const QRegularExpression manufacturerRx = wholeString(manufacturer);
    const QRegularExpression productRx = wholeString(product);
    if (!manufacturerRx.isValid() || !productRx.isValid())
        return {};

    QStringList names;
    hid_device_info *list = hid_enumerate(quint16(vid < 0 ? 0 : vid), quint16(pid < 0 ? 0 : pid));
    for (const hid_device_info *entry = list; entry; entry = entry->next) {
        if (vid >= 0 && entry->vendor_id != vid)
            continue;
        if (pid >= 0 && entry->product_id != pid)
            continue;
        if (!manufacturerRx.match(fromWide(entry->manufacturer_string)).hasMatch())
            continue;
        if (!productRx.match(fromWide(entry->product_string)).hasMatch())
            continue;
        QString serial = fromWide(entry->serial_number);
        if (serial.isEmpty())
            serial = QString::fromLatin1(NoSerial);
        names.append(deviceName(entry->vendor_id, entry->product_id, serial));
    }
    hid_free_enumeration(list);
    return names;
}

QString HIDProxyDesktop::hidSerial()
{
    if (!m_hid)
        return QString();
    wchar_t buffer[SerialChars] = {};
    if (hid_get_serial_number_string(m_hid, buffer, SerialChars) != 0)
        return QString();
    buffer[SerialChars - 1] = 0;
    return QString::fromWCharArray(buffer);
}

QString HIDProxyDesktop::device()
{
    if (!m_hid)
        return QString();
    return deviceName(m_vid, m_pid, hidSerial());
}

bool HIDProxyDesktop::setDevice(const QString &name)
{
    static const QRegularExpression nameRx(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9A-F]{4,4})\\:([0-9A-F]{4,4})\\:(.+)")),
        QRegularExpression::CaseInsensitiveOption);

    if (isOpen())
        close();
    if (name.isEmpty())
        return false;
    const QRegularExpressionMatch match = nameRx.match(name);
    if (!match.hasMatch())
        return false;

    const std::wstring serial = match.captured(3).toStdWString();
    const quint16 pid = quint16(match.captured(2).toUInt(nullptr, 16));
    const quint16 vid = quint16(match.captured(1).toUInt(nullptr, 16));
    m_hid = hid_open(vid, pid, serial.c_str());
    if (!m_hid)
        return false;

    m_vid = vid;
    m_pid = pid;
    hid_set_nonblocking(m_hid, 1);
    startPolling();
    emit deviceChanged(name);
    return true;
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
    resetTraffic();
    releaseUsb();
    if (!m_hid)
        return;
    hid_close(m_hid);
    m_hid = nullptr;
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
    const int count = hid_read(m_hid, reinterpret_cast<unsigned char *>(m_input), size_t(reportSize() + 1));
    return count < 0 ? -1 : count;
}

bool HIDProxyDesktop::writeReport(int length)
{
    if (!m_hid || length < 0 || length > BufferSize)
        return false;
    return hid_write(m_hid, reinterpret_cast<const unsigned char *>(m_output), size_t(length)) >= length;
}

bool HIDProxyDesktop::sendFeature(const char *data, int length)
{
    if (!m_hid || !data || length <= 0)
        return false;
    return hid_send_feature_report(m_hid, reinterpret_cast<const unsigned char *>(data), size_t(length)) ==
           length;
}

bool HIDProxyDesktop::getFeature(int length, QByteArray &data, int reportId)
{
    data.clear();
    if (!m_hid || length < 0 || length > MaxPayload)
        return false;

    unsigned char buffer[BufferSize] = {};
    buffer[0] = featureReportId(reportId);
    const int count = (m_quirks & QUIRK_INPUT_VS_FEATURE)
                          ? hid_get_input_report(m_hid, buffer, size_t(length + 1))
                          : hid_get_feature_report(m_hid, buffer, size_t(length + 1));
    if (count < 0)
        return false;
    if (count > 1)
        data = QByteArray(reinterpret_cast<const char *>(buffer + 1), std::min(count, length + 1) - 1);
    return true;
}

bool HIDProxyDesktop::openUsb()
{
    if (!m_hid || !g_usbContext)
        return false;
    const QString serial = hidSerial();

    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(g_usbContext, &list);
    if (count <= 0) {
        if (list)
            libusb_free_device_list(list, 1);
        return false;
    }

    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0)
            continue;
        if (descriptor.idVendor != m_vid || descriptor.idProduct != m_pid)
            continue;
        libusb_device_handle *handle = nullptr;
        if (libusb_open(list[i], &handle) != 0 || !handle)
            continue;

        // A device without a serial string has none to ask for; string 0 is the language table.
        QString usbSerial;
        if (descriptor.iSerialNumber != 0 &&
            !getDescriptorString(handle, descriptor.iSerialNumber, usbSerial)) {
            libusb_close(handle);
            continue;
        }
        if (usbSerial != serial) {
            libusb_close(handle);
            continue;
        }

        if (libusb_get_config_descriptor(list[i], 0, &m_config) == 0) {
            m_usb = handle;
        } else {
            m_config = nullptr;
            libusb_close(handle);
        }
        break;
    }
    libusb_free_device_list(list, 1);
    return m_usb != nullptr;
}

bool HIDProxyDesktop::ensureUsb()
{
    if (!m_hid)
        return false;
    return m_usb || openUsb();
}

void HIDProxyDesktop::releaseUsb()
{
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

    const bool claimed = libusb_claim_interface(m_usb, interface) == 0;
    QByteArray buffer(data);
    int transferred = 0;
    const int rc = libusb_bulk_transfer(m_usb, address, reinterpret_cast<unsigned char *>(buffer.data()),
                                        buffer.size(), &transferred, timeout);
    // The device ends a transfer at a short packet: one that fills its last packet needs an
    // explicit zero-length packet behind it.
    if (rc == 0 && transferred > 0 &&
        ((packetSize != 0 && transferred == packetSize) || transferred % ZlpGranule == 0)) {
        int none = 0;
        libusb_bulk_transfer(m_usb, address, nullptr, 0, &none, timeout);
    }
    if (claimed)
        libusb_release_interface(m_usb, interface);
    return rc == 0 && transferred == data.size();
}

QByteArray HIDProxyDesktop::bulkRead(int interface, int length, int timeout, bool *ok)
{
    if (ok)
        *ok = false;
    const libusb_endpoint_descriptor *ep = bulkEndpoint(interface, true);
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
    if (rc != 0)
        return QByteArray();
    buffer.truncate(transferred);
    if (ok)
        *ok = true;
    return buffer;
}
