#pragma once

#include "dfuprotocol.h"
#include "hidproxy.h"

#include <QObject>
#include <QVariant>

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
// Lives in the worker thread; its slots are invoked there by queued invocations. Each
// operation emits any number of progress() and error() events and exactly one finished().
// The device is driven synchronously; every pause runs a local event loop (delay), which is
// how a queued abort() reaches a running operation.
class hiddfu_worker : public QObject {
    Q_OBJECT

public:
    explicit hiddfu_worker(QObject *parent = nullptr) : QObject(parent) {}

public slots:
    // Writes the body of the open package `iofile` (positioned at the body) through `handle`.
    virtual void flash(void *handle, QFile *iofile) = 0;
    // Erases the device's external storage through `handle`.
    virtual void eeprom_erase(void *handle) = 0;
    // Asks the running operation to stop at its next check.
    virtual void abort() { m_aborted = true; }

signals:
    // -1: one erase polling round; 0..100: percentage of the body written.
    void progress(int val);
    // An event of DfuEvent with its parameter.
    void error(int code, QVariant param);
    // The operation ended; emitted once per operation.
    void finished(bool status);

protected:
    // How a status wait ended.
    enum class Wait {
        // The busy bit cleared with status 0.
        Cleared,
        // The aborted flag was found set.
        Aborted,
        // A status query failed.
        QueryFailed,
        // The device reported a non-zero status (busy or not); it is in the record.
        DeviceFailed,
    };

    // Polls the status every `pauseMs` until `flag` clears. `tick` emits a progress(-1) per
    // round (erase waits). The aborted flag is checked around every pause and query, so an
    // abort ends the wait at the first check after it was delivered.
    template <class Transport>
    Wait waitUntilClear(Transport *transport, quint8 flag, int pauseMs, bool tick, DfuDeviceInfo &info)
    {
        for (;;) {
            if (m_aborted)
                return Wait::Aborted;
            delay(pauseMs);
            if (tick)
                emit progress(DFU_PROGRESS_POLL);
            if (m_aborted)
                return Wait::Aborted;
            if (!queryDeviceInfo(transport, info))
                return Wait::QueryFailed;
            // An RS485 query waits in an event loop too: an abort that arrived meanwhile
            // belongs to this wait, not to whatever the operation would do next.
            if (m_aborted)
                return Wait::Aborted;
            if (info.status != DFU_STATUS_OK)
                return Wait::DeviceFailed;
            if (!(info.flags & flag))
                return Wait::Cleared;
        }
    }

    // Percentage of the body written, as the progress bar shows it.
    static int percent(quint32 written, quint32 length)
    {
        return length == 0 ? 100 : qRound(written * 100.0 / length);
    }
    // Parameter of a DFU_EVT_FLASH_ERROR: the progress before the failing unit and the status.
    static QString flashErrorText(quint32 written, quint32 length, quint8 status)
    {
        return QStringLiteral("flashing at %1. internal error %2")
            .arg(percent(written, length))
            .arg(statusText(status));
    }
    // Reads up to `unit` bytes into `buffer` and zeroes the rest of the unit, so that a short
    // last unit never carries bytes of the unit before it. -1 on a read error.
    static qint64 readUnit(QFile *file, char *buffer, int unit);

    bool m_aborted = false;
};
