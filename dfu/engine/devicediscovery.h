#pragma once

#include "hidnodes.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class HIDProxy;
class UARTCommunicator;

// A USB HID device that qualifies by its manufacturer and product strings, as discovery sees it.
struct UsbCandidate {
    // "vvvv:pppp:serial", the name HIDProxy::setDevice takes.
    QString name;
    // The HID device node (such as /dev/hidraw0).
    QString path;
    quint16 vid = 0;
    quint16 pid = 0;
    QString manufacturer;
    QString product;
    // Empty when the device has none.
    QString serial;
    // Whether the node could be opened, and if not, why (the system's text in accessError).
    HidNodes::Access access = HidNodes::ACCESS_FAILED;
    QString accessError;
    // The device also has the vendor interface with bulk endpoints (the fast path); only known
    // for a device that could be opened.
    bool hasBulkInterface = false;
};

// A device on an RS485 bus that answered a discovery request.
struct BusDevice {
    quint8 address = 0;
    // The reply's payload read as Latin-1 up to the first NUL byte.
    QString name;
    // The whole payload, as it came.
    QByteArray reply;
};
Q_DECLARE_METATYPE(BusDevice)

// Finding DFU devices, without a window: USB devices by their manufacturer ("Tavrin") and
// product strings, RS485 devices by an addressed query or a bus scan. The DFU page searches
// through it, and so can a command-line tool.
//
// Threads: an object lives in the thread that created it and is used there, on a transport
// owned by the same thread. query() and scan() block the caller while they wait for replies,
// running a local event loop (so the caller's timers, queued calls and a Cancel button keep
// working), and return when their reply window is over: every wait has an end fixed when the
// request leaves, whatever traffic the line carries meanwhile. They need an event dispatcher
// (a QCoreApplication is enough). The static USB functions do not wait and use no loop.
//
// Cancelling: cancel() may be called from any thread (directly, or queued); a query or scan
// that runs returns within a few milliseconds with OUTCOME_CANCELLED and the replies collected
// so far. A cancel reaches only the operation that runs at that moment; one made while none
// runs is forgotten when the next one starts.
class DeviceDiscovery : public QObject {
    Q_OBJECT

public:
    enum Outcome {
        OUTCOME_DONE,      // the reply window is over (or the addressed device answered)
        OUTCOME_CANCELLED, // cancel() ended it early
        OUTCOME_NOT_SENT,  // the request could not be sent (port closed, write failed)
    };
    Q_ENUM(Outcome)

    struct BusResult {
        // In order of arrival; a query holds at most one.
        QList<BusDevice> devices;
        Outcome outcome = OUTCOME_DONE;
    };

    // Bytes of a bus-scan reply; replies of any other length do not count in a scan.
    static constexpr int ScanReplySize = 24;
    // What a serial wait grants beyond the reply window (slow adapters, a busy machine).
    static constexpr int ReplyGraceMs = 500;

    explicit DeviceDiscovery(QObject *parent = nullptr);

    // The manufacturer string every DFU device reports.
    static QString manufacturer();

    // USB through any HID proxy: the names of the devices whose product string is one of
    // `products` (searched in that order; a device may appear more than once).
    static QStringList usbDeviceNames(HIDProxy &proxy, const QStringList &products);
    // Opens `name` on the proxy. On failure, tells why from the device's node: ACCESS_GONE when
    // the system lists no node for that name (or the proxy is not a desktop one).
    static HidNodes::Access openUsbDevice(HIDProxy &proxy, const QString &name, QString *reason = nullptr);
    // The open device has the vendor bulk interface the fast flash path uses.
    static bool hasBulkInterface(HIDProxy &proxy);
    // Every qualifying device the system lists, with its node, strings and access; a device that
    // opens is opened briefly (through a desktop proxy) to see its interfaces.
    static QList<UsbCandidate> usbCandidates(const QStringList &products);

    // Reply window of one addressed request: the time 5 000 000 bits take at `baud`, in ms,
    // rounded half up (43 ms at 115200 Bd). A scan waits 256 windows.
    static int replyWindow(uint baud);
    static int scanWindow(uint baud);

    // Opens `port` with the stored line settings and runs it at `baud` in both directions.
    // An open port is only set to `baud`. On failure `reason` gets the system's reason (or
    // says that the port is not listed) and the port stays closed.
    static bool openPort(UARTCommunicator &comm, const QString &port, uint baud, QString *reason = nullptr);

    // Sends the discovery request to `address` (0..254) and waits one reply window (plus the
    // grace) for that device's answer; answers from other addresses are ignored.
    BusResult query(UARTCommunicator &comm, quint8 address, uint baud);
    // Broadcasts the discovery request and collects every 24-byte reply until the scan window
    // (plus the grace) is over, in order of arrival, one per address; deviceFound() announces
    // each.
    BusResult scan(UARTCommunicator &comm, uint baud);

public slots:
    // Ends a running query or scan at once (see the class comment). Thread-safe.
    void cancel();

signals:
    // A device answered the running query or scan; emitted in the discovery's thread.
    void deviceFound(const BusDevice &device);
    // Internal: wakes the waiting loop from whichever thread cancel() ran in.
    void cancelRequested(QPrivateSignal);

private:
    enum class Mode { Query, Scan };
    BusResult collect(UARTCommunicator &comm, quint8 address, int windowMs, Mode mode);

    std::atomic<bool> m_cancelled{false};
};
