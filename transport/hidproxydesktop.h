#pragma once

#include "hidproxy.h"

#include <QVector>

struct hid_device_;
struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_config_descriptor;
struct libusb_endpoint_descriptor;

// HIDProxy for desktop systems: HID enumeration and reports through hidapi (hidraw backend),
// the USB view of the same device (descriptors, bulk transfers on a vendor interface) through
// libusb-1.0, opened on first use.
//
// The USB device is matched to the open HID device by its physical place (bus number and port
// path) where the platform tells it (Linux: the hidraw node's sysfs ancestors). Elsewhere, or
// when the place is unknown, VID, PID and serial decide, and only when exactly one attached USB
// device has them: two identical boards without serials would otherwise get their commands on
// one board and their bulk data on the other. An ambiguous match leaves the USB view empty
// (usbUnavailableReason() says why), so the DFU worker falls back to reports.
//
// hidapi and libusb are initialised once per process by the first construction (in the GUI
// thread) and released by cleanup() after the event loop; the libusb context is our own and
// is passed to every call that takes one. Report and bulk operations may run in the DFU
// worker thread while the page leaves the proxy alone.
class HIDProxyDesktop : public HIDProxy {
    Q_OBJECT

public:
    explicit HIDProxyDesktop(QObject *parent = nullptr);
    // Releases the device without emitting anything.
    ~HIDProxyDesktop() override;

    // hid_init() and libusb_init() on the first call only. Also makes sure the character type
    // locale is UTF-8: hidapi converts device strings with mbstowcs, and under a C locale every
    // non-ASCII name would come back empty.
    static void initialize();
    // hid_exit() and libusb_exit() of the process-wide context; call once at application exit.
    static void cleanup();

    QStringList devices(int vid, int pid, const QString &product) override;
    QStringList devices(const QString &manufacturer, const QString &product) override;
    QString device() override;
    bool setDevice(const QString &name) override;
    // Opens the device at its hidapi path (hid_device_info::path, "/dev/hidrawN" on Linux): the
    // one way to pick one of several boards that share VID, PID and serial or have none, which
    // a name cannot tell apart. Otherwise as setDevice: closes an open device first, false and
    // closed for an empty or unopenable path; on success non-blocking reads, polling when set,
    // and deviceChanged() with the name the device reports (device()).
    bool setDevicePath(const QString &path);
    // hidapi path of the open device; empty when closed or when hidapi cannot tell it.
    QString devicePath() const;
    // Where the USB device behind a hidapi path is plugged in ("BUS-PORTS", e.g. "3-1.2"), the
    // same for every HID interface and usage of one board; empty where the platform does not
    // tell it.
    static QString physicalPlace(const QString &hidPath);
    QString usbUnavailableReason() override;
    USBClass deviceClass() override;
    int interfaceCount() override;
    USBClass interfaceClass(int interface) override;
    int endpointCount(int interface) override;
    bool isOpen() override;
    bool isSupported() override;
    void close() override;
    int quirks() override;
    void setQuirks(int quirks) override;
    using HIDProxy::sendFeature;
    bool getFeature(int length, QByteArray &data, int reportId = -1) override;
    bool bulkWrite(int interface, const QByteArray &data, int timeout) override;
    QByteArray bulkRead(int interface, int length, int timeout, bool *ok = nullptr) override;

protected:
    int readReport() override;
    bool writeReport(int length) override;
    bool sendFeature(const char *data, int length) override;

private:
    QStringList enumerate(int vid, const QString &manufacturer, int pid, const QString &product);
    QString hidSerial();
    // Takes over a freshly opened HID handle: VID and PID, path, non-blocking reads, polling.
    void adopt(hid_device_ *handle, quint16 vid, quint16 pid, const QString &path);
    // Opens the USB handle of the open HID device; false leaves it null (tried again later)
    // and, when the match was ambiguous, sets the reason.
    bool openUsb();
    // Among devices whose physical place is unknown, opens the one with this serial, provided
    // no other one has it or might have it; null otherwise (ambiguity sets the reason).
    libusb_device_handle *openUniqueBySerial(const QVector<libusb_device *> &candidates, const QString &serial);
    // The HID handle must be open; opens the USB handle when it is not.
    bool ensureUsb();
    void releaseUsb();
    // First bulk endpoint of the given direction in the first alternate setting of
    // `interface`; null when there is none or the index is out of range.
    const libusb_endpoint_descriptor *bulkEndpoint(int interface, bool in);

    hid_device_ *m_hid = nullptr;
    int m_quirks = 0;
    libusb_device_handle *m_usb = nullptr;
    libusb_config_descriptor *m_config = nullptr;
    quint16 m_vid = 0;
    quint16 m_pid = 0;
    QString m_path;
    QString m_usbUnavailableReason;
};
