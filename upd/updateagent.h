#pragma once

#include "updatecheckresult.h"
#include "updatedialogs.h"
#include "updatelayerstate.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class UpdateCheck;

// The working part of our update layer: runs the interactive checks and the scheduled background
// checks with the values in UpdateLayerState, remembers the last successful check in the setting
// "Updates/LastCheck" (UTC, ISO 8601) and shows the answers through the state's UpdateUi (its own
// dialogs by default). Created by the layer on the GUI thread at win_sparkle_init (or at the first
// interactive check) and deleted by win_sparkle_cleanup, which cancels a check in progress.
//
// A failed check is not recorded as the last check; background checks retry it after an hour (or
// the interval, if shorter).
//
// One check runs at a time. An interactive check replaces a background one in progress; a second
// request while a check runs is ignored. A background check shows a dialog only when a newer
// release exists; an interactive one always shows exactly one dialog.
class UpdateAgent : public QObject {
    Q_OBJECT

public:
    explicit UpdateAgent(UpdateLayerState &state, QObject *parent = nullptr);
    ~UpdateAgent() override;

    // The agent alive in this process, if any.
    static UpdateAgent *current();

    void checkInteractively();
    // Arms the background timer from the automatic-check flag, the interval and the last check
    // (due at once when there was none); disarms it when automatic checks are off.
    void scheduleBackgroundCheck();

    bool isChecking() const { return m_check != nullptr; }
    // Milliseconds until the next background check starts; -1 when none is scheduled.
    int msUntilBackgroundCheck() const;

signals:
    // A check ended (not emitted for a cancelled one), after its dialog was shown.
    void checkFinished(const UpdateCheckResult &result, bool interactive);

private:
    void startCheck(bool interactive);
    void checkDone(const UpdateCheckResult &result);
    void backgroundTimerFired();
    qint64 msUntilDue() const;
    void setBusy(bool busy);
    UpdateUi &ui();

    UpdateLayerState &m_state;
    UpdateDialogs m_dialogs;
    QTimer m_backgroundTimer;
    UpdateCheck *m_check = nullptr;
    bool m_interactive = false;
    bool m_busy = false;
    QDateTime m_failedAt; // the last check's failure, invalid after a success
};
