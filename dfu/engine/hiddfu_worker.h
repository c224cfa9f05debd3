#pragma once

#include "dfupacing.h"
#include "dfuprotocol.h"
#include "hidproxy.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QVariant>
#include <QWaitCondition>

#include <atomic>
#include <optional>

class QEventLoop;
class QFile;

// Event codes of hiddfu_worker::error and hiddfu_runner::error.
enum DfuEvent {
    // The operation completed; param is invalid, or a text for the storage erase.
    DFU_EVT_DONE = 0,
    // The device reported a non-zero status while erasing.
    DFU_EVT_ERASE_FAILED = 1,
    // A transfer or status query failed, or the runner refused the request; param names the
    // failed step ("erase", "set address", "get status", ...).
    DFU_EVT_COMM_ERROR = 2,
    // Reading the package failed; param is the file's error string.
    DFU_EVT_FILE_ERROR = 3,
    // The device reported a non-zero status while writing; param says where and why.
    DFU_EVT_FLASH_ERROR = 4,
    // A log line; the operation goes on.
    DFU_EVT_MESSAGE = 5,
};

// Progress value for one more polling round of an erase (the page prints a dot for it).
constexpr int DFU_PROGRESS_POLL = -1;

// One device operation at a time, run synchronously in the runner's worker thread.
//
// Lives in the worker thread. startFlash() and startEraseStorage() queue an operation there;
// each operation emits any number of progress() and error() events and exactly one
// finished(). The device is driven synchronously, with every status wait bounded by a limit
// (erase, one data unit) taken from the settings when the operation starts.
//
// Stopping never relies on the thread's event loop: requestStop() sets a flag that the
// operation checks before every pause and every device call, and wakes a pause (or an RS485
// reply wait) in progress. A device call already under way runs to its own timeout, at most
// LongestDeviceCallMs; after it the operation makes no further call.
class hiddfu_worker : public QObject {
    Q_OBJECT

public:
    // The longest a single device call can block the worker: a bulk transfer and its
    // zero-length packet, each with its own timeout (a HID report call is bounded by the
    // kernel's 5 s control timeout, an RS485 reply wait is woken by requestStop()).
    static constexpr int BulkTimeoutMs = 5000;
    static constexpr int LongestDeviceCallMs = 2 * BulkTimeoutMs;
    // Overall limits of one status wait, and the settings keys (in seconds) that override them.
    static constexpr int EraseTimeoutMs = 120000;
    static constexpr int UnitTimeoutMs = 10000;
    static const char *const EraseTimeoutKey;
    static const char *const UnitTimeoutKey;

    using Pacing = DfuPacing;
    // The settings key ("fixed" or "adaptive"; anything else is fixed).
    static const char *const PacingKey;
    // Thread-safe. Makes every operation of this process use `pacing`, whatever the settings
    // say (a command line's --pacing); empty: the settings again.
    static void overridePacing(std::optional<Pacing> pacing);

    explicit hiddfu_worker(QObject *parent = nullptr);

    // Thread-safe. Queue "flash" (the body of the open package `file`, positioned at the body,
    // through `handle`) or the storage erase into the worker's thread. False when nothing
    // could be queued. A stop requested before is forgotten.
    bool startFlash(void *handle, QFile *file);
    bool startEraseStorage(void *handle);
    // Thread-safe. Asks the queued or running operation to stop: it makes no device call after
    // the one in progress (if any) has returned, and a pause in progress ends at once.
    void requestStop();
    // Thread-safe. Waits up to `ms` (negative: without limit) until no operation is queued or
    // running; true when none is.
    bool waitIdle(int ms);

signals:
    // -1: one erase polling round; 0..100: percentage of the body written.
    void progress(int val);
    // An event of DfuEvent with its parameter.
    void error(int code, QVariant param);
    // The operation ended; emitted once per operation.
    void finished(bool status);

protected:
    // The operations, run in the worker thread.
    virtual void flash(void *handle, QFile *iofile) = 0;
    virtual void eeprom_erase(void *handle) = 0;
    // Called in the worker thread when a stop was requested: ends a wait of the transport that
    // requestStop() cannot reach otherwise.
    virtual void interruptTransport() {}

