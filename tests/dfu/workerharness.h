#pragma once

#include "hiddfu_worker.h"
#include "simdeviceconfig.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>

#include <memory>

class QFile;

// Runs one worker in a thread of its own, as the runner does, and records everything it
// emits, in order, through queued relays into the test's thread (QSignalSpy would record in
// the worker thread).
class WorkerHarness : public QObject {
    Q_OBJECT

public:
    struct Event {
        enum Kind { Progress, Error, Finished } kind;
        int value; // progress value, event code, or finished status (0/1)
        QVariant param;
    };

    // Takes the worker over and moves it into the harness's thread.
    explicit WorkerHarness(hiddfu_worker *worker);
    ~WorkerHarness() override;

    // The worker's own start and stop calls, as the runner makes them; false when the call
    // could not be queued.
    bool flash(void *handle, QFile *file);
    bool erase(void *handle);
    void abort();

    // Waits until the operation has finished and the worker's slot has returned, so that
    // events emitted after finished() are recorded too.
    bool waitFinished(int timeoutMs = 30000);
    // Waits until the worker emitted the given progress value (or an event of that code).
    bool waitProgress(int value, int timeoutMs = 30000);

    QThread *thread() { return &m_thread; }
    const QList<Event> &events() const { return m_events; }
    int finishedCount() const;
    bool finishedStatus() const;
    // The events of code 0..4 (ends and failures) as "code:text" strings.
    QStringList outcomes() const;
    // The code-5 log lines.
    QStringList messages() const;
    QList<int> progressValues() const;
    // True when the last non-progress event before finished() is the only outcome event and
    // finished() is the last thing emitted (failures: event, then finished(false)).
    bool endsWith(int code, const QString &text) const;

private:
    QThread m_thread;
    hiddfu_worker *m_worker;
    QList<Event> m_events;
    bool m_synced = false;
};

// A device that never clears the busy flag of one step, and the small limit that must end the
// wait for it: rows (operation "flash" or "storage", the limit's settings key, the expected
// event text) for the worker tests.
namespace StaysBusy {
void addRows();
// `base`, busy for good in the step that `key` bounds.
SimDeviceConfig device(SimDeviceConfig base, const QString &key);
// Sets `key` to 0.3 s until the returned guard goes.
std::shared_ptr<void> setLimit(const QString &key);
} // namespace StaysBusy
