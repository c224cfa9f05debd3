#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// The built kxdfu as a script runs it: stdout and stderr apart, the exit status, and whether it
// ended by itself. With `terminal`, stderr is the slave of a pseudo-terminal (as in an
// interactive shell) while stdout stays a pipe.
struct KxdfuRun {
    bool finished = false; // ended by itself within the time limit
    int status = -1;
    QByteArray out;
    QByteArray err;

    QString describe() const
    {
        return QStringLiteral("status %1%2\nstdout:\n%3\nstderr:\n%4")
            .arg(status)
            .arg(finished ? QString() : QStringLiteral(" (did not end)"))
            .arg(QString::fromUtf8(out), QString::fromUtf8(err));
    }
};

class KxdfuProcess : public QProcess {
public:
    explicit KxdfuProcess(bool terminal)
    {
        if (!terminal)
            return;
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&m_master, &m_slave, nullptr, &raw, nullptr) != 0) {
            m_master = m_slave = -1;
            return;
        }
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        fcntl(m_master, F_SETFD, FD_CLOEXEC);
    }
    ~KxdfuProcess() override
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    bool terminalReady() const { return m_master >= 0; }

    // What the program wrote to the terminal so far.
    QByteArray drainTerminal()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t count = m_master < 0 ? -1 : ::read(m_master, buffer, sizeof buffer);
            if (count <= 0)
                break;
            m_terminal.append(buffer, int(count));
        }
        return m_terminal;
    }
    int terminalMaster() const { return m_master; }

protected:
    void setupChildProcess() override
    {
        if (m_slave >= 0)
            ::dup2(m_slave, STDERR_FILENO);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_terminal;
};

// Runs `program` with `args` in `env` until it exits or `timeoutMs` pass (then it is killed).
// `whileRunning` is called once the program has started (e.g. to send it a signal later).
inline KxdfuRun runKxdfu(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                         bool terminal = false, int timeoutMs = 60000,
                         const std::function<void(QProcess &)> &whileRunning = {})
{
    KxdfuRun run;
    KxdfuProcess process(terminal);
    if (terminal && !process.terminalReady())
        return run;
    process.setProcessEnvironment(env);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);

    QEventLoop loop;
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    std::unique_ptr<QSocketNotifier> notifier;
    if (terminal) {
        // A terminal has a small buffer: read it while the program writes.
        notifier = std::make_unique<QSocketNotifier>(process.terminalMaster(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&process] { process.drainTerminal(); });
    }
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);

    process.start(program, args);
    if (!process.waitForStarted(10000))
        return run;
    if (whileRunning)
        whileRunning(process);
    if (process.state() != QProcess::NotRunning)
        loop.exec();

    run.finished = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = terminal ? process.drainTerminal() : process.readAllStandardError();
    return run;
}
