#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Class triple of a USB device or interface descriptor; all zero means "not available".
struct USBClass {
    quint8 classCode = 0;
    quint8 subClass = 0;
    quint8 protocol = 0;

    bool isNull() const { return classCode == 0 && subClass == 0 && protocol == 0; }
    bool operator==(const USBClass &o) const
    {
        return classCode == o.classCode && subClass == o.subClass && protocol == o.protocol;
    }
    bool operator!=(const USBClass &o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(USBClass)

// Waits `ms` milliseconds in a local event loop, so that queued calls (an abort, a timer)
// still reach the calling thread meanwhile. delay(0) returns after one pass of the loop.
void delay(int ms);

// One USB HID device in DFU mode, reached by its device name
// "vvvv:pppp:serial" (vendor and product id as four lower-case hex digits).
//
// The base owns the 64-byte report buffers, the report-ID convention, the request queue with
// reply supervision and input polling; everything that touches the platform is abstract
// (HIDProxyDesktop implements it).
//
// Report-ID argument of the report operations:
//   0 or more  its low byte is the report ID;
//   -1         use the `reportID` property when it is 0 or more, else output reports carry no
//              ID byte and feature reports use ID 0;
//   -2         output reports (and request) carry no ID byte, the data is written from byte 0;
//              for feature reports -2 acts like -1.
// Output reports always have full size: `reportSize` payload bytes plus the ID byte when one
// is sent.
//
// Threads: created and opened in the GUI thread. The DFU workers call the report and bulk
// operations synchronously from their worker thread while the page keeps its controls
// disabled; the timers (reply supervision, polling) and waitInput's loop run in the thread
// that owns or calls the object. No locks: one thread at a time uses the proxy.
class HIDProxy : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString device READ device WRITE setDevice NOTIFY deviceChanged)
    Q_PROPERTY(int reportID READ reportID WRITE setReportID)
    Q_PROPERTY(int reportSize READ reportSize WRITE setReportSize)
    Q_PROPERTY(int replyTimeout READ replyTimeout WRITE setReplyTimeout)
    Q_PROPERTY(int pollInterval READ pollInterval WRITE setPollInterval)
    Q_PROPERTY(int quirks READ quirks WRITE setQuirks)

public:
    enum Quirk {
        QUIRK_NONE = 0,
        // getFeature reads an input report (GET_INPUT_REPORT) instead of a feature report:
        // some bootloaders answer their status only that way.
        QUIRK_INPUT_VS_FEATURE = 1,
    };
    Q_ENUM(Quirk)

    // Size of the report buffers, ID byte included.
    static constexpr int BufferSize = 64;
    // Largest payload of one report (the buffers keep one byte for the report ID).
    static constexpr int MaxPayload = BufferSize - 1;

    explicit HIDProxy(QObject *parent = nullptr);
    ~HIDProxy() override;

    // Names of attached HID devices with that VID and PID (-1: any) whose product string
    // matches the regular expression `product` (whole string, case-sensitive; empty: any).
    virtual QStringList devices(int vid, int pid, const QString &product) = 0;
    // Names of attached HID devices whose manufacturer and product strings match the patterns.
    virtual QStringList devices(const QString &manufacturer, const QString &product) = 0;
    // Name of the open device as it reports itself now; empty when closed.
    virtual QString device() = 0;
    // Closes an open device, then opens the named one (non-blocking reads, polling when
    // pollInterval is set, deviceChanged(name)). False and closed for an empty, malformed or
    // unopenable name.
    virtual bool setDevice(const QString &name) = 0;
    // USB view of the open device (configuration 0, first alternate setting of each
    // interface); zeros when closed, unreachable or the index is out of range.
    virtual USBClass deviceClass() = 0;
    virtual int interfaceCount() = 0;
    virtual USBClass interfaceClass(int interface) = 0;
    virtual int endpointCount(int interface) = 0;
    // Why the USB view of the open device is empty although the HID device is open, as a
    // translated phrase for the log (the DFU worker says it when it falls back to reports);
    // empty when nothing is known against it.
    virtual QString usbUnavailableReason() { return QString(); }
    virtual bool isOpen() = 0;
    virtual bool isSupported() = 0;
    // Stops supervision and polling, empties the queue, releases the device; emits
    // deviceChanged("") when a device was open. Harmless when closed.
    virtual void close() = 0;
    // Quirks of the open device; every device opened starts without any.
    virtual int quirks() = 0;
    virtual void setQuirks(int quirks) = 0;

