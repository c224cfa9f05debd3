/*
 * Bridges SIGINT and SIGTERM to the Qt event loop through a self-pipe. install() creates the pipe,
 * the single watcher and the handlers, in that order. onSignal() writes one byte per signal, and
 * readPipe() drains those bytes into caught() emissions. The pipe and the watcher pointer are
 * file-scope globals shared by the handler and the watcher.
 */
#include "signalwatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
SignalWatcher *g_watcher = nullptr;

void onSignal(int signalNumber)
{
    // write() may change errno while the interrupted code may be about to read it, so the handler
    // restores errno before returning.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // The write end is non-blocking: if the pipe is full, the byte is lost rather than the handler
    // hanging.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

SignalWatcher *SignalWatcher::install()
{
    if (g_watcher)
        return g_watcher;
    // The pipe must exist before the watcher, whose constructor puts a notifier on the read end,
    // and before the handlers, which write to the write end.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    g_watcher = new SignalWatcher;

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return g_watcher;
}

SignalWatcher *SignalWatcher::instance()
{
    return g_watcher;
}

SignalWatcher::SignalWatcher()
{
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
}

void SignalWatcher::readPipe()
{
    unsigned char number = 0;
    // The read end is non-blocking, so the loop stops once the pipe is empty instead of stalling
    // the event loop. Every number is emitted, but only the first is kept in m_caught.
    while (::read(g_pipe[0], &number, 1) == 1) {
        if (m_caught == 0)
            m_caught = number;
        emit caught(number);
    }
}
