// glib names a struct member `signals`, which Qt defines as a macro: umockdev comes first.
#include <umockdev.h>

#include "emulatedusbdevice.h"

#include "usbdescriptors.h"

#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The handlers use raw system calls for their own descriptors (the hidraw pty's slave and the
// usbfs FIFO): the umockdev preload tracks every /dev descriptor of the process in a small
// table and would count these too.
namespace {

// Calls openat directly through syscall(), so the preload's wrapper never sees the descriptor. The
// result is -1 on failure, and the mode argument is 0 because no file is created.
int rawOpen(const QByteArray &path, int flags)
{
    return int(syscall(SYS_openat, AT_FDCWD, path.constData(), flags, 0));
}

// Skips negative descriptors, so the destructor can close ones that were never opened.
void rawClose(int fd)
{
    if (fd >= 0)
        syscall(SYS_close, fd);
}

// Lowercase hex with no separators, as the "H:" lines of the description carry binary data.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Attribute values in umockdev's text format: C escapes, a newline at the end as in sysfs.
QString attr(const QString &name, const QString &value)
{
    // Backslashes are doubled before newlines are escaped, so the backslash added for a newline is
    // not doubled in turn. For example, a\b followed by a newline becomes a\\b\n.
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QStringLiteral("A: %1=%2\\n\n").arg(name, escaped);
}

QString prop(const QString &name, const QString &value)
{
    return QStringLiteral("E: %1=%2\n").arg(name, value);
}

// HID names and IDs use the uppercase form and sysfs attributes the lowercase one. The two differ
// only in the digits a–f, so 0xabcd gives "ABCD" or "abcd".
QString hex4(quint16 value, bool upper = false)
{
    const QString text = QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
    return upper ? text.toUpper() : text;
}

} // namespace

// A submitted URB: the umockdev copy of the caller's usbdevfs_urb, its data buffer (null when the
// length is 0) and the client that submitted it. The client is only compared, never referenced.
// Deleting an Urb releases both data objects.
struct EmulatedUsbDevice::Urb {
    UMockdevIoctlData *urb = nullptr;
    UMockdevIoctlData *buffer = nullptr;
    UMockdevIoctlClient *client = nullptr;

    // Points into the resolved copy, so writing status or actual_length here changes what the
    // caller gets when it reaps the URB.
    usbdevfs_urb *fields() const { return reinterpret_cast<usbdevfs_urb *>(urb->data); }
    ~Urb()
    {
        if (buffer)
            g_object_unref(buffer);
        if (urb)
            g_object_unref(urb);
    }
};

EmulatedUsbDevice::EmulatedUsbDevice(const UsbDeviceDesc &desc, const UsbDeviceBehaviour &behaviour,
                                     int number)
    : m_desc(desc), m_behaviour(behaviour), m_number(number)
{
    // With an empty report descriptor replaced, the sysfs report_descriptor line and the
    // descriptor ioctls always have bytes to give.
    if (m_desc.reportDescriptor.isEmpty())
        m_desc.reportDescriptor = UsbDeviceDesc::defaultReportDescriptor();
}

// Closes the descriptors it opened itself, deletes every URB still held in either list and
// releases both handlers created by attach().
EmulatedUsbDevice::~EmulatedUsbDevice()
{
    rawClose(m_hidSlave);
    rawClose(m_fifo);
    qDeleteAll(m_pendingUrbs);
    qDeleteAll(m_completedUrbs);
    if (m_hidHandler)
        g_object_unref(m_hidHandler);
    if (m_usbHandler)
        g_object_unref(m_usbHandler);
}

QString EmulatedUsbDevice::hidrawNode() const
{
    // Device numbers count from 1, so number 1 gives hidraw0, and the same number gives usbfs
    // device 002 below.
    return QStringLiteral("/dev/hidraw%1").arg(m_number - 1);
}

QString EmulatedUsbDevice::usbfsNode() const
{
    return QStringLiteral("/dev/bus/usb/001/%1").arg(m_number + 1, 3, 10, QLatin1Char('0'));
}

