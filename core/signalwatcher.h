#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal of the main thread. The handler itself only writes
// the signal's number into a pipe (the one thing it may safely do); a socket notifier on the
// other end emits caught() from the event loop, where the run can stop its operation cleanly.
//
// One per process, made by install() before the first event loop runs; later signals of
// either kind are recorded too, the first one decides the exit status.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    // Installs the handlers (once) and returns the process's watcher.
    static SignalWatcher *install();
    // The watcher, or null before install().
    static SignalWatcher *instance();

    // The first signal caught so far: 0, SIGINT or SIGTERM.
    int caughtSignal() const { return m_caught; }

signals:
    void caught(int signalNumber);

private:
    SignalWatcher();
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    int m_caught = 0;
};
