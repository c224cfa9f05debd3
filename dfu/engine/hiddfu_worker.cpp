/*
 * Runs the operation lifecycle shared by the transport workers. startFlash and startEraseStorage
 * raise a pending count under the mutex and queue runFlash or runEraseStorage into the worker
 * thread. Each of those reads the limits and pacing from the settings, runs the subclass's flash
 * or eeprom_erase, then lowers the count and wakes any waitIdle caller. requestStop sets an atomic
 * flag and queues wake, which quits a pause's local loop and interrupts the transport. The
 * adaptive-pacing receipt judgement and the error texts of unit waits live here too.
 */
#include "hiddfu_worker.h"

#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <cstring>

const char *const hiddfu_worker::EraseTimeoutKey = "DFU/EraseTimeout";
const char *const hiddfu_worker::UnitTimeoutKey = "DFU/UnitTimeout";
const char *const hiddfu_worker::PacingKey = "DFU/Pacing";

namespace {
// The largest body a 32-bit erase length and write address can describe.
constexpr qint64 MaxBodyLength = 0xFFFFFFFFll;

// A limit in seconds from the settings (fractions allowed); the default when absent or not
// a positive number.
int limitFromSettings(const QSettings &settings, const char *key, int defaultMs)
{
    bool ok = false;
    const double seconds = settings.value(QLatin1String(key)).toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > 24 * 3600)
        return defaultMs;
    // A tiny positive value such as 0.0004 s gives int(0.4) = 0, which is raised to 1 ms.
    return qMax(1, int(seconds * 1000));
}
// 0: no override; otherwise 1 + the Pacing value.
std::atomic<int> pacingOverride{0};
} // namespace

void hiddfu_worker::overridePacing(std::optional<Pacing> pacing)
{
    // The enumerator is stored shifted by one, so 0 stays free for "no override"; readLimits
    // subtracts the one again.
    pacingOverride = pacing ? 1 + int(*pacing) : 0;
}

hiddfu_worker::hiddfu_worker(QObject *parent) : QObject(parent) {}

bool hiddfu_worker::startFlash(void *handle, QFile *file)
{
    return dispatch("runFlash", Q_ARG(void *, handle), Q_ARG(QFile *, file));
}

bool hiddfu_worker::startEraseStorage(void *handle)
{
    return dispatch("runEraseStorage", Q_ARG(void *, handle));
}

bool hiddfu_worker::dispatch(const char *slot, QGenericArgument a, QGenericArgument b)
{
    {
        QMutexLocker lock(&m_mutex);
        // Both steps happen before queuing, so a waitIdle called right after this returns already
        // sees the operation as pending.
        m_stop = false;
        ++m_pending;
    }
    if (QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection, a, b))
        return true;
    // Queuing failed, for example when no slot has that name: the count raised above is taken back
    // and idle waiters are woken.
    operationEnded();
    return false;
}

void hiddfu_worker::requestStop()
{
    // The flag is set before the wake is queued, so the operation's next check sees it even if
    // wake runs late.
    m_stop = true;
    // Reaches the worker thread in whatever loop it runs: a pause, an RS485 reply wait, or
    // its idle event loop.
    QMetaObject::invokeMethod(this, &hiddfu_worker::wake, Qt::QueuedConnection);
}

bool hiddfu_worker::waitIdle(int ms)
{
    QMutexLocker lock(&m_mutex);
    // The deadline is fixed once, so wakeups that find the count still above zero do not extend
    // the overall wait.
    QDeadlineTimer deadline(ms < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(ms));
    while (m_pending > 0) {
        if (!m_idle.wait(&m_mutex, deadline))
            return m_pending == 0;
    }
    return true;
}

void hiddfu_worker::operationEnded()
{
    QMutexLocker lock(&m_mutex);
    --m_pending;
    m_idle.wakeAll();
}

void hiddfu_worker::runFlash(void *handle, QFile *file)
{
    // Limits, pacing and receipt state are re-read for every operation, so a settings change
    // between operations takes effect.
    readLimits();
    flash(handle, file);
    operationEnded();
}

void hiddfu_worker::runEraseStorage(void *handle)
{
    readLimits();
    eeprom_erase(handle);
    operationEnded();
}