    bool stopRequested() const { return m_stop.load(); }
    // Waits `ms` milliseconds, or until a stop is requested (at once when one was). Never
    // returns early otherwise, even in a thread whose event loop was told to quit.
    void pause(int ms);

    // How a status wait ended.
    enum class Wait {
        // The busy bit cleared with status 0.
        Cleared,
        // A stop was requested.
        Aborted,
        // A status query failed.
        QueryFailed,
        // The device reported a non-zero status (busy or not); it is in the record.
        DeviceFailed,
        // The device was still busy when the wait's limit had passed.
        TimedOut,
    };

    // Limits and pacing of the current operation (from the settings, read when it started).
    int eraseLimitMs() const { return m_eraseLimitMs; }
    bool adaptive() const { return m_pacing == Pacing::Adaptive; }
    int unitLimitMs() const { return m_unitLimitMs; }
    // Parameter of the DFU_EVT_COMM_ERROR for a status wait that outlasted `limitMs`.
    static QString busyText(int limitMs, bool erasing);

    // Reads the status record unless a stop was requested.
    template <class Transport>
    bool query(Transport *transport, DfuDeviceInfo &info)
    {
        return !stopRequested() && queryDeviceInfo(transport, info);
    }

    // Polls the status every `pauseMs` until `flag` clears, for at most `limitMs`. `tick` emits
    // a progress(-1) per round (erase waits). A stop request ends the wait before the next
    // pause or query, and also when it arrived during a query. In adaptive pacing the first
    // poll comes after `settleMs`, the next ones after 1, 2, 4 ... ms up to `pauseMs`.
    template <class Transport>
    Wait waitUntilClear(Transport *transport, quint8 flag, int pauseMs, bool tick, int limitMs,
                        DfuDeviceInfo &info, int settleMs = 0)
    {
        return pollStatus(transport, flag, pauseMs, tick, limitMs, info, adaptive() ? settleMs : pauseMs,
                          [](const DfuDeviceInfo &, qint64) { return Wait::Cleared; });
    }

    // Waits until the device has taken the unit of `size` bytes just sent for `address`,
    // within the unit limit. Fixed pacing: the fixed pause, then not busy. Adaptive pacing:
    // not busy with the write offset at address + size; not busy with the offset still at
    // address means not yet taken. A device whose offset has not moved when the fixed pause
    // is over for the operation's first unit does not report it: that unit and the rest of
    // the operation go by the fixed rule (logged once). Any other offset is a wrong write
    // address (DeviceFailed with status 0).
    template <class Transport>
    Wait waitForUnit(Transport *transport, int pauseMs, quint32 address, int size, DfuDeviceInfo &info)
    {
        if (!adaptive() || m_receipt == Receipt::Absent)
            return pollStatus(transport, DFU_FLAG_WRITING, pauseMs, false, unitLimitMs(), info, pauseMs,
                              [](const DfuDeviceInfo &, qint64) { return Wait::Cleared; });
        m_unitAddress = address;
        m_unitEnd = address + quint32(size);
        return pollStatus(transport, DFU_FLAG_WRITING, pauseMs, false, unitLimitMs(), info, 0,
                          [this, pauseMs](const DfuDeviceInfo &idle, qint64 elapsedMs) {
                              return receiptOf(idle, elapsedMs, pauseMs);
                          });
    }

