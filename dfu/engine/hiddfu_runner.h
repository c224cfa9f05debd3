#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <QVariantList>

#include "hiddfu_worker.h"

class QFile;

// Runs the long device operations ("flash", "eerase") of one DFU page off the GUI thread.
//
// Lives in the GUI thread and owns one worker thread with one worker for the page's
// transport kind (medium 0: HIDProxy, medium 1: UARTCommunicator). Operations are dispatched
// to the worker by queued invocations; its events come back through progress() and error(),
// emitted in the GUI thread in the order the worker emitted them. One operation at a time:
// a start while one runs is refused with DFU_EVT_COMM_ERROR "Busy".
//
// For an RS485 operation the communicator is moved into the worker thread by start(); the
// worker moves it back when the operation ends. The HID proxy is never moved: the worker calls
// it from its thread while the page leaves it alone.
//
// Stopping never terminates the thread and never ends its event loop under a running
// operation: abort() asks the worker to stop and waits until it has left the device, at most
// StopWaitMs (the longest device call plus a margin). Only then may the page close the
// transport. After abort() the runner is stopped for good: the page deletes it next.
class hiddfu_runner : public QObject {
    Q_OBJECT

public:
    enum Medium { MEDIUM_USB = 0, MEDIUM_RS485 = 1 };
    // The longest abort() (or the destructor) blocks while the worker finishes a device call.
    static constexpr int StopWaitMs = hiddfu_worker::LongestDeviceCallMs + 1000;

    explicit hiddfu_runner(int medium, QObject *parent = nullptr);
    ~hiddfu_runner() override;

    // True from a successful dispatch until the worker reported the end of the operation.
    bool isBusy() const { return m_busy; }

public slots:
    // "flash" writes the body of `file` (open, positioned at the body; owned by the caller
    // until the operation has ended); "eerase" erases the device's storage and ignores `file`.
    // `handle` is the page's HIDProxy* or UARTCommunicator*. Every outcome, refusals included,
    // arrives later through error() and progress(); `params` is reserved.
    void start(QString op, void *handle, QFile *file, QVariantList params);
    void start(QString op, void *handle, QFile *file);
    // Stops a running operation and ends the worker thread. Blocks until the operation has
    // ended: at once from a pause, else when the device call in progress returns (at most
    // StopWaitMs). The device sees nothing from the operation after that.
    void abort();

signals:
    // Relayed from the worker: -1 per erase polling round, else 0..100 percent written.
    void progress(int val);
    // Relayed from the worker, or a refusal of start() (DFU_EVT_COMM_ERROR).
    void error(int code, QVariant param);

private slots:
    void done(bool status);
    void threadFinished();

private:
    // abort()'s waits: the operation first, then the idle thread.
    void stopThread();
    void quitIdleThread();

    QThread m_thread;
    int m_medium;
    bool m_busy = false;
    bool m_stopped = false;
    // Deleted in its own thread when the thread ends; QPointer tells whether that happened.
    QPointer<hiddfu_worker> m_worker;
};