void hiddfu_worker::readLimits()
{
    const QSettings settings;
    m_eraseLimitMs = limitFromSettings(settings, EraseTimeoutKey, EraseTimeoutMs);
    m_unitLimitMs = limitFromSettings(settings, UnitTimeoutKey, UnitTimeoutMs);
    const int forced = pacingOverride;
    // A process-wide override wins over the settings text.
    m_pacing = forced ? Pacing(forced - 1) : dfuPacingFromText(settings.value(QLatin1String(PacingKey)).toString());
    m_receipt = Receipt::Unknown;
    m_wrongAddress.reset();
}

hiddfu_worker::Wait hiddfu_worker::receiptOf(const DfuDeviceInfo &info, qint64 elapsedMs, int pauseMs)
{
    // The offset reached the unit's end, so the unit was taken. For address 0x200 and size 512,
    // m_unitEnd is 0x400. From then on the device is known to report its offset, and later units
    // are judged strictly.
    if (info.address == m_unitEnd) {
        m_receipt = Receipt::Advancing;
        return Wait::Cleared;
    }
    if (m_receipt == Receipt::Advancing) {
        // Before that, m_unitAddress and m_unitEnd are set by waitForUnit for the unit being
        // waited on.
        if (info.address == m_unitAddress)
            return Wait::TimedOut; // not taken yet
        m_wrongAddress = info.address;
        return Wait::DeviceFailed;
    }
    // The first unit, its offset not moved: taken or not, only the fixed pause can tell.
    if (elapsedMs < pauseMs)
        return Wait::TimedOut;
    m_receipt = Receipt::Absent;
    emit error(DFU_EVT_MESSAGE,
               tr("The device does not report its write offset: fixed pacing for the rest of this operation"));
    return Wait::Cleared;
}

QString hiddfu_worker::unitFailedText(qint64 written, qint64 length, const DfuDeviceInfo &info) const
{
    QString text = flashErrorText(written, length, info.status);
    // A wrong address explains the failure only when the device itself reported status 0;
    // otherwise the status text stands.
    if (info.status == DFU_STATUS_OK && m_wrongAddress)
        text =
            QStringLiteral("flashing at %1. ").arg(percent(written, length)) +
            tr("wrong write address 0x%1, expected 0x%2").arg(*m_wrongAddress, 0, 16).arg(m_unitEnd, 0, 16);
    return withPacingAdvice(text);
}

QString hiddfu_worker::unitTimeoutText() const
{
    return withPacingAdvice(busyText(unitLimitMs(), false));
}

QString hiddfu_worker::withPacingAdvice(const QString &text) const
{
    if (!adaptive())
        return text;
    return text + QLatin1Char(' ') + tr("(adaptive pacing: flash again with fixed pacing)");
}

void hiddfu_worker::wake()
{
    // m_pauseLoop is set only while pause() runs its loop in this same thread.
    if (m_pauseLoop)
        m_pauseLoop->quit();
    interruptTransport();
}

void hiddfu_worker::pause(int ms)
{
    if (stopRequested())
        return;
    QElapsedTimer clock;
    clock.start();
    {
        QEventLoop loop;
        // A negative ms becomes an immediate timeout.
        QTimer::singleShot(qMax(ms, 0), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // Registered so that wake() can quit this loop when a stop arrives.
        m_pauseLoop = &loop;
        loop.exec();
        m_pauseLoop = nullptr;
    }
    // Once its thread was told to quit, every event loop returns at once: sleep out the rest
    // in short steps instead of letting the operation run on without pauses.
    while (!stopRequested() && clock.elapsed() < ms)
        QThread::msleep(ulong(qMin<qint64>(10, ms - clock.elapsed())));
}

QString hiddfu_worker::busyText(int limitMs, bool erasing)
{
    // For example, 10000 ms prints as "10" and 2500 ms as "2.5".
    return QStringLiteral("get status: device busy for %1 s while %2")
        .arg(QString::number(limitMs / 1000.0))
        .arg(erasing ? QStringLiteral("erasing") : QStringLiteral("writing"));
}

qint64 hiddfu_worker::readUnit(QFile *file, char *buffer, int unit)
{
    const qint64 n = file->read(buffer, unit);
    if (n < 0)
        return -1;
    // A short read fills the rest with zeros. With unit 512 and 100 bytes read, 412 bytes are
    // zeroed. On a read error the buffer is left as it is.
    std::memset(buffer + n, 0, size_t(unit - n));
    return n;
}

qint64 hiddfu_worker::bodyLength(QFile *file)
{
    // A position past the end yields 0 rather than a negative length.
    const qint64 length = qMax<qint64>(0, file->size() - file->pos());
    return length > MaxBodyLength ? -1 : length;
}