QString EmulatedUsbDevice::sysfsDescription() const
{
    const int devnum = m_number + 1;
    const QString usbPath = QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/1-%1").arg(m_number);
    const QString hidName = QStringLiteral("0003:%1:%2.%3")
                                .arg(hex4(m_desc.vid, true), hex4(m_desc.pid, true))
                                .arg(m_number, 4, 16, QLatin1Char('0'));
    const QString itf0 = QStringLiteral("%1/1-%2:1.0").arg(usbPath).arg(m_number);
    const QString hidPath = itf0 + QLatin1Char('/') + hidName;
    const int hidraw = m_number - 1;

    QString s;
    s += QStringLiteral("P: %1\n").arg(usbPath);
    // mid(5) drops "/dev/" and leaves "bus/usb/001/002" as the node name.
    s += QStringLiteral("N: %1\n").arg(usbfsNode().mid(5));
    s += prop(QStringLiteral("SUBSYSTEM"), QStringLiteral("usb"));
    s += prop(QStringLiteral("DEVTYPE"), QStringLiteral("usb_device"));
    s += prop(QStringLiteral("DRIVER"), QStringLiteral("usb"));
    s += prop(QStringLiteral("DEVNAME"), usbfsNode());
    // Unpadded lowercase hex, so vid 0x1234, pid 0xabcd and bcdDevice 0x0100 give "1234/abcd/100".
    s += prop(QStringLiteral("PRODUCT"), QStringLiteral("%1/%2/%3")
                                             .arg(m_desc.vid, 0, 16)
                                             .arg(m_desc.pid, 0, 16)
                                             .arg(m_desc.bcdDevice, 0, 16));
    s += prop(QStringLiteral("TYPE"), QStringLiteral("%1/0/0").arg(m_desc.deviceClass));
    s += prop(QStringLiteral("BUSNUM"), QStringLiteral("001"));
    s += prop(QStringLiteral("DEVNUM"), QStringLiteral("%1").arg(devnum, 3, 10, QLatin1Char('0')));
    s += prop(QStringLiteral("MAJOR"), QStringLiteral("189"));
    // The minor number is devnum - 1, which equals m_number, so this line and the dev attribute
    // agree (189:<m_number>).
    s += prop(QStringLiteral("MINOR"), QString::number(devnum - 1));
    s += attr(QStringLiteral("dev"), QStringLiteral("189:%1").arg(devnum - 1));
    s += attr(QStringLiteral("busnum"), QStringLiteral("1"));
    s += attr(QStringLiteral("devnum"), QString::number(devnum));
    // Port path below the root hub: the node's name is 1-<devpath>, where libusb reads it.
    if (m_desc.tellsPlace)
        s += attr(QStringLiteral("devpath"), QString::number(m_number));
    s += attr(QStringLiteral("speed"), QStringLiteral("12"));
    s += attr(QStringLiteral("idVendor"), hex4(m_desc.vid));
    s += attr(QStringLiteral("idProduct"), hex4(m_desc.pid));
    s += attr(QStringLiteral("bcdDevice"), hex4(m_desc.bcdDevice));
    // A null string leaves the attribute out, while an empty but non-null string writes it with an
    // empty value.
    if (!m_desc.manufacturer.isNull())
        s += attr(QStringLiteral("manufacturer"), m_desc.manufacturer);
    if (!m_desc.product.isNull())
        s += attr(QStringLiteral("product"), m_desc.product);
    if (!m_desc.serial.isNull())
        s += attr(QStringLiteral("serial"), m_desc.serial);
    s += attr(QStringLiteral("bConfigurationValue"), QStringLiteral("1"));
    s += attr(QStringLiteral("bNumConfigurations"), QStringLiteral("1"));
    // Width 2 pads with a space, so a single interface gives " 1".
    s += attr(QStringLiteral("bNumInterfaces"),
              QStringLiteral("%1").arg(1 + m_desc.extraInterfaces.size(), 2));
    s += attr(QStringLiteral("bMaxPacketSize0"), QStringLiteral("64"));
    s += attr(QStringLiteral("bDeviceClass"),
              QStringLiteral("%1").arg(m_desc.deviceClass, 2, 16, QLatin1Char('0')));
    s += attr(QStringLiteral("version"), QStringLiteral(" 2.00"));
    // The raw device descriptor followed by the configuration descriptor, the same bytes that
    // controlTransfer() returns for GET_DESCRIPTOR.
    s += QStringLiteral("H: descriptors=%1\n\n")
             .arg(hex(UsbDescriptors::deviceDescriptor(m_desc) +
                      UsbDescriptors::configurationDescriptor(m_desc)));

    s += QStringLiteral("P: %1\n").arg(itf0);
    s += prop(QStringLiteral("SUBSYSTEM"), QStringLiteral("usb"));
    s += prop(QStringLiteral("DEVTYPE"), QStringLiteral("usb_interface"));
    s += prop(QStringLiteral("DRIVER"), QStringLiteral("usbhid"));
    s += prop(QStringLiteral("INTERFACE"), QStringLiteral("3/0/0"));
    s += attr(QStringLiteral("bInterfaceNumber"), QStringLiteral("00"));
    s += attr(QStringLiteral("bInterfaceClass"), QStringLiteral("03"));
    s += attr(QStringLiteral("bAlternateSetting"), QStringLiteral(" 0"));
    s += attr(QStringLiteral("bNumEndpoints"), QStringLiteral("01"));
    s += QLatin1Char('\n');

    s += QStringLiteral("P: %1\n").arg(hidPath);
    s += prop(QStringLiteral("SUBSYSTEM"), QStringLiteral("hid"));
    s += prop(QStringLiteral("DRIVER"), QStringLiteral("hid-generic"));
    // Pads the vendor and product IDs to eight uppercase hex digits, for example
    // "0003:00001234:0000ABCD".
    s += prop(QStringLiteral("HID_ID"),
              QStringLiteral("0003:0000%1:0000%2").arg(hex4(m_desc.vid, true), hex4(m_desc.pid, true)));
    // Manufacturer and product are joined with a space and trimmed, so a missing one leaves no
    // stray space. This is the same text that HIDIOCGRAWNAME returns.
    s += prop(QStringLiteral("HID_NAME"),
              QStringList{m_desc.manufacturer, m_desc.product}.join(QLatin1Char(' ')).trimmed());
    // The same text that HIDIOCGRAWPHYS returns, so sysfs and the ioctl agree.
    s += prop(QStringLiteral("HID_PHYS"), QStringLiteral("usb-0000:00:14.0-%1/input0").arg(m_number));
    s += prop(QStringLiteral("HID_UNIQ"), m_desc.serial);
    s += QStringLiteral("H: report_descriptor=%1\n\n").arg(hex(m_desc.reportDescriptor));

    s += QStringLiteral("P: %1/hidraw/hidraw%2\n").arg(hidPath).arg(hidraw);
    s += QStringLiteral("N: hidraw%1\n").arg(hidraw);
    s += prop(QStringLiteral("SUBSYSTEM"), QStringLiteral("hidraw"));
    s += prop(QStringLiteral("DEVNAME"), hidrawNode());
    s += prop(QStringLiteral("MAJOR"), QStringLiteral("243"));
    s += prop(QStringLiteral("MINOR"), QString::number(hidraw));
    s += attr(QStringLiteral("dev"), QStringLiteral("243:%1").arg(hidraw));
    // The hidraw record lives at <HID device>/hidraw/hidrawN, so "../../" links it to the HID
    // device.
    s += QStringLiteral("L: device=../../\n\n");

    // Extra interfaces are numbered from 1 and get no DRIVER property, which matches
    // USBDEVFS_GETDRIVER giving ENODATA for them and USBDEVFS_CLAIMINTERFACE accepting 1 up to
    // their count.
    for (int i = 0; i < m_desc.extraInterfaces.size(); ++i) {
        const UsbInterfaceDesc &itf = m_desc.extraInterfaces.at(i);
        s += QStringLiteral("P: %1/1-%2:1.%3\n").arg(usbPath).arg(m_number).arg(i + 1);
        s += prop(QStringLiteral("SUBSYSTEM"), QStringLiteral("usb"));
        s += prop(QStringLiteral("DEVTYPE"), QStringLiteral("usb_interface"));
        s += prop(QStringLiteral("INTERFACE"),
                  QStringLiteral("%1/%2/%3").arg(itf.classCode).arg(itf.subClass).arg(itf.protocol));
        s += attr(QStringLiteral("bInterfaceNumber"),
                  QStringLiteral("%1").arg(i + 1, 2, 16, QLatin1Char('0')));
        s += attr(QStringLiteral("bInterfaceClass"),
                  QStringLiteral("%1").arg(itf.classCode, 2, 16, QLatin1Char('0')));
        s += attr(QStringLiteral("bAlternateSetting"), QStringLiteral(" 0"));
        s += attr(QStringLiteral("bNumEndpoints"),
                  QStringLiteral("%1").arg(itf.endpoints.size(), 2, 16, QLatin1Char('0')));
        s += QLatin1Char('\n');
    }
    return s;
}