    // Writes one full-size output report carrying up to reportSize bytes of `data`; starts the
    // reply timer when replyTimeout is set.
    virtual bool send(const QByteArray &data, int reportId = -1);
    virtual bool send(const char *data, int length, int reportId = -1);
    // Sends a feature report of the data (at most 63 bytes) behind its report-ID byte.
    virtual bool sendFeature(const QByteArray &data, int reportId = -1);
    // Reads a feature report (an input report under QUIRK_INPUT_VS_FEATURE) of `length` + 1
    // bytes (the ID byte first, at most 63 payload bytes); `data` gets the payload read.
    virtual bool getFeature(int length, QByteArray &data, int reportId = -1) = 0;
    // Waits up to `timeout` ms for an input report; returns its payload length (take it with
    // inputData), or -1 on timeout or read error. A read error closes the device.
    virtual int waitInput(int timeout);
    // A view (no copy) of the last input report's payload, valid until the next read.
    virtual QByteArray inputData(int length);
    // Bulk transfers on the first bulk endpoint of the given direction of `interface`.
    virtual bool bulkWrite(int interface, const QByteArray &data, int timeout) = 0;
    virtual QByteArray bulkRead(int interface, int length, int timeout, bool *ok = nullptr) = 0;
    // Sends at once when nothing is in flight; otherwise queues the report, which leaves as
    // soon as the reply to the previous one was accepted. At most one request is in flight.
    virtual void request(const QByteArray &data, int reportId = -1);

    int reportID() const { return m_reportID; }
    int reportSize() const { return m_reportSize; }
    int replyTimeout() const { return m_replyTimer.interval(); }
    int pollInterval() const { return m_pollInterval; }
    void setReportID(int id) { m_reportID = id; }
    // Kept within 0..63 so that a report never overflows the 64-byte buffers.
    void setReportSize(int size);
    void setReplyTimeout(int ms) { m_replyTimer.setInterval(ms); }
    void setPollInterval(int ms);

signals:
    // An input report was accepted. `data` is a view of the input buffer starting with the
    // first byte read (the report ID with numbered reports); copy it to keep it.
    void processInRequest(QByteArray data);
    // A device was opened (its name) or closed (empty name).
    void deviceChanged(QString name);
    // The device was lost: a read failed, or no reply came within replyTimeout.
    void disconnected();

protected:
    // One non-blocking read of up to reportSize + 1 bytes into the input buffer: the count
    // read, 0 when no report waits, -1 on error.
    virtual int readReport() = 0;
    // Writes the first `length` bytes of the output buffer as one output report.
    virtual bool writeReport(int length) = 0;
    // Sends a complete feature report whose byte 0 is the report ID; true when exactly
    // `length` bytes went out.
    virtual bool sendFeature(const char *data, int length) = 0;

protected slots:
    // Reply timeout: the device is considered lost.
    virtual void nack();

protected:
    // Handles the result of readReport(): accepts, filters or fails, then lets the next
    // queued request leave when no reply is pending.
    virtual void processInput(int length);

    void timerEvent(QTimerEvent *event) override;

    // Report ID byte for feature reports: the argument, else reportID, else 0.
    quint8 featureReportId(int reportId) const;
    bool replyPending() const { return m_replyTimer.isActive(); }
    // Stops reply supervision, drops queued requests and stops polling: the part of close()
    // that is common to every implementation.
    void resetTraffic();
    // Starts the poll timer when pollInterval is set (after a successful open).
    void startPolling();

    char m_input[BufferSize];
    char m_output[BufferSize];

private:
    void stopPolling();

    // A queued request remembers the report ID it was made with, so that it leaves as the
    // same full-size report an immediate send would have written.
    struct QueuedReport {
        QByteArray data;
        int reportId;
    };

    int m_reportID = -1;
    int m_reportSize = MaxPayload;
    QTimer m_replyTimer;
    int m_pollInterval = 0;
    int m_pollTimerId = -1;
    QList<QueuedReport> m_queue;
};
