/*
 * Runs the process's update checks through a single agent: startCheck creates one UpdateCheck at a
 * time, and checkDone records the outcome, shows it through ui() and re-arms the single-shot
 * background timer. The due time combines the last successful check, read from QSettings, with the
 * last failure held in m_failedAt, so the schedule is recomputed after every check. m_busy keeps
 * the busy cursor's pushes and pops paired, including on destruction.
 */
#include "updateagent.h"

#include "updatecheck.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QSettings>
#include <QUrl>
#include <climits>

namespace {

const char LastCheckKey[] = "Updates/LastCheck";

// A failed background check (no network, server down) is retried after this, or after the interval
// when that is shorter, rather than at every scheduling.
constexpr qint64 RetryAfterFailureMs = 60 * 60 * 1000;

// Set by every constructor, so a later agent replaces an earlier one; cleared only if the agent
// being destroyed is still the current one.
UpdateAgent *g_current = nullptr;

QDateTime lastCheck()
{
    // An absent or unparsable setting gives an invalid QDateTime, which msUntilDue treats as no
    // previous check.
    return QDateTime::fromString(QSettings().value(QLatin1String(LastCheckKey)).toString(), Qt::ISODate);
}

QString orDefault(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace

UpdateAgent::UpdateAgent(UpdateLayerState &state, QObject *parent) : QObject(parent), m_state(state)
{
    g_current = this;
    m_backgroundTimer.setSingleShot(true);
    connect(&m_backgroundTimer, &QTimer::timeout, this, &UpdateAgent::backgroundTimerFired);
}

UpdateAgent::~UpdateAgent()
{
    delete m_check;
    // m_check is deleted first, so a cancelled check never reaches checkDone; the cursor of a
    // cancelled interactive check is still restored.
    setBusy(false);
    if (g_current == this)
        g_current = nullptr;
}

UpdateAgent *UpdateAgent::current()
{
    return g_current;
}

void UpdateAgent::checkInteractively()
{
    startCheck(true);
}

void UpdateAgent::scheduleBackgroundCheck()
{
    m_backgroundTimer.stop();
    if (!m_state.automaticCheck || !m_state.initialised)
        return;
    // backgroundDelayMs is a floor: an overdue check (msUntilDue zero or negative) still waits
    // 5000 ms by default.
    const qint64 wait = qMax<qint64>(msUntilDue(), m_state.backgroundDelayMs);
    // A timer cannot span the longest intervals; when it ends early the due time is checked again.
    m_backgroundTimer.start(int(qMin<qint64>(wait, INT_MAX)));
}

int UpdateAgent::msUntilBackgroundCheck() const
{
    return m_backgroundTimer.isActive() ? m_backgroundTimer.remainingTime() : -1;
}

qint64 UpdateAgent::msUntilDue() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 intervalMs = qint64(m_state.checkInterval) * 1000;
    qint64 due = 0;
    const QDateTime last = lastCheck();
    // A last check in the future means the clock was set back: do not wait for it.
    if (last.isValid() && last <= now)
        due = intervalMs - last.msecsTo(now);
    if (m_failedAt.isValid())
        due = qMax(due, qMin(intervalMs, RetryAfterFailureMs) - m_failedAt.msecsTo(now));
    return due;
}

void UpdateAgent::backgroundTimerFired()
{
    // The wait may have been clamped to INT_MAX, so the due time is recomputed rather than
    // trusted.
    if (msUntilDue() > 0) {
        scheduleBackgroundCheck();
        return;
    }
    startCheck(false);
}

void UpdateAgent::startCheck(bool interactive)
{
    if (m_check) {
        // Background requests never interrupt; an interactive one replaces only a background
        // check, whose result is dropped.
        if (!interactive || m_interactive)
            return;
        delete m_check;
        m_check = nullptr;
    }
    m_backgroundTimer.stop();
    m_interactive = interactive;
    setBusy(interactive);
    const QUrl url(QString::fromLocal8Bit(m_state.appcastUrl));
    const QString version = orDefault(m_state.appVersion, QCoreApplication::applicationVersion());
    m_check = new UpdateCheck(url, version, m_state.sizeLimit, m_state.timeoutMs, this);
    connect(m_check, &UpdateCheck::finished, this, &UpdateAgent::checkDone);
    m_check->start();
}

void UpdateAgent::checkDone(const UpdateCheckResult &result)
{
    // deleteLater, because this slot runs inside the check's own finished emission.
    m_check->deleteLater();
    m_check = nullptr;
    setBusy(false);
    // A failure leaves the stored last check untouched, so only the retry delay holds the next
    // attempt back.
    m_failedAt = result.outcome == UpdateCheckResult::FAILED ? QDateTime::currentDateTimeUtc() : QDateTime();
    if (result.outcome != UpdateCheckResult::FAILED)
        QSettings().setValue(QLatin1String(LastCheckKey),
                             QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (m_interactive || result.outcome == UpdateCheckResult::UPDATE_AVAILABLE)
        ui().showResult(result, orDefault(m_state.appName, QCoreApplication::applicationName()),
                        orDefault(m_state.appVersion, QCoreApplication::applicationVersion()));
    emit checkFinished(result, m_interactive);
    scheduleBackgroundCheck();
}

void UpdateAgent::setBusy(bool busy)
{
    if (busy == m_busy || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    m_busy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

UpdateUi &UpdateAgent::ui()
{
    return m_state.ui ? *m_state.ui : m_dialogs;
}