// The hidraw node gets handlers for ioctl, read and write, while the usbfs node gets ioctl only.
// Clients of both nodes feed the one m_connections count. If the first attachment fails, the
// second is not tried, and the destructor releases both handlers.
bool EmulatedUsbDevice::attach(UMockdevTestbed *testbed)
{
    m_hidHandler = umockdev_ioctl_base_new();
    g_signal_connect(m_hidHandler, "handle-ioctl", G_CALLBACK(onHidIoctl), this);
    g_signal_connect(m_hidHandler, "handle-read", G_CALLBACK(onHidRead), this);
    g_signal_connect(m_hidHandler, "handle-write", G_CALLBACK(onHidWrite), this);
    g_signal_connect(m_hidHandler, "client-connected", G_CALLBACK(onConnected), this);

    m_usbHandler = umockdev_ioctl_base_new();
    g_signal_connect(m_usbHandler, "handle-ioctl", G_CALLBACK(onUsbIoctl), this);
    g_signal_connect(m_usbHandler, "client-connected", G_CALLBACK(onConnected), this);

    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, hidrawNode().toUtf8().constData(), m_hidHandler, &error) ||
        !umockdev_testbed_attach_ioctl(testbed, usbfsNode().toUtf8().constData(), m_usbHandler, &error)) {
        qWarning("testbed: cannot attach handlers: %s", error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    return true;
}

bool EmulatedUsbDevice::prepareNodes(UMockdevTestbed *testbed)
{
    // The hidraw node is a pty: a byte waiting on it makes poll() report an input report.
    m_hidMaster = umockdev_testbed_get_dev_fd(testbed, hidrawNode().toUtf8().constData());
    if (m_hidMaster >= 0) {
        // The handler opens the slave end itself only so that setHidReadable(false) can drain the
        // readiness byte again.
        const char *slave = ptsname(m_hidMaster);
        if (slave)
            m_hidSlave = rawOpen(slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }

    // usbfs signals a reapable URB with POLLOUT. umockdev makes the node a regular file, which
    // poll() always reports writable, so libusb would spin; a FIFO kept full is writable only
    // when we drain it.
    gchar *root = umockdev_testbed_get_root_dir(testbed);
    const QByteArray fifoPath = QByteArray(root) + usbfsNode().toUtf8();
    g_free(root);
    ::unlink(fifoPath.constData());
    if (::mkfifo(fifoPath.constData(), 0666) != 0) {
        qWarning("testbed: cannot make the usbfs FIFO %s: %s", fifoPath.constData(), strerror(errno));
        return false;
    }
    // Opening read-write keeps open() from blocking for a missing peer and gives one descriptor
    // for both filling and draining. Non-blocking mode makes the fill and drain loops stop once
    // the FIFO is full or empty.
    m_fifo = rawOpen(fifoPath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fifo < 0)
        return false;
    // A small pipe keeps the fill loop in updateUsbReadiness() short.
    fcntl(m_fifo, F_SETPIPE_SZ, 4096);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Brings the FIFO in line with the completed list; like every caller of updateUsbReadiness(),
    // it needs m_mutex held.
    updateUsbReadiness();
    // Fails when the hidraw slave could not be opened, because without it input reports could not
    // be signalled away again.
    return m_hidSlave >= 0;
}

void EmulatedUsbDevice::detach(UMockdevTestbed *testbed)
{
    umockdev_testbed_detach_ioctl(testbed, hidrawNode().toUtf8().constData(), nullptr);
    umockdev_testbed_detach_ioctl(testbed, usbfsNode().toUtf8().constData(), nullptr);
}

// Only the step from an empty queue to one report writes the readiness byte. hidRead() drains it
// when the queue empties, so one waiting byte stands for a non-empty queue.
void EmulatedUsbDevice::pushInputReport(const QByteArray &report)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputReports.append(report);
    if (m_inputReports.size() == 1)
        setHidReadable(true);
}

// Callers hold m_mutex. Making the node readable writes one byte into the master end, and a failed
// write only logs a warning. Making it unreadable reads the slave end until it is empty, so poll()
// stops reporting input.
void EmulatedUsbDevice::setHidReadable(bool readable)
{
    char byte = 'r';
    if (readable) {
        if (m_hidMaster >= 0 && ::write(m_hidMaster, &byte, 1) != 1)
            qWarning("testbed: cannot signal an input report");
        return;
    }
    char drain[64];
    while (m_hidSlave >= 0 && syscall(SYS_read, m_hidSlave, drain, sizeof drain) > 0) {
    }
}

// Each of these accessors returns a copy taken under the lock, holding what was recorded since the
// last clearRecords().
QList<QByteArray> EmulatedUsbDevice::outputReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputReports;
}

