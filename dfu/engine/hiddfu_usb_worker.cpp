/*
 * Flashes or erases an HID bootloader device through the HIDProxy it is handed, from the worker
 * thread. flash first offers the image to flashBulk, which writes 512-byte units through a
 * vendor-specific bulk interface when the device has one. When flashBulk returns false,
 * flashReports does the whole job again with 56-byte data reports. Both paths erase, write the
 * body from its second unit on, then set the address to 0 and write the first unit last, waiting
 * after each unit for the device's status. Each path emits its own final events: fail for a
 * failure, or the done event followed by finished(true).
 */
#include "hiddfu_usb_worker.h"

#include "hidproxy.h"

#include <QFile>
#include <QtEndian>

namespace {
constexpr int ErasePauseMs = 100;
// Adaptive pacing: a USB command has reached the device when its report call returns; the
// settle gives a device that raises its erasing flag a little late the time to do so.
constexpr int EraseSettleMs = 20;
constexpr int WritePauseMs = 50;
// flashBulk writes to this interface, and only tries it when the interface reports
// VendorSpecificClass.
constexpr int BulkInterface = 1;
constexpr quint8 VendorSpecificClass = 0xFF;
} // namespace

hiddfu_usb_worker::hiddfu_usb_worker(QObject *parent) : hiddfu_worker(parent) {}

// Sends a 5-byte report on report ID 1: the code, then the little-endian parameter. Setting
// address 512 gives 01 00 02 00 00. Nothing is sent once a stop is requested.
bool hiddfu_usb_worker::sendCommand(HIDProxy *proxy, quint8 command, quint32 param)
{
    if (stopRequested())
        return false;
    char report[5];
    report[0] = char(command);
    qToLittleEndian<quint32>(param, report + 1);
    return proxy->send(report, sizeof report, DFU_REPORT_COMMAND);
}

// Returns empty when the command was not sent, either because a stop was requested or because the
// send failed. Otherwise it returns the outcome of waiting for the erasing flag, polled every 100
// ms after a 20 ms settle.
std::optional<hiddfu_worker::Wait> hiddfu_usb_worker::erase(HIDProxy *proxy, quint8 command, quint32 param,
                                                            DfuDeviceInfo &info)
{
    if (!sendCommand(proxy, command, param))
        return std::nullopt;
    emit error(DFU_EVT_MESSAGE, QStringLiteral("Erasing..."));
    return waitUntilClear(proxy, DFU_FLAG_ERASING, ErasePauseMs, true, eraseLimitMs(), info, EraseSettleMs);
}

// Always sends the full payload, whatever the length of the unit in it.
bool hiddfu_usb_worker::sendData(HIDProxy *proxy, const char (&report)[DFU_REPORT_PAYLOAD])
{
    return !stopRequested() && proxy->send(report, sizeof report, DFU_REPORT_DATA);
}

// Emits the event first, then finished(false).
void hiddfu_usb_worker::fail(int code, const QVariant &param)
{
    emit error(code, param);
    emit finished(false);
}

void hiddfu_usb_worker::flash(void *vhandle, QFile *iofile)
{
    auto *proxy = static_cast<HIDProxy *>(vhandle);
    if (!proxy)
        return fail(DFU_EVT_COMM_ERROR, QStringLiteral("erase"));
    if (!iofile)
        return fail(DFU_EVT_FILE_ERROR, QStringLiteral("no package file"));
    // Every device offset counts from this position, the start of the body.
    const qint64 start = iofile->pos();
    const qint64 length = bodyLength(iofile);
    if (length < 0)
        return fail(DFU_EVT_FILE_ERROR, QStringLiteral("package body too large"));
    // flashBulk returns true once it has ended the operation, whatever the outcome. It returns
    // false only when it hands the device to the report path.
    if (flashBulk(proxy, iofile, start, length))
        return;
    flashReports(proxy, iofile, start, length);
}

