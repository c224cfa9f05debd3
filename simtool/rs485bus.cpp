// kxdfu-sim rs485: the devices on a pseudo-terminal bus.

#include "commandrun.h"
#include "simbootloader.h"
#include "simdevices.h"
#include "simrs485line.h"
#include "simsessions.h"

#include "exitstatus.h"
#include "optionvalues.h"
#include "settingsfile.h"
#include "signalwatcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// How often the trace reaches the log while the bus is served.
constexpr int kTraceFlushMs = 250;

// Points `link` at `target`, replacing only a link that already points at a pseudo-terminal
// (one an earlier run left behind).
bool makeLink(const QString &target, const QString &link, QString *error)
{
    const QFileInfo info(link);
    // Checked in this order: a link into /dev/pts/ is taken as one an earlier run left and may be
    // replaced, while any other link, or an existing plain file or directory, is refused.
    if (info.isSymLink() && !info.symLinkTarget().startsWith(QLatin1String("/dev/pts/"))) {
        *error = QStringLiteral("%1 exists and links elsewhere than to a pseudo-terminal").arg(link);
        return false;
    }
    if (!info.isSymLink() && info.exists()) {
        *error = QStringLiteral("%1 exists and is no symbolic link").arg(link);
        return false;
    }
    // The new link is made under a temporary name, e.g. /tmp/ttyBUS.kxdfu-sim-4242 for process
    // 4242, then renamed over `link`, so an old link is swapped in one step rather than removed
    // first.
    const QString temporary = QStringLiteral("%1.kxdfu-sim-%2").arg(link).arg(::getpid());
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(temporary).constData()) != 0 ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(link).constData()) != 0) {
        *error = QStringLiteral("cannot make the link %1: %2")
                     .arg(link, QString::fromLocal8Bit(std::strerror(errno)));
        // Removes the temporary link when symlink succeeded but rename failed; when symlink itself
        // failed there is nothing to remove.
        QFile::remove(temporary);
        return false;
    }
    return true;
}

void printBanner(QTextStream &err, const QString &port, const QString &pty, const SimToolRequest &request,
                 const QList<SimDevices::Device *> &devices)
{
    // Without --link the port is the pseudo-terminal itself, so it is named once; otherwise it
    // reads, for example, "/tmp/ttyBUS (/dev/pts/3)".
    const QString where = port == pty ? port : QStringLiteral("%1 (%2)").arg(port, pty);
    err << QStringLiteral("kxdfu-sim: an RS485 bus with %1 simulated device(s) on %2, %3 Bd:\n")
               .arg(devices.size())
               .arg(where)
               .arg(request.baud);
    QStringList addresses;
    for (const SimDevices::Device *device : devices) {
        const SimDeviceConfig &config = device->description.config;
        err << QStringLiteral("  address %1: \"%2\", board %3, %4 bytes, version \"%5\"%6\n")
                   .arg(device->description.address)
                   .arg(QString::fromUtf8(device->description.name))
                   .arg(hexWordText(config.board))
                   .arg(config.space)
                   .arg(QString::fromUtf8(config.version))
                   .arg(device->description.text.isEmpty()
                            ? QString()
                            : QStringLiteral(" (%1)").arg(device->description.text));
        addresses << QString::number(device->description.address);
    }
    // The options the printed commands share, with the port quoted for the shell when it needs to
    // be.
    const QString line = QStringLiteral("--device %1 --baud %2").arg(shellWord(port)).arg(request.baud);
    err << "Reach it with kxdfu:\n";
    err << QStringLiteral("  kxdfu list %1\n").arg(line);
    err << QStringLiteral("  kxdfu flash PKG %1 --address %2\n").arg(line, addresses.join(QLatin1Char(',')));
    err << QStringLiteral("With the window, once the port is in the settings file %1:\n")
               .arg(userSettingsFile());
    err << "  [RS485]\n";
    err << QStringLiteral("  VirtualPorts=%1\n").arg(port);
    // The window's example takes only the first device's address; argument parsing always leaves
    // at least one device in the request.
    err << QStringLiteral("  kxhiddfu --type boot3 %1 --address %2 --file PKG\n")
               .arg(line, addresses.first());
    if (request.command.isEmpty())
        err << "Serving until Ctrl+C (SIGINT) or SIGTERM, then a summary per device.\n";
    err.flush();
}

} // namespace

QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./@:+=,-]+$"));
    // A word made only of these characters needs no quoting and comes back unchanged.
    if (plain.match(word).hasMatch())
        return word;
    // Otherwise the word is wrapped in single quotes, and each quote inside becomes close, escaped
    // quote, reopen: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(word).replace(QLatin1String("'"), QLatin1String("'\\''")) +
           QLatin1Char('\'');
}

int runRs485Bus(const SimToolRequest &request)
{
    QTextStream err(stderr);
    SimDevices devices;
    QString error;
    if (!devices.prepareOutput(request.logFile, request.imageDir, &error)) {
        err << "kxdfu-sim: " << error << '\n';
        return EXIT_NOT_STARTED;
    }
    // Made after the devices, so that its thread has stopped before they go.
    SimRs485Line line;
    if (!line.isValid()) {
        err << "kxdfu-sim: cannot make a pseudo-terminal\n";
        return EXIT_NOT_STARTED;
    }
    line.setLineSpeed(request.baud);
    const QString pty = line.portPath();
    // A link is named by its absolute path, so the banner, the device ids and the final removal do
    // not depend on the working directory.
    const QString port = request.link.isEmpty() ? pty : QFileInfo(request.link).absoluteFilePath();
    if (!request.link.isEmpty() && !makeLink(pty, port, &error)) {
        err << "kxdfu-sim: " << error << '\n';
        return EXIT_NOT_STARTED;
    }
    for (const SimDeviceDescription &description : request.devices) {
        SimDevices::Device &device = devices.add(description);
        // For example, port /tmp/ttyBUS with address 5 gives the id /tmp/ttyBUS@5 and the image
        // file rs485-5.bin.
        device.id = QStringLiteral("%1@%2").arg(port).arg(description.address);
        device.imageName = QStringLiteral("rs485-%1.bin").arg(description.address);
        device.model->setBusName(description.name);
        line.addDevice(quint8(description.address), device.model.get());
    }
    devices.logDevices(QStringLiteral("rs485"));
    printBanner(err, port, pty, request, devices.devices());

    // Copies the line's framing violations into the devices before each flush, so they reach the
    // log together with the devices' trace.
    const auto flushTrace = [&] {
        devices.setLineViolations(port, line.violations());
        devices.flushTrace();
    };
    // -1 marks that no command ran, which decides the exit status below.
    int commandStatus = -1;
    if (!request.command.isEmpty()) {
        commandStatus =
            runCommand(request.command, QProcessEnvironment::systemEnvironment(), flushTrace, err);
    } else {
        QTimer flush;
        QObject::connect(&flush, &QTimer::timeout, flushTrace);
        flush.start(kTraceFlushMs);
        SignalWatcher *watcher = SignalWatcher::instance();
        QObject::connect(watcher, &SignalWatcher::caught, QCoreApplication::instance(),
                         &QCoreApplication::quit);
        // A signal caught before this connection was made would never quit the loop, so the loop
        // is skipped when the watcher already reports one.
        if (!watcher->caughtSignal())
            QCoreApplication::exec();
    }

    devices.setLineViolations(port, line.violations());
    const bool imagesWritten = devices.finish(request.imageDir, err);
    // The link is removed only while it still points at this run's pseudo-terminal; one that has
    // since been pointed elsewhere is left alone.
    if (!request.link.isEmpty() && QFileInfo(port).symLinkTarget() == pty)
        QFile::remove(port);
    // When a command ran, its own status wins over unwritten images and protocol violations, which
    // then appear only in the summary.
    if (commandStatus >= 0)
        return commandStatus;
    if (!imagesWritten)
        return EXIT_FAILED;
    return devices.violationCount() > 0 ? EXIT_FAILED : EXIT_OK;
}
