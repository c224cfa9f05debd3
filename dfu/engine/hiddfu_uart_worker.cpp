/*
 * Runs a flash or storage erase of one RS485 device over the communicator it is handed, from the
 * worker thread. flash and eeprom_erase check their arguments, store the communicator in m_comm so
 * that a stop can cancel its wait, run runFlash or runErase, and pass the returned End to
 * endOperation. endOperation alone emits the final events and returns the communicator to the main
 * thread. The run methods send messages through sendCommand and poll the status through the base
 * class's wait helpers; each failure becomes a returned End rather than an early emit, so every
 * path ends through the same hand-back.
 */
#include "hiddfu_uart_worker.h"

#include "uartcommunicator.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QtEndian>

namespace {
// The pause after an erase command before the first status poll; the next two are the poll
// intervals while erasing and after each data message.
constexpr int EraseSettleMs = 500;
constexpr int ErasePauseMs = 100;
constexpr int WritePauseMs = 50;
// An End with this code makes endOperation emit only finished(false), with no error event before
// it.
constexpr int NoEvent = -1;

// Two bytes: the command channel byte, then the command code.
QByteArray command(quint8 code)
{
    QByteArray msg(2, char(DFU_REPORT_COMMAND));
    msg[1] = char(code);
    return msg;
}

// The only RS485 command with a parameter: offset 248 gives 01 01 F8 00 00 00.
QByteArray setAddress(quint32 offset)
{
    QByteArray msg = command(DFU_CMD_SET_ADDRESS);
    msg.resize(6);
    qToLittleEndian<quint32>(offset, msg.data() + 2);
    return msg;
}
} // namespace

hiddfu_uart_worker::hiddfu_uart_worker(QObject *parent) : hiddfu_worker(parent) {}

// The stop check comes before each send, so no message reaches the device once a stop has been
// requested.
bool hiddfu_uart_worker::sendCommand(UARTCommunicator *comm, const QByteArray &payload)
{
    return !stopRequested() && comm->sendto(comm->target(), payload);
}

// Between operations m_comm is null and this does nothing.
void hiddfu_uart_worker::interruptTransport()
{
    if (m_comm)
        m_comm->cancelWait();
}

void hiddfu_uart_worker::endOperation(UARTCommunicator *comm, const End &end)
{
    // m_comm is cleared first so a later stop no longer reaches this communicator. The move
    // happens only while the communicator still lives in this thread, because a QObject can only
    // be pushed away from its current thread.
    m_comm = nullptr;
    if (comm && comm->thread() == QThread::currentThread())
        comm->moveToThread(QCoreApplication::instance()->thread());
    if (end.ok) {
        emit finished(true);
        emit error(DFU_EVT_DONE, end.param);
        return;
    }
    if (end.code != NoEvent)
        emit error(end.code, end.param);
    emit finished(false);
}

void hiddfu_uart_worker::flash(void *vhandle, QFile *iofile)
{
    auto *comm = static_cast<UARTCommunicator *>(vhandle);
    if (!comm)
        return endOperation(comm, {false, DFU_EVT_COMM_ERROR, QStringLiteral("erase")});
    if (!iofile)
        return endOperation(comm, {false, DFU_EVT_FILE_ERROR, QStringLiteral("no package file")});
    // Set only after the checks, so interruptTransport can cancel waits for the whole run.
    m_comm = comm;
    endOperation(comm, runFlash(comm, iofile));
}