bool hiddfu_usb_worker::flashBulk(HIDProxy *proxy, QFile *file, qint64 start, qint64 length)
{
    // The bulk path needs exactly two interfaces with a vendor-specific one at index 1. Otherwise
    // the proxy's reason, when it gives one, is shown, and nothing has been sent.
    if (proxy->interfaceCount() != 2 || proxy->interfaceClass(BulkInterface).classCode != VendorSpecificClass) {
        const QString reason = proxy->usbUnavailableReason();
        if (!reason.isEmpty())
            emit error(DFU_EVT_MESSAGE, tr("Bulk interface not used: %1 - fallback to the slower one").arg(reason));
        return false;
    }

    DfuDeviceInfo info;
    // The erase command carries the body length as its parameter.
    const std::optional<Wait> erased = erase(proxy, DFU_CMD_ERASE, quint32(length), info);
    if (!erased) {
        fail(DFU_EVT_COMM_ERROR, QStringLiteral("erase"));
        return true;
    }
    switch (*erased) {
    case Wait::Aborted:
    case Wait::QueryFailed:
        fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
        return true;
    case Wait::TimedOut:
        fail(DFU_EVT_COMM_ERROR, busyText(eraseLimitMs(), true));
        return true;
    case Wait::DeviceFailed:
        fail(DFU_EVT_ERASE_FAILED, QVariant());
        return true;
    case Wait::Cleared:
        break;
    }

    emit error(DFU_EVT_MESSAGE, QStringLiteral("flashing"));
    emit progress(0);

    // A device that advertises the interface but cannot take bulk data is only detected by
    // its first transfer; until one unit went through, a failure means "use reports".
    bool firstTransfer = true;
    const auto fallback = [this]() {
        emit error(DFU_EVT_MESSAGE, tr("Bulk interface not supported - fallback to the slower one"));
        return false;
    };
    // Every failure of a write wait ends the operation: once the device took data, starting
    // over on another path behind the user's back is not an option. An abort counts as a
    // status query cut short.
    const auto writeWaitFailed = [&](Wait wait, qint64 written) {
        if (wait == Wait::DeviceFailed)
            fail(DFU_EVT_FLASH_ERROR, unitFailedText(written, length, info));
        else if (wait == Wait::TimedOut)
            fail(DFU_EVT_COMM_ERROR, unitTimeoutText());
        else
            fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
        return true;
    };

    char buffer[DFU_BULK_UNIT];
    qint64 written = 0;
    // Sends the first `n` bytes of the buffer and waits until the device has written them.
    // Empty when the unit went through; otherwise what flashBulk returns.
    const auto writeUnit = [&](quint32 address, qint64 n) -> std::optional<bool> {
        if (stopRequested()) {
            fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
            return true;
        }
        // A failed transfer falls back only while firstTransfer holds: for the first unit of the
        // loop, or for the single unit of a body of at most 512 bytes. The device is then erased
        // but has taken no data, and flashReports erases it again.
        if (!proxy->bulkWrite(BulkInterface, QByteArray::fromRawData(buffer, int(n)), BulkTimeoutMs)) {
            if (firstTransfer)
                return fallback();
            fail(DFU_EVT_COMM_ERROR, QStringLiteral("data bulk transfer"));
            return true;
        }
        const Wait wait = waitForUnit(proxy, WritePauseMs, address, int(n), info);
        if (wait != Wait::Cleared)
            return writeWaitFailed(wait, written);
        return std::nullopt;
    };

    // A 1200-byte body goes out as 512 bytes at 512, 176 at 1024, then 512 at 0.
    if (length > DFU_BULK_UNIT) {
        if (!sendCommand(proxy, DFU_CMD_SET_ADDRESS, DFU_BULK_UNIT)) {
            fail(DFU_EVT_COMM_ERROR, QStringLiteral("set address"));
            return true;
        }
        if (!query(proxy, info)) {
            fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
            return true;
        }
        if (!file->seek(start + DFU_BULK_UNIT)) {
            fail(DFU_EVT_FILE_ERROR, file->errorString());
            return true;
        }
        while (!file->atEnd()) {
            if (stopRequested()) {
                fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
                return true;
            }
            const qint64 n = file->read(buffer, DFU_BULK_UNIT);
            if (n < 0) {
                fail(DFU_EVT_FILE_ERROR, file->errorString());
                return true;
            }
            if (n == 0)
                break;
            if (const std::optional<bool> settled = writeUnit(quint32(DFU_BULK_UNIT + written), n))
                return *settled;
            written += n;
            emit progress(percent(written, length));
            // Once one unit has gone through, any later transfer failure ends the operation
            // instead of falling back.
            firstTransfer = false;
        }
    }

    // Before moving to address 0, waits until the device no longer reports a write in progress,
    // bounded by the unit limit.
    const Wait idle = waitUntilClear(proxy, DFU_FLAG_WRITING, WritePauseMs, false, unitLimitMs(), info);
    if (idle != Wait::Cleared)
        return writeWaitFailed(idle, written);

    if (!sendCommand(proxy, DFU_CMD_SET_ADDRESS, 0)) {
        fail(DFU_EVT_COMM_ERROR, QStringLiteral("set address"));
        return true;
    }
    if (!file->seek(start)) {
        fail(DFU_EVT_FILE_ERROR, file->errorString());
        return true;
    }
    const qint64 n = file->read(buffer, DFU_BULK_UNIT);
    if (n < 0) {
        fail(DFU_EVT_FILE_ERROR, file->errorString());
        return true;
    }
    if (const std::optional<bool> settled = writeUnit(0, n))
        return *settled;

    // Success is reported as progress(100), the done event, then finished(true).
    emit progress(100);
    emit error(DFU_EVT_DONE, QVariant());
    emit finished(true);
    return true;
}

