/*
 * Runs a child command with this program's channels while a local event loop keeps the simulated
 * devices served. The child's finished signal ends the loop, and a ticker calls `tick` meanwhile
 * and once more afterwards. A caught signal is passed to the child and arms a single kill
 * deadline. The result is the child's status, or 128 plus its code when a signal ended it.
 */
#include "commandrun.h"
#include "exitstatus.h"

#include "signalwatcher.h"
#include "simsessions.h"

#include <QEventLoop>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <csignal>

namespace {
constexpr int kTickMs = 250;
constexpr int kStartMs = 10000;
constexpr int kStopMs = 15000;
} // namespace

int runCommand(const QStringList &command, const QProcessEnvironment &env, const std::function<void()> &tick,
               QTextStream &err)
{
    QStringList words;
    for (const QString &word : command)
        words << shellWord(word);
    err << "Running: " << words.join(QLatin1Char(' ')) << '\n';
    err.flush();

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);

    QEventLoop loop;
    // Quitting on finished is what lets the loop return; a child that never ends keeps it running
    // until the kill deadline, if a signal armed one.
    QObject::connect(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&tick] { tick(); });
    QTimer stopLimit;
    stopLimit.setSingleShot(true);
    QObject::connect(&stopLimit, &QTimer::timeout, &child, &QProcess::kill);
    QObject::connect(SignalWatcher::instance(), &SignalWatcher::caught, &child,
                     [&child, &stopLimit](int number) {
                         // Ctrl+C reaches the whole foreground group anyway; SIGTERM may have reached us
                         // alone.
                         if (child.processId() > 0)
                             ::kill(pid_t(child.processId()), number);
                         // Armed once only: a second signal is passed on again but leaves the
                         // first deadline counting.
                         if (!stopLimit.isActive())
                             stopLimit.start(kStopMs);
                     });

    child.start(command.first(), command.mid(1));
    if (!child.waitForStarted(kStartMs)) {
        err << QStringLiteral("kxdfu-sim: cannot run %1: %2\n").arg(command.first(), child.errorString());
        err.flush();
        return EXIT_COMMAND_NOT_RUN;
    }
    ticker.start(kTickMs);
    // The loop is entered only while the child still runs; a child that has already ended would
    // not emit finished again, and the loop would never be quit.
    if (child.state() != QProcess::NotRunning)
        loop.exec();
    ticker.stop();
    // One last tick after the loop, so what happened just before the child ended is handled too.
    tick();
    // A child ended by a signal reports the signal's number as its code.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 128 + child.exitCode();
}