QList<QPair<quint8, QByteArray>> EmulatedUsbDevice::bulkOutUrbs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bulkOut;
}

QList<QByteArray> EmulatedUsbDevice::featureReportsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_featuresSet;
}

// Clears only the records kept for inspection; queued input reports and URBs stay.
void EmulatedUsbDevice::clearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputReports.clear();
    m_bulkOut.clear();
    m_featuresSet.clear();
}

// self is the device pointer that attach() passed to g_signal_connect.
int EmulatedUsbDevice::onHidIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    return static_cast<EmulatedUsbDevice *>(self)->hidIoctl(client);
}

int EmulatedUsbDevice::onHidRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    return static_cast<EmulatedUsbDevice *>(self)->hidRead(client);
}

// Each write() is one output report, taken whole, including any report ID byte. The write always
// succeeds with its full length.
int EmulatedUsbDevice::onHidWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    auto *device = static_cast<EmulatedUsbDevice *>(self);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    const QByteArray report(reinterpret_cast<const char *>(arg->data), arg->data_len);
    {
        std::lock_guard<std::mutex> lock(device->m_mutex);
        device->m_outputReports.append(report);
    }
    // The behaviour runs outside the lock, so it can call pushInputReport(), which takes m_mutex,
    // without deadlocking on the non-recursive mutex.
    if (device->m_behaviour.outputReport)
        device->m_behaviour.outputReport(report);
    umockdev_ioctl_client_complete(client, arg->data_len, 0);
    return TRUE;
}

