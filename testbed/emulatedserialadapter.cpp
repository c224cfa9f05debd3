// glib names a struct member `signals`, which Qt defines as a macro: umockdev comes first.
#include <umockdev.h>

#include "emulatedserialadapter.h"
#include "ptymaster.h"

#include <QtDebug>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Writes a sysfs attribute line in umockdev's text format. The value is copied as it is, with an
// escaped "\n" after it, because sysfs values end in a newline.
QString attr(const QString &name, const QString &value)
{
    return QStringLiteral("A: %1=%2\\n\n").arg(name, value);
}

// Writes a udev property line of the form "E: NAME=value", with no escaping.
QString prop(const QString &name, const QString &value)
{
    return QStringLiteral("E: %1=%2\n").arg(name, value);
}

// Gives four lowercase hex digits with zero padding, so 0x403 becomes "0403".
QString hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

} // namespace

// usbNumber picks the sysfs port 1-<usbNumber> and the device number usbNumber + 1. ttyNumber
// names the node ttyUSB<ttyNumber> and serves as its minor number.
EmulatedSerialAdapter::EmulatedSerialAdapter(const SerialAdapterDesc &desc, int usbNumber, int ttyNumber)
    : m_desc(desc), m_usbNumber(usbNumber), m_ttyNumber(ttyNumber)
{
}

// Releases the ioctl handler only if attach() created one.
EmulatedSerialAdapter::~EmulatedSerialAdapter()
{
    if (m_handler)
        g_object_unref(m_handler);
}

QString EmulatedSerialAdapter::portName() const
{
    return QStringLiteral("ttyUSB%1").arg(m_ttyNumber);
}

QString EmulatedSerialAdapter::node() const
{
    return QStringLiteral("/dev/") + portName();
}

// Builds four records: the USB device, its interface 1.0, the usb-serial device and the tty node,
// each ended by a blank line. For example, usbNumber 2 and ttyNumber 0 give the port 1-2 with
// devnum 3 ("003"), the interface 1-2:1.0 and /dev/ttyUSB0 as 188:0.
QString EmulatedSerialAdapter::sysfsDescription() const
{
    const int devnum = m_usbNumber + 1;
    const QString usbPath = QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/1-%1").arg(m_usbNumber);
    const QString itf = QStringLiteral("%1/1-%2:1.0").arg(usbPath).arg(m_usbNumber);
    const QString serialDev = itf + QLatin1Char('/') + portName();

    QString s;
    s += QStringLiteral("P: %1\n").arg(usbPath);
    s += prop(QStringLiteral("SUBSYSTEM"), QStringLiteral("usb"));
    s += prop(QStringLiteral("DEVTYPE"), QStringLiteral("usb_device"));
    s += prop(QStringLiteral("DRIVER"), QStringLiteral("usb"));
    s += prop(QStringLiteral("BUSNUM"), QStringLiteral("001"));
    s += prop(QStringLiteral("DEVNUM"), QStringLiteral("%1").arg(devnum, 3, 10, QLatin1Char('0')));
    s += attr(QStringLiteral("busnum"), QStringLiteral("1"));
    s += attr(QStringLiteral("devnum"), QString::number(devnum));
    s += attr(QStringLiteral("idVendor"), hex4(m_desc.vid));
    s += attr(QStringLiteral("idProduct"), hex4(m_desc.pid));
    s += attr(QStringLiteral("manufacturer"), m_desc.manufacturer);
    s += attr(QStringLiteral("product"), m_desc.product);
    s += attr(QStringLiteral("serial"), m_desc.serial);
    s += QLatin1Char('\n');

    s += QStringLiteral("P: %1\n").arg(itf);
    s += prop(QStringLiteral("SUBSYSTEM"), QStringLiteral("usb"));
    s += prop(QStringLiteral("DEVTYPE"), QStringLiteral("usb_interface"));
    s += prop(QStringLiteral("DRIVER"), QStringLiteral("usbserial_generic"));
    // 255/255/255 marks the interface as vendor-specific in class, subclass and protocol.
    s += prop(QStringLiteral("INTERFACE"), QStringLiteral("255/255/255"));
    s += attr(QStringLiteral("bInterfaceNumber"), QStringLiteral("00"));
    s += QLatin1Char('\n');

    s += QStringLiteral("P: %1\n").arg(serialDev);
    s += prop(QStringLiteral("SUBSYSTEM"), QStringLiteral("usb-serial"));
    s += prop(QStringLiteral("DRIVER"), QStringLiteral("usbserial_generic"));
    s += QLatin1Char('\n');

    s += QStringLiteral("P: %1/tty/%2\n").arg(serialDev, portName());
    s += QStringLiteral("N: %1\n").arg(portName());
    s += prop(QStringLiteral("SUBSYSTEM"), QStringLiteral("tty"));
    s += prop(QStringLiteral("DEVNAME"), node());
    // 188 is the Linux major number of ttyUSB nodes, and MINOR matches the port number of the
    // name.
    s += prop(QStringLiteral("MAJOR"), QStringLiteral("188"));
    s += prop(QStringLiteral("MINOR"), QString::number(m_ttyNumber));
    s += prop(QStringLiteral("ID_BUS"), QStringLiteral("usb"));
    s += prop(QStringLiteral("ID_VENDOR_ID"), hex4(m_desc.vid));
    s += prop(QStringLiteral("ID_MODEL_ID"), hex4(m_desc.pid));
    s += prop(QStringLiteral("ID_VENDOR"), m_desc.manufacturer);
    // Spaces become underscores, so "FT232R USB UART" is given as "FT232R_USB_UART".
    s +=
        prop(QStringLiteral("ID_MODEL"), QString(m_desc.product).replace(QLatin1Char(' '), QLatin1Char('_')));
    s += prop(QStringLiteral("ID_SERIAL_SHORT"), m_desc.serial);
    s += attr(QStringLiteral("dev"), QStringLiteral("188:%1").arg(m_ttyNumber));
    // The tty record's path is <usb-serial device>/tty/ttyUSBn, so "../../" links it to the
    // usb-serial device.
    s += QStringLiteral("L: device=../../\n\n");
    return s;
}

