#pragma once

#include "usbdevicebehaviour.h"
#include "usbdevicedesc.h"

#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;
struct _UMockdevIoctlData;
struct _UMockdevTestbed;
struct _GObject;

// One emulated USB HID device of the Testbed: its sysfs tree (USB device, HID interface 0 with
// its hidraw node, the extra interfaces) and the handlers that answer its two device nodes,
// the hidraw node (report ioctls, read, write) and the usbfs node (URBs for libusb).
//
// The handlers run on umockdev's worker thread and call the behaviour's callbacks there. The
// recording accessors and pushInputReport() are safe from any thread. Owned by the Testbed.
class EmulatedUsbDevice {
public:
    EmulatedUsbDevice(const UsbDeviceDesc &desc, const UsbDeviceBehaviour &behaviour, int number);
    ~EmulatedUsbDevice();
    EmulatedUsbDevice(const EmulatedUsbDevice &) = delete;
    EmulatedUsbDevice &operator=(const EmulatedUsbDevice &) = delete;

    const UsbDeviceDesc &desc() const { return m_desc; }
    QString hidrawNode() const;
    QString usbfsNode() const;
    // The sysfs description in umockdev's text format (pure; used by the Testbed).
    QString sysfsDescription() const;

    // Queues an input report (ID byte first when numbered) for the host's next read.
    void pushInputReport(const QByteArray &report);

    // What the host sent, in order: output reports, bulk OUT URBs (with the endpoint in the
    // pair's first member; a zero-length packet is an empty entry), feature reports set.
    QList<QByteArray> outputReports() const;
    QList<QPair<quint8, QByteArray>> bulkOutUrbs() const;
    QList<QByteArray> featureReportsSet() const;
    void clearRecords();

    // Connections to the two nodes that umockdev has not released yet.
    int connections() const { return m_connections.load(); }

private:
    friend class Testbed;
    struct Urb;

    // Attaches the handlers before the nodes exist, as umockdev requires.
    bool attach(_UMockdevTestbed *testbed);
    // After the nodes exist: the usbfs FIFO and the hidraw pty's slave used for readiness.
    bool prepareNodes(_UMockdevTestbed *testbed);
    void detach(_UMockdevTestbed *testbed);

    static int onHidIoctl(_UMockdevIoctlBase *, _UMockdevIoctlClient *client, void *self);
    static int onHidRead(_UMockdevIoctlBase *, _UMockdevIoctlClient *client, void *self);
    static int onHidWrite(_UMockdevIoctlBase *, _UMockdevIoctlClient *client, void *self);
    static int onUsbIoctl(_UMockdevIoctlBase *, _UMockdevIoctlClient *client, void *self);
    static void onConnected(_UMockdevIoctlBase *, _UMockdevIoctlClient *client, void *self);
    static void onClientFinalized(void *self, _GObject *client);

    bool hidIoctl(_UMockdevIoctlClient *client);
    bool hidRead(_UMockdevIoctlClient *client);
    bool usbIoctl(_UMockdevIoctlClient *client);
    void submitUrb(_UMockdevIoctlClient *client, _UMockdevIoctlData *arg);
    void reapUrb(_UMockdevIoctlClient *client, _UMockdevIoctlData *arg);
    void discardUrb(_UMockdevIoctlClient *client, _UMockdevIoctlData *arg);
    // Control transfers: GET_DESCRIPTOR of strings, device and configuration; others stall.
    int controlTransfer(const QByteArray &setup, QByteArray &data);
    // Keeps the usbfs FIFO writable (poll POLLOUT: a URB can be reaped) exactly while
    // completed URBs wait. Called with m_mutex held.
    void updateUsbReadiness();
    void setHidReadable(bool readable);

    UsbDeviceDesc m_desc;
    UsbDeviceBehaviour m_behaviour;
    int m_number;
    _UMockdevIoctlBase *m_hidHandler = nullptr;
    _UMockdevIoctlBase *m_usbHandler = nullptr;
    int m_hidMaster = -1;
    int m_hidSlave = -1;
    int m_fifo = -1;
    bool m_fifoFull = false;
    std::atomic<int> m_connections{0};

    mutable std::mutex m_mutex;
    QList<QByteArray> m_inputReports;
    QList<Urb *> m_pendingUrbs;
    QList<Urb *> m_completedUrbs;
    QList<QByteArray> m_outputReports;
    QList<QPair<quint8, QByteArray>> m_bulkOut;
    QList<QByteArray> m_featuresSet;
};