int EmulatedUsbDevice::onUsbIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    return static_cast<EmulatedUsbDevice *>(self)->usbIoctl(client);
}

void EmulatedUsbDevice::onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    // umockdev 0.17 never emits client-vanished on close; a client is gone when umockdev
    // finalizes it, asynchronously on its worker thread.
    ++static_cast<EmulatedUsbDevice *>(self)->m_connections;
    g_object_weak_ref(G_OBJECT(client), &EmulatedUsbDevice::onClientFinalized, self);
}

// Runs on umockdev's worker thread, hence the lock. It drops every URB, pending or completed,
// whose client is the finalized object, then updates the FIFO in case the completed list became
// empty.
void EmulatedUsbDevice::onClientFinalized(void *self, GObject *client)
{
    auto *device = static_cast<EmulatedUsbDevice *>(self);
    {
        // URBs of a closed connection can never be reaped.
        std::lock_guard<std::mutex> lock(device->m_mutex);
        for (QList<Urb *> *list : {&device->m_pendingUrbs, &device->m_completedUrbs}) {
            // Walking backwards keeps takeAt() from shifting entries that are still to be checked.
            for (int i = list->size() - 1; i >= 0; --i) {
                if (static_cast<void *>(list->at(i)->client) == static_cast<void *>(client))
                    delete list->takeAt(i);
            }
        }
        device->updateUsbReadiness();
    }
    --device->m_connections;
}