// Both callbacks get this object as their user data, so the adapter must outlive the attachment.
// If attaching fails, the handler stays in m_handler and the destructor frees it.
bool EmulatedSerialAdapter::attach(UMockdevTestbed *testbed)
{
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(onIoctl), this);
    g_signal_connect(m_handler, "client-connected", G_CALLBACK(onConnected), this);
    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node().toUtf8().constData(), m_handler, &error)) {
        qWarning("testbed: cannot attach the tty handler: %s", error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    return true;
}

// Runs after attach() and takes the test's end of the pty that umockdev made for the node. It
// returns false when umockdev gives no descriptor.
bool EmulatedSerialAdapter::prepareNodes(UMockdevTestbed *testbed)
{
    m_master = umockdev_testbed_get_dev_fd(testbed, node().toUtf8().constData());
    if (m_master < 0)
        return false;
    // The test's end reads and writes raw bytes.
    termios ios;
    if (tcgetattr(m_master, &ios) == 0) {
        // Raw mode stops the line discipline on this end from changing bytes (no echo, no newline
        // mapping). If tcgetattr() fails, the settings stay as they were.
        cfmakeraw(&ios);
        tcsetattr(m_master, TCSANOW, &ios);
    }
    const int flags = fcntl(m_master, F_GETFL);
    // Non-blocking mode lets readAvailable() return at once with whatever is waiting.
    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    return true;
}

void EmulatedSerialAdapter::detach(UMockdevTestbed *testbed)
{
    umockdev_testbed_detach_ioctl(testbed, node().toUtf8().constData(), nullptr);
}

// Uses the master descriptor, which stays -1 until prepareNodes() succeeds.
bool EmulatedSerialAdapter::write(const QByteArray &bytes)
{
    return PtyMaster::write(m_master, bytes);
}

QByteArray EmulatedSerialAdapter::readAvailable()
{
    return PtyMaster::readAvailable(m_master);
}

// Every request is reported as handled (TRUE). Exclusivity, modem-line setting and break requests
// succeed and do nothing. TIOCMGET reports DTR, RTS, CTS and DSR as all asserted. Anything else
// runs on the real pty, and its result and errno go back to the program.
int EmulatedSerialAdapter::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    switch (request) {
    case TIOCEXCL:
    case TIOCNXCL:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCSBRK:
    case TIOCCBRK:
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case TIOCMGET: {
        GError *error = nullptr;
        UMockdevIoctlData *bits =
            umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), &error);
        if (!bits) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        *reinterpret_cast<int *>(bits->data) = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;
        g_object_unref(bits);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    default: {
        int err = 0;
        GError *error = nullptr;
        // err receives the errno of the real ioctl, so a failing request fails the same way for
        // the program.
        const int result = umockdev_ioctl_client_execute(client, &err, &error);
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, result, err);
        return TRUE;
    }
    }
}

// Each new client raises the count. The weak reference calls onClientFinalized() when umockdev
// drops the client object, which is the only point at which a close becomes visible.
void EmulatedSerialAdapter::onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    // A client is gone when umockdev finalizes it (client-vanished is not emitted on close).
    ++static_cast<EmulatedSerialAdapter *>(self)->m_connections;
    g_object_weak_ref(G_OBJECT(client), &EmulatedSerialAdapter::onClientFinalized, self);
}

void EmulatedSerialAdapter::onClientFinalized(void *self, GObject *)
{
    --static_cast<EmulatedSerialAdapter *>(self)->m_connections;
}