void hiddfu_usb_worker::flashReports(HIDProxy *proxy, QFile *file, qint64 start, qint64 length)
{
    DfuDeviceInfo info;
    // Erases again, also after a bulk fallback, so this path does not depend on an earlier erase.
    const std::optional<Wait> erased = erase(proxy, DFU_CMD_ERASE, quint32(length), info);
    if (!erased)
        return fail(DFU_EVT_COMM_ERROR, QStringLiteral("erase"));
    switch (*erased) {
    // An abort during the erase ends with finished(false) alone.
    case Wait::Aborted:
        return emit finished(false);
    case Wait::QueryFailed:
        return fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
    case Wait::TimedOut:
        return fail(DFU_EVT_COMM_ERROR, busyText(eraseLimitMs(), true));
    case Wait::DeviceFailed:
        return fail(DFU_EVT_ERASE_FAILED, QVariant());
    case Wait::Cleared:
        break;
    }

    emit error(DFU_EVT_MESSAGE, QStringLiteral("flashing"));
    emit progress(0);

    // Seven zero bytes, then the image bytes of one unit.
    char report[DFU_REPORT_PAYLOAD] = {};
    // Each unit is read into the same buffer behind the seven leading bytes. Those bytes are
    // zero-initialised and never written.
    char *const unit = report + DFU_REPORT_DATA_OFFSET;
    qint64 written = 0;
    // Aborts end the operation silently; the page already knows.
    const auto writeWaitFailed = [&](Wait wait) {
        if (wait == Wait::Aborted)
            return emit finished(false);
        if (wait == Wait::QueryFailed)
            return fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
        if (wait == Wait::TimedOut)
            return fail(DFU_EVT_COMM_ERROR, unitTimeoutText());
        fail(DFU_EVT_FLASH_ERROR, unitFailedText(written, length, info));
    };

    // A 150-byte body goes out as 56 bytes at 56, 38 at 112, then the first 56 at 0.
    if (length > DFU_REPORT_UNIT) {
        if (!sendCommand(proxy, DFU_CMD_SET_ADDRESS, DFU_REPORT_UNIT))
            return fail(DFU_EVT_COMM_ERROR, QStringLiteral("set address"));
        if (!query(proxy, info))
            return fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
        if (!file->seek(start + DFU_REPORT_UNIT))
            return fail(DFU_EVT_FILE_ERROR, file->errorString());
        while (!file->atEnd()) {
            if (stopRequested())
                return emit finished(false);
            const qint64 n = readUnit(file, unit, DFU_REPORT_UNIT);
            if (n < 0)
                return fail(DFU_EVT_FILE_ERROR, file->errorString());
            if (n == 0)
                break;
            // A send that fails under a stop request ends like an abort; any other send failure
            // reports "data transfer".
            if (!sendData(proxy, report))
                return stopRequested() ? writeWaitFailed(Wait::Aborted)
                                       : fail(DFU_EVT_COMM_ERROR, QStringLiteral("data transfer"));
            // The wait is given DFU_REPORT_UNIT as the unit length in every case, matching the
            // full report that sendData sends.
            const Wait wait =
                waitForUnit(proxy, WritePauseMs, quint32(DFU_REPORT_UNIT + written), DFU_REPORT_UNIT, info);
            if (wait != Wait::Cleared)
                return writeWaitFailed(wait);
            written += n;
            emit progress(percent(written, length));
        }
    }

    // This is the last stop check before the first unit is written at address 0.
    if (stopRequested())
        return emit finished(false);
    if (!sendCommand(proxy, DFU_CMD_SET_ADDRESS, 0))
        return fail(DFU_EVT_COMM_ERROR, QStringLiteral("set address"));
    if (!query(proxy, info))
        return fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
    if (!file->seek(start))
        return fail(DFU_EVT_FILE_ERROR, file->errorString());
    // Only a read error stops here; how many bytes were read does not matter.
    if (readUnit(file, unit, DFU_REPORT_UNIT) < 0)
        return fail(DFU_EVT_FILE_ERROR, file->errorString());
    if (!sendData(proxy, report))
        return stopRequested() ? writeWaitFailed(Wait::Aborted)
                               : fail(DFU_EVT_COMM_ERROR, QStringLiteral("data transfer"));
    const Wait wait = waitForUnit(proxy, WritePauseMs, 0, DFU_REPORT_UNIT, info);
    if (wait != Wait::Cleared)
        return writeWaitFailed(wait);

    emit progress(100);
    emit error(DFU_EVT_DONE, QVariant());
    emit finished(true);
}

