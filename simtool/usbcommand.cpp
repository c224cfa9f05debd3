// kxdfu-sim usb: a command run with the devices plugged in as emulated USB bootloaders.

#include "simbootloader.h"
#include "simdevices.h"
#include "simsessions.h"
#include "simtestbed.h"
#include "testbed.h"

#include "signalwatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kTraceFlushMs = 250;
constexpr int kStartMs = 10000;
// After a signal was passed on, how long the command has to end before it is killed.
constexpr int kStopMs = 15000;
constexpr int kNotStarted = 127;

QString imageName(const QString &serial, const QStringList &taken)
{
    QString name = QStringLiteral("usb-%1").arg(QString(serial).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")),
                                                                         QStringLiteral("_")));
    QString candidate = name + QLatin1String(".bin");
    for (int n = 2; taken.contains(candidate); ++n)
        candidate = QStringLiteral("%1-%2.bin").arg(name).arg(n);
    return candidate;
}

} // namespace

int runUsbCommand(const SimToolRequest &request)
{
    QTextStream err(stderr);
    Testbed *testbed = Testbed::instance();
    if (!testbed) {
        err << "kxdfu-sim: the USB emulation needs umockdev's preload library (Debian package umockdev)\n";
        return 4;
    }
    // The emulated devices' handlers use the models until the test bed is shut down, below.
    SimDevices devices;
    QString error;
    if (!request.logFile.isEmpty() && !devices.openLog(request.logFile, &error)) {
        err << QStringLiteral("kxdfu-sim: cannot write the log %1: %2\n").arg(request.logFile, error);
        return 4;
    }
    if (!request.imageDir.isEmpty() && !QDir().mkpath(request.imageDir)) {
        err << QStringLiteral("kxdfu-sim: cannot make the image directory %1\n").arg(request.imageDir);
        return 4;
    }
    QStringList names;
    err << QStringLiteral("kxdfu-sim: %1 emulated USB bootloader(s):\n").arg(request.devices.size());
    for (const SimDeviceSpec &spec : request.devices) {
        SimDevices::Device &device = devices.add(spec);
        EmulatedUsbDevice *usb = testbed->addUsbDevice(SimTestbed::usbDesc(*device.model, spec.product, spec.serial),
                                                       SimTestbed::usbBehaviour(device.model.get()));
        if (!usb) {
            err << "kxdfu-sim: the USB emulation did not take the device " << spec.serial << '\n';
            return 4;
        }
        device.id = usb->hidrawNode();
        device.imageName = imageName(spec.serial, names);
        names << device.imageName;
        err << QStringLiteral("  %1: \"%2\", serial %3, %4, board 0x%5, %6 bytes%7\n")
                   .arg(device.id, spec.product, spec.serial,
                        spec.config.vendorInterface ? QStringLiteral("bulk interface") : QStringLiteral("HID only"))
                   .arg(QString::number(spec.config.board, 16).rightJustified(8, QLatin1Char('0')).toUpper())
                   .arg(spec.config.space)
                   .arg(spec.text.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(spec.text));
    }
    devices.logDevices(QStringLiteral("usb"));
    QStringList words;
    for (const QString &word : request.command)
        words << shellWord(word);
    err << "Running: " << words.join(QLatin1Char(' ')) << '\n';
    err.flush();

    QProcess child;
    QProcessEnvironment env = testbed->childEnvironment();
    env.remove(QStringLiteral("KXDFU_SIM_PRELOADED"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);

    QEventLoop loop;
    QObject::connect(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    QTimer flush;
    QObject::connect(&flush, &QTimer::timeout, [&devices] { devices.flushTrace(); });
    QTimer stopLimit;
    stopLimit.setSingleShot(true);
    QObject::connect(&stopLimit, &QTimer::timeout, &child, &QProcess::kill);
    QObject::connect(SignalWatcher::instance(), &SignalWatcher::caught, &child, [&child, &stopLimit](int number) {
        // Ctrl+C reaches the whole foreground group anyway; SIGTERM only us.
        if (child.processId() > 0)
            ::kill(pid_t(child.processId()), number);
        if (!stopLimit.isActive())
            stopLimit.start(kStopMs);
    });

    child.start(request.command.first(), request.command.mid(1));
    int status = kNotStarted;
    if (!child.waitForStarted(kStartMs)) {
        err << QStringLiteral("kxdfu-sim: cannot run %1: %2\n").arg(request.command.first(), child.errorString());
        err.flush();
    } else {
        flush.start(kTraceFlushMs);
        if (child.state() != QProcess::NotRunning)
            loop.exec();
        flush.stop();
        // A child killed by a signal reports the signal's number as its code.
        status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 128 + child.exitCode();
    }
    devices.finish(request.imageDir, err);
    Testbed::shutdown();
    return status;
}
