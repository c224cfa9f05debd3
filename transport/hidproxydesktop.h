#pragma once

#include "hidproxy.h"

struct hid_device_;
struct libusb_context;
struct libusb_device_handle;
struct libusb_config_descriptor;
struct libusb_endpoint_descriptor;

// HIDProxy for desktop systems: HID enumeration and reports through hidapi (hidraw backend),
// the USB view of the same device (descriptors, bulk transfers on a vendor interface) through
// libusb-1.0, opened on first use and matched to the open HID device by VID, PID and serial.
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
    // Opens the USB handle of the open HID device; false leaves it null (tried again later).
    bool openUsb();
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
};