// A null proxy takes the same route as an unsent command: the empty result gives the "erase
// storage" error.
void hiddfu_usb_worker::eeprom_erase(void *handle)
{
    auto *proxy = static_cast<HIDProxy *>(handle);
    DfuDeviceInfo info;
    const std::optional<Wait> erased =
        proxy ? erase(proxy, DFU_CMD_ERASE_STORAGE, 0, info) : std::optional<Wait>();
    if (!erased)
        return fail(DFU_EVT_COMM_ERROR, QStringLiteral("erase storage"));
    switch (*erased) {
    case Wait::Aborted:
        return emit finished(false);
    case Wait::QueryFailed:
        return fail(DFU_EVT_COMM_ERROR, QStringLiteral("get status"));
    case Wait::TimedOut:
        return fail(DFU_EVT_COMM_ERROR, busyText(eraseLimitMs(), true));
    case Wait::DeviceFailed:
        // The failure parameter names the device's last status through statusText.
        return fail(DFU_EVT_ERASE_FAILED, QStringLiteral("internal error %1").arg(statusText(info.status)));
    case Wait::Cleared:
        break;
    }
    // Here the done event carries a text and comes before finished(true).
    emit error(DFU_EVT_DONE, QStringLiteral("SPI flash erased"));
    emit finished(true);
}
