#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;
struct _UMockdevTestbed;
struct _GObject;

// Identity of an emulated USB serial adapter, as QSerialPortInfo reports it.
struct SerialAdapterDesc {
    quint16 vid = 0x0403;
    quint16 pid = 0x6001;
    QString manufacturer = QStringLiteral("FTDI");
    QString product = QStringLiteral("FT232R USB UART");
    QString serial = QStringLiteral("A50285BI");
};

// A USB serial adapter of the Testbed: a ttyUSBn node under a usb-serial parent, listed by
// QSerialPortInfo and opened by QSerialPort like a real one. The node is a pty whose other
// end the test holds: what the program writes is read here, what is written here arrives at
// the program. Modem-control ioctls are answered, every other one runs on the real pty.
// Owned by the Testbed; use it from the test's thread.
class EmulatedSerialAdapter {
public:
    EmulatedSerialAdapter(const SerialAdapterDesc &desc, int usbNumber, int ttyNumber);
    ~EmulatedSerialAdapter();
    EmulatedSerialAdapter(const EmulatedSerialAdapter &) = delete;
    EmulatedSerialAdapter &operator=(const EmulatedSerialAdapter &) = delete;

    const SerialAdapterDesc &desc() const { return m_desc; }
    // "ttyUSB0": the name QSerialPortInfo lists and UARTCommunicator::open() takes.
    QString portName() const;
    QString node() const;
    QString sysfsDescription() const;

    // Sends bytes to the program; true when all were accepted.
    bool write(const QByteArray &bytes);
    // Whatever the program has written so far (non-blocking).
    QByteArray readAvailable();

    int connections() const { return m_connections.load(); }

private:
    friend class Testbed;
    bool attach(_UMockdevTestbed *testbed);
    bool prepareNodes(_UMockdevTestbed *testbed);
    void detach(_UMockdevTestbed *testbed);
    static int onIoctl(_UMockdevIoctlBase *, _UMockdevIoctlClient *client, void *self);
    static void onConnected(_UMockdevIoctlBase *, _UMockdevIoctlClient *client, void *self);
    static void onClientFinalized(void *self, _GObject *client);

    SerialAdapterDesc m_desc;
    int m_usbNumber;
    int m_ttyNumber;
    _UMockdevIoctlBase *m_handler = nullptr;
    int m_master = -1;
    std::atomic<int> m_connections{0};
};
