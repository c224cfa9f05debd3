/*
 * Implements WorkerHarness and the StaysBusy helpers used by the worker tests. The constructor
 * moves the worker into the harness thread and relays its progress, error and finished signals
 * through queued connections into m_events, which only the test's thread touches. Start and stop
 * calls go straight to the worker. The wait functions spin the test's event loop with
 * QTest::qWaitFor, and the query functions filter m_events afterward. StaysBusy supplies the rows,
 * the device config and the temporary QSettings limit for the busy-device tests.
 */
#include "workerharness.h"

#include <QFile>
#include <QSettings>
#include <QTest>

WorkerHarness::WorkerHarness(hiddfu_worker *worker) : m_worker(worker)
{
    // Lets a QFile* travel through queued calls into the worker thread.
    qRegisterMetaType<QFile *>("QFile*");
    // Moved before start, so the worker's slots run on m_thread from the first event.
    m_worker->moveToThread(&m_thread);
    // Queued, with this as context: each lambda runs in the test's thread, so m_events needs no
    // lock and keeps the order of emission.
    connect(
        m_worker, &hiddfu_worker::progress, this,
        [this](int v) {
            m_events.append({Event::Progress, v, {}});
        },
        Qt::QueuedConnection);
    connect(
        m_worker, &hiddfu_worker::error, this,
        [this](int code, const QVariant &param) {
            m_events.append({Event::Error, code, param});
        },
        Qt::QueuedConnection);
    connect(
        m_worker, &hiddfu_worker::finished, this,
        [this](bool ok) {
            m_events.append({Event::Finished, ok ? 1 : 0, {}});
        },
        Qt::QueuedConnection);
    m_thread.start();
}

WorkerHarness::~WorkerHarness()
{
    // The thread stops before the worker is deleted, so none of the worker's slots can still be
    // running.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

bool WorkerHarness::flash(void *handle, QFile *file)
{
    return m_worker->startFlash(handle, file);
}

bool WorkerHarness::erase(void *handle)
{
    return m_worker->startEraseStorage(handle);
}

void WorkerHarness::abort()
{
    m_worker->requestStop();
}

bool WorkerHarness::waitFinished(int timeoutMs)
{
    if (!QTest::qWaitFor([this]() { return finishedCount() > 0; }, timeoutMs))
        return false;
    // The slot emitted finished(); what it emits after that (no pauses are left) is queued
    // before the answer to this round trip.
    m_synced = false;
    // The outer call runs on the worker thread once its current slot returns; the inner one is
    // posted back behind everything that thread has already emitted.
    QMetaObject::invokeMethod(
        m_worker,
        [this]() {
            QMetaObject::invokeMethod(
                this, [this]() { m_synced = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return QTest::qWaitFor([this]() { return m_synced; }, timeoutMs);
}

bool WorkerHarness::waitProgress(int value, int timeoutMs)
{
    return QTest::qWaitFor(
        [this, value]() {
            for (const Event &e : m_events) {
                // A negative value must match exactly; otherwise any progress at or above it
                // counts.
                if (e.kind == Event::Progress && e.value >= value && (value >= 0 || e.value == value))
                    return true;
                // A finished run also ends the wait, so a flash that fails early returns at once;
                // callers check finishedCount afterward.
                if (e.kind == Event::Finished)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

int WorkerHarness::finishedCount() const
{
    int n = 0;
    for (const Event &e : m_events)
        n += e.kind == Event::Finished;
    return n;
}

bool WorkerHarness::finishedStatus() const
{
    for (const Event &e : m_events) {
        if (e.kind == Event::Finished)
            return e.value == 1;
    }
    return false;
}

QStringList WorkerHarness::outcomes() const
{
    QStringList list;
    for (const Event &e : m_events) {
        // Success appears as "0:" because its param is empty.
        if (e.kind == Event::Error && e.value != DFU_EVT_MESSAGE)
            list << QStringLiteral("%1:%2").arg(e.value).arg(e.param.toString());
    }
    return list;
}

QStringList WorkerHarness::messages() const
{
    QStringList list;
    for (const Event &e : m_events) {
        if (e.kind == Event::Error && e.value == DFU_EVT_MESSAGE)
            list << e.param.toString();
    }
    return list;
}

QList<int> WorkerHarness::progressValues() const
{
    QList<int> list;
    for (const Event &e : m_events) {
        if (e.kind == Event::Progress)
            list << e.value;
    }
    return list;
}

bool WorkerHarness::endsWith(int code, const QString &text) const
{
    // Exactly one outcome, matching both code and text.
    if (outcomes() != QStringList{QStringLiteral("%1:%2").arg(code).arg(text)})
        return false;
    if (m_events.isEmpty() || m_events.last().kind != Event::Finished || m_events.last().value != 0)
        return false;
    // Walks back from the event before finished(), skipping progress. For example, error 2, then
    // progress, then finished 0 passes, but a message between the error and finished() fails.
    for (int i = m_events.size() - 2; i >= 0; --i) {
        if (m_events[i].kind == Event::Progress)
            continue;
        return m_events[i].kind == Event::Error && m_events[i].value == code;
    }
    return false;
}

void StaysBusy::addRows()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    const QString erase = QString::fromLatin1(hiddfu_worker::EraseTimeoutKey);
    const QString unit = QString::fromLatin1(hiddfu_worker::UnitTimeoutKey);
    // The storage-erase row uses the erase key too, and expects the same erasing text as a flash's
    // erase.
    QTest::newRow("erase") << QStringLiteral("flash") << erase
                           << QStringLiteral("get status: device busy for 0.3 s while erasing");
    QTest::newRow("data unit") << QStringLiteral("flash") << unit
                               << QStringLiteral("get status: device busy for 0.3 s while writing");
    QTest::newRow("storage erase") << QStringLiteral("storage") << erase
                                   << QStringLiteral("get status: device busy for 0.3 s while erasing");
}

SimDeviceConfig StaysBusy::device(SimDeviceConfig base, const QString &key)
{
    const bool erase = key == QLatin1String(hiddfu_worker::EraseTimeoutKey);
    // A million polls outlast the 0.3 s limit; the other step gets one busy poll, so the run
    // reaches the stuck step.
    base.erasePolls = erase ? 1000000 : 1;
    base.storageErasePolls = erase ? 1000000 : 1;
    base.writePolls = erase ? 1 : 1000000;
    return base;
}

std::shared_ptr<void> StaysBusy::setLimit(const QString &key)
{
    QSettings().setValue(key, 0.3);
    // A null shared_ptr with a deleter still runs it when the last copy is destroyed, which
    // removes the key.
    return std::shared_ptr<void>(nullptr, [key](void *) { QSettings().remove(key); });
}
