#include "hiddfu_runner.h"

#include "hiddfu_uart_worker.h"
#include "hiddfu_usb_worker.h"
#include "uartcommunicator.h"

#include <QFile>

namespace {
// How long abort() lets a running operation reach its next pause and end.
constexpr unsigned long AbortWaitMs = 1000;
// How long an idle thread gets to leave its event loop after quit().
constexpr unsigned long QuitWaitMs = 100;
} // namespace

hiddfu_runner::hiddfu_runner(int medium, QObject *parent) : QObject(parent), m_medium(medium)
{
    // Queued invocations carry their arguments through the meta-type system.
    qRegisterMetaType<QFile *>("QFile*");

    if (medium == MEDIUM_USB)
        m_worker = new hiddfu_usb_worker;
    else if (medium == MEDIUM_RS485)
        m_worker = new hiddfu_uart_worker;
    if (m_worker) {
        m_worker->moveToThread(&m_thread);
        connect(m_worker, &hiddfu_worker::finished, this, &hiddfu_runner::done, Qt::QueuedConnection);
        connect(m_worker, &hiddfu_worker::error, this, &hiddfu_runner::error, Qt::QueuedConnection);
        connect(m_worker, &hiddfu_worker::progress, this, &hiddfu_runner::progress, Qt::QueuedConnection);
        connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    }
    connect(&m_thread, &QThread::finished, this, &hiddfu_runner::threadFinished);
    m_thread.start(QThread::InheritPriority);
}

hiddfu_runner::~hiddfu_runner()
{
    // The page aborts before it deletes us; this covers owners that did not.
    if (m_thread.isRunning()) {
        stopThread();
        if (m_thread.isRunning()) {
            m_thread.quit();
            if (!m_thread.wait(AbortWaitMs)) {
                // Last resort: an operation stuck outside its pauses (a device call that
                // does not return).
                m_thread.terminate();
                m_thread.wait();
            }
        }
    }
    // A normally ended thread has deleted the worker already; after terminate() it is ours.
    delete m_worker.data();
}

void hiddfu_runner::start(QString op, void *handle, QFile *file, QVariantList params)
{
    Q_UNUSED(params);
    if (m_busy) {
        emit error(DFU_EVT_COMM_ERROR, tr("Busy"));
        return;
    }
    const bool flash = op == QLatin1String("flash");
    const bool erase = op == QLatin1String("eerase");
    if ((!flash && !erase) || !m_worker || m_stopped) {
        emit error(DFU_EVT_COMM_ERROR, QStringLiteral("Unsupported operation"));
        return;
    }

    UARTCommunicator *comm = nullptr;
    if (m_medium == MEDIUM_RS485) {
        comm = static_cast<UARTCommunicator *>(handle);
        // The worker drives the port synchronously from its thread: a communicator that
        // cannot move there (it has a parent) must not be used by it.
        if (comm) {
            comm->moveToThread(&m_thread);
            if (comm->thread() != &m_thread) {
                emit error(DFU_EVT_COMM_ERROR, QStringLiteral("Unsupported operation"));
                return;
            }
        }
    }
    const bool invoked = flash ? QMetaObject::invokeMethod(m_worker, "flash", Qt::QueuedConnection,
                                                           Q_ARG(void *, handle), Q_ARG(QFile *, file))
                               : QMetaObject::invokeMethod(m_worker, "eeprom_erase", Qt::QueuedConnection,
                                                           Q_ARG(void *, handle));
    if (!invoked) {
        // Nothing will run: give the communicator back while it still has no user there.
        if (comm)
            comm->moveToThread(thread());
        emit error(DFU_EVT_COMM_ERROR, QStringLiteral("Unsupported operation"));
        return;
    }
    m_busy = true;
}

void hiddfu_runner::start(QString op, void *handle, QFile *file)
{
    start(op, handle, file, QVariantList());
}

void hiddfu_runner::abort()
{
    m_stopped = true;
    stopThread();
}

void hiddfu_runner::stopThread()
{
    if (m_busy && m_worker) {
        QMetaObject::invokeMethod(m_worker, "abort");
        // Queued behind the abort: the thread's loops end as soon as the operation has seen
        // it, so the wait below lasts as long as the operation needs, not always its maximum.
        QMetaObject::invokeMethod(
            m_worker, [this]() { m_thread.quit(); }, Qt::QueuedConnection);
        m_thread.wait(AbortWaitMs);
    }
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait(QuitWaitMs);
    }
}

void hiddfu_runner::done(bool status)
{
    Q_UNUSED(status);
    m_busy = false;
}

void hiddfu_runner::threadFinished() {}