hiddfu_uart_worker::End hiddfu_uart_worker::runFlash(UARTCommunicator *comm, QFile *file)
{
    const auto commError = [](const char *step) -> End {
        return {false, DFU_EVT_COMM_ERROR, QString::fromLatin1(step)};
    };
    // The caller leaves the file at the body; every device offset counts from this position.
    const qint64 start = file->pos();
    const qint64 length = bodyLength(file);
    if (length < 0)
        return {false, DFU_EVT_FILE_ERROR, QStringLiteral("package body too large")};

    if (!sendCommand(comm, command(DFU_CMD_ERASE)))
        return commError("erase");
    emit error(DFU_EVT_MESSAGE, QStringLiteral("Erasing..."));
    pause(EraseSettleMs);

    DfuDeviceInfo info;
    // An abort during the erase wait is reported as a failed status query, not silently.
    switch (waitUntilClear(comm, DFU_FLAG_ERASING, ErasePauseMs, true, eraseLimitMs(), info)) {
    case Wait::Aborted:
    case Wait::QueryFailed:
        return commError("get status");
    case Wait::TimedOut:
        return {false, DFU_EVT_COMM_ERROR, busyText(eraseLimitMs(), true)};
    case Wait::DeviceFailed:
        return {false, DFU_EVT_ERASE_FAILED, QVariant()};
    case Wait::Cleared:
        break;
    }

    emit error(DFU_EVT_MESSAGE, QStringLiteral("flashing"));
    emit progress(0);

    // 0x02, then the image bytes of one unit.
    char message[1 + DFU_UART_UNIT];
    // The channel byte is written once. Each read fills the bytes after it, and only 1 + n bytes
    // are sent, so a short last unit is not padded.
    message[0] = char(DFU_REPORT_DATA);
    qint64 written = 0;
    // Returns ok with NoEvent to mean go on. written is captured by reference, so a failure
    // reports the bytes confirmed before this unit.
    const auto writeWait = [&](quint32 address, qint64 n) -> End {
        switch (waitForUnit(comm, WritePauseMs, address, int(n), info)) {
        case Wait::Aborted:
        case Wait::QueryFailed:
            return commError("get status");
        case Wait::TimedOut:
            return {false, DFU_EVT_COMM_ERROR, unitTimeoutText()};
        case Wait::DeviceFailed:
            return {false, DFU_EVT_FLASH_ERROR, unitFailedText(written, length, info)};
        case Wait::Cleared:
            break;
        }
        return {true, NoEvent, QVariant()};
    };
    // The device echoes its write address: a mismatch means it did not take the command.
    const auto moveTo = [&](quint32 offset) -> End {
        if (!sendCommand(comm, setAddress(offset)))
            return commError(stopRequested() ? "get status" : "set address");
        // Under a stop, each failure here is reported as "get status", the same text an abort
        // gives elsewhere.
        if (!query(comm, info) || info.address != offset)
            return commError(stopRequested() ? "get status" : "get status / set address");
        if (!file->seek(start + offset))
            return {false, DFU_EVT_FILE_ERROR, file->errorString()};
        return {true, NoEvent, QVariant()};
    };

    // The first unit is written last. A 600-byte body goes out as 248 bytes at 248, 104 at 496,
    // then 248 at 0.
    if (length > DFU_UART_UNIT) {
        const End moved = moveTo(DFU_UART_UNIT);
        if (!moved.ok)
            return moved;
        while (!file->atEnd()) {
            if (stopRequested())
                return commError("get status");
            const qint64 n = file->read(message + 1, DFU_UART_UNIT);
            if (n < 0)
                return {false, DFU_EVT_FILE_ERROR, file->errorString()};
            if (n == 0)
                break;
            if (!sendCommand(comm, QByteArray(message, int(1 + n))))
                return commError("data bulk transfer");
            const End waited = writeWait(quint32(DFU_UART_UNIT + written), n);
            if (!waited.ok)
                return waited;
            written += n;
            emit progress(percent(written, length));
        }
    }

    const End moved = moveTo(0);
    if (!moved.ok)
        return moved;
    // After the seek to the body start, a read of at most 248 bytes takes exactly the first unit.
    const qint64 n = file->read(message + 1, DFU_UART_UNIT);
    if (n < 0)
        return {false, DFU_EVT_FILE_ERROR, file->errorString()};
    if (!sendCommand(comm, QByteArray(message, int(1 + n))))
        return commError("data bulk transfer");
    const End waited = writeWait(0, n);
    if (!waited.ok)
        return waited;
    emit progress(100);
    return {true, DFU_EVT_DONE, QVariant()};
}

void hiddfu_uart_worker::eeprom_erase(void *handle)
{
    auto *comm = static_cast<UARTCommunicator *>(handle);
    if (!comm)
        return endOperation(comm, {false, DFU_EVT_COMM_ERROR, QStringLiteral("eeprom_erase")});
    m_comm = comm;
    endOperation(comm, runErase(comm));
}

// Uses the same erase wait as runFlash, with the storage command; success carries no parameter.
hiddfu_uart_worker::End hiddfu_uart_worker::runErase(UARTCommunicator *comm)
{
    if (!sendCommand(comm, command(DFU_CMD_ERASE_STORAGE)))
        return {false, DFU_EVT_COMM_ERROR, QStringLiteral("eeprom_erase")};
    emit error(DFU_EVT_MESSAGE, QStringLiteral("Erasing eeprom..."));
    pause(EraseSettleMs);

    DfuDeviceInfo info;
    switch (waitUntilClear(comm, DFU_FLAG_ERASING, ErasePauseMs, true, eraseLimitMs(), info)) {
    case Wait::Aborted:
    case Wait::QueryFailed:
        return {false, DFU_EVT_COMM_ERROR, QStringLiteral("get status")};
    case Wait::TimedOut:
        return {false, DFU_EVT_COMM_ERROR, busyText(eraseLimitMs(), true)};
    case Wait::DeviceFailed:
        return {false, DFU_EVT_ERASE_FAILED, QVariant()};
    case Wait::Cleared:
        break;
    }
    return {true, DFU_EVT_DONE, QVariant()};
}