// The three fixed-size ioctls are answered first. Any request whose type is not 'H' gets ENOTTY.
// The rest are report ioctls decoded by their number, with a buffer of the size given in the
// request code.
bool EmulatedUsbDevice::hidIoctl(UMockdevIoctlClient *client)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    GError *error = nullptr;

    if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData *size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
        if (!size) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
        *reinterpret_cast<int *>(size->data) = m_desc.reportDescriptor.size();
        g_object_unref(size);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData *desc =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
        if (!desc) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
        auto *d = reinterpret_cast<hidraw_report_descriptor *>(desc->data);
        // Capped because hidraw_report_descriptor holds at most HID_MAX_DESCRIPTOR_SIZE bytes in
        // its value array.
        const int n = std::min<int>(m_desc.reportDescriptor.size(), HID_MAX_DESCRIPTOR_SIZE);
        d->size = quint32(n);
        std::memcpy(d->value, m_desc.reportDescriptor.constData(), size_t(n));
        g_object_unref(desc);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    if (request == HIDIOCGRAWINFO) {
        UMockdevIoctlData *info = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_devinfo), &error);
        if (!info) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
        auto *d = reinterpret_cast<hidraw_devinfo *>(info->data);
        d->bustype = BUS_USB;
        // The casts keep the bit pattern in the struct's signed 16-bit fields, so a vid such as
        // 0xabcd arrives unchanged as raw bits.
        d->vendor = qint16(m_desc.vid);
        d->product = qint16(m_desc.pid);
        g_object_unref(info);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    if (_IOC_TYPE(request) != 'H') {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }

    // The report ioctls carry their buffer length in the request code.
    const int length = int(_IOC_SIZE(request));
    const int nr = int(_IOC_NR(request));
    UMockdevIoctlData *buffer =
        length > 0 ? umockdev_ioctl_data_resolve(arg, 0, size_t(length), &error) : nullptr;
    if (!buffer) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    char *bytes = reinterpret_cast<char *>(buffer->data);
    long result = -1;
    int err = 0;
    switch (nr) {
    case 0x04:   // HIDIOCGRAWNAME
    case 0x05:   // HIDIOCGRAWPHYS
    case 0x08: { // HIDIOCGRAWUNIQ
        const QString text =
            nr == 0x08   ? m_desc.serial
            : nr == 0x05 ? QStringLiteral("usb-0000:00:14.0-%1/input0").arg(m_number)
                         : QStringList{m_desc.manufacturer, m_desc.product}.join(QLatin1Char(' ')).trimmed();
        const QByteArray utf8 = text.toUtf8();
        // Truncates to length - 1 bytes, adds a NUL and counts it in the result. For example, a
        // serial "SIM0001" in a 256-byte buffer gives 7 bytes plus the NUL, and the result 8.
        const int n = std::min(utf8.size(), length - 1);
        std::memcpy(bytes, utf8.constData(), size_t(n));
        bytes[n] = 0;
        result = n + 1;
        break;
    }
    case 0x06: { // HIDIOCSFEATURE
        // The report is recorded before the behaviour sees it, so rejected reports are recorded
        // too. With no setFeature callback, every report is accepted. A rejection fails with
        // EPIPE.
        const QByteArray report(bytes, length);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_featuresSet.append(report);
        }
        const bool accepted = !m_behaviour.setFeature || m_behaviour.setFeature(report);
        result = accepted ? length : -1;
        err = accepted ? 0 : EPIPE;
        break;
    }
    case 0x07:   // HIDIOCGFEATURE
    case 0x0a: { // HIDIOCGINPUT
        // bytes[0] is the report ID the caller asks for. With no callback, or with nullopt, the
        // call fails with EPIPE and result -1.
        const auto &get = nr == 0x07 ? m_behaviour.getFeature : m_behaviour.getInput;
        const std::optional<QByteArray> payload = get ? get(quint8(bytes[0])) : std::nullopt;
        if (!payload) {
            err = EPIPE;
            break;
        }
        // The ID byte stays, the payload follows; a short buffer truncates.
        const int n = std::min(payload->size(), length - 1);
        std::memcpy(bytes + 1, payload->constData(), size_t(n));
        result = n + 1;
        break;
    }
    // Accepted with the full length and not recorded.
    case 0x09: // HIDIOCSINPUT
    case 0x0b: // HIDIOCSOUTPUT
        result = length;
        break;
    default:
        // Number 0x0c fails with EPIPE, as a refused report would. Any other unknown number fails
        // with ENOTTY.
        err = nr == 0x0c ? EPIPE : ENOTTY;
        break;
    }
    g_object_unref(buffer);
    umockdev_ioctl_client_complete(client, result, err);
    return true;
}

// An empty queue gives EAGAIN whether or not the caller's descriptor blocks. When the last queued
// report is taken, the readiness byte is drained under the same lock. A report longer than the
// caller's buffer is cut, and the rest is lost.
bool EmulatedUsbDevice::hidRead(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    QByteArray report;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_inputReports.isEmpty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        report = m_inputReports.takeFirst();
        if (m_inputReports.isEmpty())
            setHidReadable(false);
    }
    const int n = std::min(report.size(), arg->data_len);
    std::memcpy(arg->data, report.constData(), size_t(n));
    umockdev_ioctl_client_complete(client, n, 0);
    return true;
}

