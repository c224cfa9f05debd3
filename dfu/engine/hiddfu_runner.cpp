#include "hiddfu_runner.h"

#include "hiddfu_uart_worker.h"
#include "hiddfu_usb_worker.h"
#include "uartcommunicator.h"

#include <QFile>

namespace {
// How often an idle thread is told again to leave its loop: a quit() issued before the
// thread entered its loop is lost.
constexpr unsigned long QuitRetryMs = 50;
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
    if (m_thread.isRunning())
        stopThread();
    // A normally ended thread has deleted the worker already.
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
    const bool invoked = flash ? m_worker->startFlash(handle, file) : m_worker->startEraseStorage(handle);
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
    if (m_worker) {
        m_worker->requestStop();
        if (!m_worker->waitIdle(StopWaitMs)) {
            // Every device call has a timeout below the bound, so this means a transport that
            // does not keep its own: closing it under the worker would crash or hang for good.
            qCritical("hiddfu_runner: the operation did not stop within %d ms; waiting for it", StopWaitMs);
            m_worker->waitIdle(-1);
        }
    }
    quitIdleThread();
}

void hiddfu_runner::quitIdleThread()
{
    do {
        m_thread.quit();
    } while (!m_thread.wait(QuitRetryMs));
}

void hiddfu_runner::done(bool status)
{
    Q_UNUSED(status);
    m_busy = false;
}

void hiddfu_runner::threadFinished() {}