    // Parameter of the DFU_EVT_FLASH_ERROR for a unit wait that ended in DeviceFailed after
    // `written` bytes: the device's status, or the wrong write address it reported; in adaptive
    // pacing with the advice to flash with the fixed one.
    QString unitFailedText(qint64 written, qint64 length, const DfuDeviceInfo &info) const;
    // Parameter of the DFU_EVT_COMM_ERROR for a unit wait that outlasted the unit limit; in
    // adaptive pacing with the same advice.
    QString unitTimeoutText() const;
    // Percentage of the body written, as the progress bar shows it.
    static int percent(qint64 written, qint64 length)
    {
        return length == 0 ? 100 : qRound(written * 100.0 / length);
    }
    // Parameter of a DFU_EVT_FLASH_ERROR: the progress before the failing unit and the status.
    static QString flashErrorText(qint64 written, qint64 length, quint8 status)
    {
        return QStringLiteral("flashing at %1. internal error %2")
            .arg(percent(written, length))
            .arg(statusText(status));
    }
    // Reads up to `unit` bytes into `buffer` and zeroes the rest of the unit, so that a short
    // last unit never carries bytes of the unit before it. -1 on a read error.
    static qint64 readUnit(QFile *file, char *buffer, int unit);
    // The body length of `file` from its position; -1 when it exceeds what a 32-bit erase
    // length and device address can express.
    static qint64 bodyLength(QFile *file);

private slots:
    void runFlash(void *handle, QFile *file);
    void runEraseStorage(void *handle);

private:
    bool dispatch(const char *slot, QGenericArgument a, QGenericArgument b = QGenericArgument());
    void operationEnded();
    // Runs in the worker thread after a stop request: ends a pause or transport wait.
    void wake();
    void readLimits();
    // `text`, in adaptive pacing followed by the advice to flash with the fixed pacing.
    QString withPacingAdvice(const QString &text) const;

    // Whether the device's write offset serves as the receipt of a unit (adaptive pacing).
    enum class Receipt { Unknown, Advancing, Absent };
    // Judges a "not busy" record after a unit: Cleared when taken, TimedOut to poll on,
    // DeviceFailed for a wrong write address.
    Wait receiptOf(const DfuDeviceInfo &info, qint64 elapsedMs, int pauseMs);

    // The loop of every status wait: the first query after `firstMs`, then as the pacing
    // says; `idle` judges a record whose status is 0 and whose `flag` is clear (Cleared ends
    // the wait, TimedOut polls on, anything else ends it with that).
    template <class Transport, class Judge>
    Wait pollStatus(Transport *transport, quint8 flag, int pauseMs, bool tick, int limitMs, DfuDeviceInfo &info,
                    int firstMs, Judge idle)
    {
        QElapsedTimer clock;
        clock.start();
        const bool backOff = adaptive();
        int step = firstMs;
        for (;;) {
            if (step > 0)
                pause(step);
            if (stopRequested())
                return Wait::Aborted;
            if (tick)
                emit progress(DFU_PROGRESS_POLL);
            const bool answered = query(transport, info);
            if (stopRequested())
                return Wait::Aborted;
            if (!answered)
                return Wait::QueryFailed;
            if (info.status != DFU_STATUS_OK)
                return Wait::DeviceFailed;
            if (!(info.flags & flag)) {
                const Wait judged = idle(info, clock.elapsed());
                if (judged != Wait::TimedOut)
                    return judged;
            }
            if (clock.elapsed() >= limitMs)
                return Wait::TimedOut;
            step = backOff ? qBound(1, step * 2, pauseMs) : pauseMs;
        }
    }

    std::atomic<bool> m_stop{false};
    QMutex m_mutex;
    QWaitCondition m_idle;
    int m_pending = 0;
    // The pause in progress (worker thread only).
    QEventLoop *m_pauseLoop = nullptr;
    int m_eraseLimitMs = EraseTimeoutMs;
    int m_unitLimitMs = UnitTimeoutMs;
    Pacing m_pacing = Pacing::Fixed;
    Receipt m_receipt = Receipt::Unknown;
    // The unit being waited for in adaptive pacing, and a wrong offset the device reported.
    quint32 m_unitAddress = 0;
    quint32 m_unitEnd = 0;
    std::optional<quint32> m_wrongAddress;
};