// Every request is completed here. URB traffic goes to submitUrb(), reapUrb() and discardUrb(),
// and requests not listed get ENOTTY.
bool EmulatedUsbDevice::usbIoctl(UMockdevIoctlClient *client)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    GError *error = nullptr;

    switch (request) {
    case USBDEVFS_SUBMITURB:
        submitUrb(client, arg);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        reapUrb(client, arg);
        return true;
    case USBDEVFS_DISCARDURB:
        discardUrb(client, arg);
        return true;
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData *caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(quint32), &error);
        if (!caps) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
        *reinterpret_cast<quint32 *>(caps->data) =
            USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_ZERO_PACKET;
        g_object_unref(caps);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_CLAIMINTERFACE: {
        UMockdevIoctlData *number = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), &error);
        if (!number) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
        const unsigned int interface = *reinterpret_cast<unsigned int *>(number->data);
        g_object_unref(number);
        // usbhid holds interface 0.
        if (interface == 0)
            umockdev_ioctl_client_complete(client, -1, EBUSY);
        else if (int(interface) > m_desc.extraInterfaces.size())
            umockdev_ioctl_client_complete(client, -1, ENOENT);
        else
            umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData *driver = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), &error);
        if (!driver) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
        auto *d = reinterpret_cast<usbdevfs_getdriver *>(driver->data);
        // Only interface 0 reports a driver, "usbhid". The others give ENODATA, as an interface
        // with no driver bound does.
        const bool hid = d->interface == 0;
        if (hid)
            std::strcpy(d->driver, "usbhid");
        g_object_unref(driver);
        umockdev_ioctl_client_complete(client, hid ? 0 : -1, hid ? 0 : ENODATA);
        return true;
    }
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData *info = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_connectinfo), &error);
        if (!info) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
        auto *d = reinterpret_cast<usbdevfs_connectinfo *>(info->data);
        // The same devnum as in the sysfs description (m_number + 1).
        d->devnum = unsigned(m_number + 1);
        d->slow = 0;
        g_object_unref(info);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    // These requests succeed without changing any state.
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
}

// Every submission is answered at once with success. The outcome of the transfer goes into the
// URB's status and actual_length, and the URB goes to the completed list (ready to reap) or to the
// pending list (waiting for a discard or for its client to be finalized).
void EmulatedUsbDevice::submitUrb(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    GError *error = nullptr;
    UMockdevIoctlData *urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    if (!urbData) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    auto *urb = reinterpret_cast<usbdevfs_urb *>(urbData->data);
    UMockdevIoctlData *bufData = nullptr;
    if (urb->buffer_length > 0) {
        // The buffer is found through the pointer field inside the resolved URB, so its contents
        // are the caller's memory seen through umockdev.
        bufData = umockdev_ioctl_data_resolve(urbData, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                              size_t(urb->buffer_length), &error);
        if (!bufData) {
            g_clear_error(&error);
            g_object_unref(urbData);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
    }
    auto *entry = new Urb;
    entry->urb = urbData;
    entry->buffer = bufData;
    entry->client = client;
    urb = entry->fields();
    char *bytes = bufData ? reinterpret_cast<char *>(bufData->data) : nullptr;
    const bool in = (urb->endpoint & USB_DIR_IN) != 0;
    bool done = true;

    urb->status = 0;
    urb->actual_length = 0;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        // A control transfer needs the 8-byte setup packet in front of its data. A shorter buffer
        // completes with -EINVAL and can still be reaped.
        if (urb->buffer_length < 8) {
            urb->status = -EINVAL;
        } else {
            // The data stage is whatever follows the setup packet. controlTransfer() fills the
            // start of data, those n bytes are copied back after the setup packet, and
            // actual_length counts only the data bytes.
            QByteArray data(bytes + 8, urb->buffer_length - 8);
            const int n = controlTransfer(QByteArray(bytes, 8), data);
            if (n < 0) {
                urb->status = -EPIPE;
            } else {
                std::memcpy(bytes + 8, data.constData(), size_t(n));
                urb->actual_length = n;
            }
        }
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && !in && m_behaviour.bulkOutStalls &&
               m_behaviour.bulkOutStalls(urb->endpoint, QByteArray(bytes, urb->buffer_length))) {
        done = false;
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && !in) {
        // The data is recorded under the lock and passed to the behaviour outside it, and the full
        // length always counts as transferred.
        const QByteArray data(bytes, urb->buffer_length);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bulkOut.append({urb->endpoint, data});
        }
        if (m_behaviour.bulkOut)
            m_behaviour.bulkOut(urb->endpoint, data);
        urb->actual_length = urb->buffer_length;
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
        // Data from bulkIn is cut to the buffer length. With no callback, or with nullopt, the IN
        // URB waits as pending until it is discarded.
        const std::optional<QByteArray> data =
            m_behaviour.bulkIn ? m_behaviour.bulkIn(urb->endpoint, urb->buffer_length) : std::nullopt;
        if (data) {
            const int n = std::min(data->size(), urb->buffer_length);
            std::memcpy(bytes, data->constData(), size_t(n));
            urb->actual_length = n;
        } else {
            done = false;
        }
    } else {
        // Interrupt and isochronous traffic is not emulated: the host waits until it gives up.
        done = false;
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        (done ? m_completedUrbs : m_pendingUrbs).append(entry);
        // Adding a completed URB drains the FIFO, which makes the usbfs node writable, the sign of
        // a reapable URB.
        updateUsbReadiness();
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

// Only the standard device-to-host GET_DESCRIPTOR sent to the device is answered. Any other IN
// request stalls (-1), and any other OUT request succeeds with no data. wLength is capped by the
// data stage's size, so the copy stays inside the buffer.
int EmulatedUsbDevice::controlTransfer(const QByteArray &setup, QByteArray &data)
{
    const auto *request = reinterpret_cast<const usb_ctrlrequest *>(setup.constData());
    const int wLength = std::min<int>(request->wLength, data.size());
    if (request->bRequestType != (USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIP_DEVICE) ||
        request->bRequest != USB_REQ_GET_DESCRIPTOR)
        return request->bRequestType & USB_DIR_IN ? -1 : 0;

    const quint8 type = quint8(request->wValue >> 8);
    // The high byte of wValue is the descriptor type and the low byte its index.
    const quint8 index = quint8(request->wValue & 0xff);
    QByteArray descriptor;
    if (type == USB_DT_DEVICE) {
        descriptor = UsbDescriptors::deviceDescriptor(m_desc);
    } else if (type == USB_DT_CONFIG) {
        descriptor = UsbDescriptors::configurationDescriptor(m_desc);
    } else if (type == USB_DT_STRING) {
        std::optional<QByteArray> raw;
        if (m_behaviour.stringDescriptor)
            raw = m_behaviour.stringDescriptor(index, request->wIndex);
        descriptor = raw ? *raw : UsbDescriptors::stringDescriptor(m_desc, index);
        if (!raw && descriptor.isEmpty())
            return -1;
    } else {
        return -1;
    }
    // Descriptors longer than the request are cut, so a 9-byte request for the configuration gets
    // only its first 9 bytes.
    const int n = std::min(descriptor.size(), wLength);
    std::memcpy(data.data(), descriptor.constData(), size_t(n));
    return n;
}

// Takes this client's oldest completed URB and updates the FIFO whether or not one was found. Both
// reap ioctls answer EAGAIN when there is none, so blocking reaps are not emulated.
void EmulatedUsbDevice::reapUrb(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    Urb *entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < m_completedUrbs.size(); ++i) {
            if (m_completedUrbs.at(i)->client == client) {
                entry = m_completedUrbs.takeAt(i);
                break;
            }
        }
        updateUsbReadiness();
    }
    if (!entry) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    // The argument points to the caller's URB pointer: write the reaped URB's address there.
    GError *error = nullptr;
    UMockdevIoctlData *slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), &error);
    if (!slot) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        // If the caller's pointer slot cannot be reached, the reaped URB is deleted anyway.
        delete entry;
        return;
    }
    // Makes the caller's pointer refer to its own URB, the one it submitted. The slot is set
    // before completing so the value reaches the client.
    umockdev_ioctl_data_set_ptr(slot, 0, entry->urb);
    umockdev_ioctl_client_complete(client, 0, 0);
    g_object_unref(slot);
    delete entry;
}

