#pragma once

#include "simdeviceconfig.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// A strict model of our DFU bootloader, shared by every adapter (the HIDProxy subclass, the
// emulated USB device, the RS485 responder) so that all paths are checked against the same
// device.
//
// The device holds an application area of `space` bytes in pages, a write address that
// advances with every data unit, busy flags that stay set for a configured number of status
// polls, the status of its last operation and the storage erase. Whatever the program sends
// that a real bootloader would reject or silently mangle (a unit while busy, a write to an
// area not erased, stale bytes behind the image, a malformed command) is recorded as a
// violation; a test that expects a clean run checks violations() is empty.
//
// Thread-safe: adapters call it from the program's worker thread or from umockdev's handler
// thread while the test reads it from the main thread.
class SimBootloader {
public:
    using Config = SimDeviceConfig;

    // One entry of the timeline: what arrived and when, in microseconds since the model was
    // made.
    struct Stamp {
        qint64 us;
        QString what;
    };

    explicit SimBootloader(const Config &config = Config());

    Config config() const;

    // --- USB -------------------------------------------------------------------------------
    // One output report as written: the report-ID byte, then the payload (63 bytes for our
    // reports). False when the device is gone.
    bool outputReport(const QByteArray &report);
    // Feature (or, asInput, input) report `id`: the payload bytes the device answers, or
    // false when it refuses the read.
    bool readReport(quint8 id, bool asInput, QByteArray &payload);
    // One bulk OUT transfer on interface 1 (an empty one is a zero-length packet). False when
    // the transfer fails.
    bool bulkOut(const QByteArray &data);

    // --- RS485 -----------------------------------------------------------------------------
    // One message addressed to this device. Returns true and sets `reply` when the device
    // answers (status, version, discovery).
    bool message(const QByteArray &payload, QByteArray &reply);
    // The address the device listens to on the bus, and its name in discovery replies.
    void setBusAddress(quint8 address);
    quint8 busAddress() const;
    void setBusName(const QByteArray &name);

    // --- Inspection ------------------------------------------------------------------------
    // The first `length` bytes of the application area.
    QByteArray image(int length) const;
    // Bytes of the application area that a data unit wrote (not just erased).
    int writtenBytes() const;
    // One past the last byte a data unit wrote (0: none): the length of the image flashed.
    int writtenExtent() const;
    // The status code of the device's last operation (0: success).
    quint8 lastStatus() const;
    // Everything the program did that the device would not accept as given.
    QStringList violations() const;
    // The commands and units in the order they arrived, e.g. "erase 1000", "address 56",
    // "data 56@56", "bulk 512@512", "storage-erase", "launch".
    QStringList transcript() const;
    // The transcript's entries and every status request ("status", or "status unanswered" for
    // one the device ignored), in arrival order, each with the time it arrived.
    QList<Stamp> timeline() const;
    // Status reads answered so far.
    int statusReads() const;
    // The length of the last erase (-1: none; an RS485 erase, which has no length, records the
    // whole space).
    qint64 eraseLength() const;
    int dataUnits() const;
    bool vanished() const;

private:
    void violation(const QString &what);
    // Adds `what` to the timeline and, unless it is a status request, to the transcript.
    void record(const QString &what, bool status = false);
    void command(quint8 code, quint32 param, bool hasParam, bool rs485);
    void writeUnit(const char *data, int size, int unitSize, const char *kind);
    bool busyLocked() const;
    QByteArray statusRecord();

    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }
    // Starts a busy spell of `flag` after a unit or an erase: `polls` status reads, or `timeUs`
    // when that is not negative.
    void startBusy(quint8 flag, int polls, int timeUs);

    mutable QMutex m_mutex;
    // Timed busy: busy until m_busyUntilUs, the flag shown from m_flagFromUs.
    qint64 m_busyUntilUs = -1;
    qint64 m_flagFromUs = -1;
    // The write offset the status reports, and the one it reports from m_offsetAtUs on.
    quint32 m_reportedOffset = 0;
    quint32 m_nextOffset = 0;
    qint64 m_offsetAtUs = -1;
    Config m_config;
    QByteArray m_area;
    QByteArray m_erased; // 1 per byte that is erased and not written since
    QByteArray m_written;
    quint8 m_flags = 0;
    quint8 m_status = 0;
    int m_busyPolls = 0;
    quint8 m_busyFlag = 0;
    quint8 m_pendingStatus = 0;
    quint32 m_address = 0;
    qint64 m_eraseLength = -1;
    bool m_erasedOnce = false;
    int m_units = 0;
    int m_bulkTransfers = 0;
    int m_statusReads = 0;
    bool m_vanished = false;
    quint8 m_busAddress = 1;
    QByteArray m_busName = "KX-RS485";
    QStringList m_violations;
    QStringList m_transcript;
    QList<Stamp> m_timeline;
    QElapsedTimer m_clock;
    qint64 m_eraseAtUs = -1;
};