// The argument is the URB's address in the client, compared with client_addr of each pending URB
// from the same client. A match gets status -ENOENT and moves to the completed list to be reaped.
// URBs that are already completed, or unknown, fail with EINVAL.
void EmulatedUsbDevice::discardUrb(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    // An argument shorter than a gulong gives address 0.
    const gulong address = arg->data_len >= int(sizeof(gulong)) ? *reinterpret_cast<gulong *>(arg->data) : 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < m_pendingUrbs.size(); ++i) {
        Urb *entry = m_pendingUrbs.at(i);
        if (entry->client != client || entry->urb->client_addr != address)
            continue;
        entry->fields()->status = -ENOENT;
        entry->fields()->actual_length = 0;
        m_completedUrbs.append(m_pendingUrbs.takeAt(i));
        updateUsbReadiness();
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}

// Callers hold m_mutex. The FIFO is kept full exactly when no URB is completed, so poll() shows
// the node writable only while something can be reaped. m_fifoFull skips the system calls when
// nothing changes.
void EmulatedUsbDevice::updateUsbReadiness()
{
    if (m_fifo < 0)
        return;
    const bool wantFull = m_completedUrbs.isEmpty();
    if (wantFull == m_fifoFull)
        return;
    char chunk[512] = {};
    if (wantFull) {
        // Writes zeroed 512-byte chunks until the non-blocking FIFO refuses more, and the drain
        // branch reads until it is empty.
        while (syscall(SYS_write, m_fifo, chunk, sizeof chunk) > 0) {
        }
    } else {
        while (syscall(SYS_read, m_fifo, chunk, sizeof chunk) > 0) {
        }
    }
    m_fifoFull = wantFull;
}
