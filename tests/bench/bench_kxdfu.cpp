// kxdfu as a production line runs it, against simulated bootloaders that answer without busy
// polls behind the umockdev test bed: for each path, the process's whole run compared with the
// protocol's pacing floor (every unit waits 50 ms before its status poll, every erase poll
// 100 ms, RS485 adds 500 ms after the erase, and the bulk path's idle wait before its last
// unit counts as one more unit), the time from the start of the process to its first request
// to the device, and the peak resident memory; then the window's unattended run on the same
// package for comparison. Prints figures, judges nothing.
//
//   LD_PRELOAD=libumockdev-preload.so.0 bench_kxdfu KXDFU KXHIDDFU [--size BYTES]
//   LD_PRELOAD=libumockdev-preload.so.0 bench_kxdfu KXDFU KXHIDDFU --serve
//
// --serve only puts the bulk device on the test bed, prints the environment a program needs to
// reach it, and serves it until its standard input closes (for timing tools run beside it).

#include "simbootloader.h"
#include "simpackage.h"
#include "simrs485line.h"
#include "simtestbed.h"
#include "testbed.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr quint32 kBoard = 0x00C0FFEE;

SimDeviceConfig fastDevice(bool bulk)
{
    SimDeviceConfig c;
    c.vendorInterface = bulk;
    c.erasePolls = 0;
    c.writePolls = 0;
    c.space = 1024 * 1024;
    return c;
}

int unitsOf(int size, int unit)
{
    return size <= unit ? 1 : 1 + (size - unit + unit - 1) / unit;
}

struct Row {
    QString name;
    int status = -1;
    double wallMs = 0;
    double floorMs = 0;
    double firstAccessMs = -1;
    // Where the time over the floor goes: from the start to the erase command (start-up,
    // discovery, opening, the status and version queries); over the units' pauses (from each
    // unit to its first status poll, less the pause); from a unit's last poll to the next unit;
    // from the last request to the device to the process's end.
    double toEraseMs = -1;
    double pauseExcessMs = 0;
    double turnaroundMs = 0;
    double afterLastMs = -1;
    long peakKb = 0;
};

// A device and the clock its timeline stamps count from.
struct Served {
    std::unique_ptr<SimBootloader> device;
    QElapsedTimer epoch;
};

long childrenPeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

Row run(const QString &name, const QString &program, const QStringList &args, const QProcessEnvironment &env,
        Served &served, int units, int unitMs, double extraMs)
{
    Row row;
    row.name = name;
    const int before = served.device->timeline().size();
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const double startMs = served.epoch.nsecsElapsed() / 1e6;
    QElapsedTimer wall;
    wall.start();
    process.start(program, args);
    process.waitForFinished(300000);
    row.wallMs = wall.nsecsElapsed() / 1e6;
    const double endMs = served.epoch.nsecsElapsed() / 1e6;
    row.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    row.peakKb = childrenPeakKb();

    const QList<SimBootloader::Stamp> timeline = served.device->timeline();
    if (timeline.size() > before)
        row.afterLastMs = endMs - timeline.last().us / 1000.0;
    int erasePolls = 0;
    bool erased = false;
    bool erasePollsEnded = false;
    bool unitsBegan = false;
    double unitMsAt = -1; // the unit waiting for its first poll
    double lastPollMs = -1;
    for (int i = before; i < timeline.size(); ++i) {
        const SimBootloader::Stamp &stamp = timeline.at(i);
        const double atMs = stamp.us / 1000.0;
        if (row.firstAccessMs < 0)
            row.firstAccessMs = atMs - startMs;
        const bool status = stamp.what.startsWith(QLatin1String("status"));
        const bool unit = stamp.what.startsWith(QLatin1String("bulk ")) || stamp.what.startsWith(QLatin1String("data "));
        if (!erased && stamp.what.startsWith(QLatin1String("erase"))) {
            erased = true;
            row.toEraseMs = atMs - startMs;
            continue;
        }
        if (!erased)
            continue;
        erasePollsEnded = erasePollsEnded || !status;
        if (!erasePollsEnded)
            ++erasePolls;
        if (unit) {
            if (unitsBegan && lastPollMs >= 0)
                row.turnaroundMs += atMs - lastPollMs;
            unitsBegan = true;
            unitMsAt = atMs;
        } else if (status && unitMsAt >= 0) {
            row.pauseExcessMs += atMs - unitMsAt - unitMs;
            unitMsAt = -1;
        }
        if (status)
            lastPollMs = atMs;
    }
    row.floorMs = units * double(unitMs) + erasePolls * 100.0 + extraMs;
    if (row.status != 0)
        fprintf(stderr, "%s: status %d\n%s\n", qPrintable(name), row.status, process.readAll().constData());
    return row;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("kxdfu", "The built kxdfu.");
    parser.addPositionalArgument("kxhiddfu", "The built kxhiddfu.");
    parser.addOption({"size", "Body size in bytes (default 65536; the report path takes at most 8192).", "bytes",
                      "65536"});
    parser.addOption({"serve", "Serve the bulk device until stdin closes."});
    parser.process(app);
    if (parser.positionalArguments().size() != 2 || !Testbed::instance()) {
        fprintf(stderr, "usage: LD_PRELOAD=libumockdev-preload.so.0 bench_kxdfu KXDFU KXHIDDFU [--size N]\n");
        return 2;
    }
    const QString kxdfu = parser.positionalArguments().at(0);
    const QString kxhiddfu = parser.positionalArguments().at(1);
    const int size = parser.value("size").toInt();

    QTemporaryDir home;
    QProcessEnvironment env = Testbed::instance()->childEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    {
        QSettings settings(home.filePath(".config/kxdevices.example/KXHidDFU.conf"), QSettings::IniFormat);
        settings.setValue("Updates/Auto", false);
    }

    Served bulk;
    bulk.device = std::make_unique<SimBootloader>(fastDevice(true));
    bulk.epoch.start();
    Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*bulk.device, "DFU HID Interface", "BENCH-BULK"),
                                      SimTestbed::usbBehaviour(bulk.device.get()));
    const QByteArray body = SimPackage::body(size, 3);
    const QString package = home.filePath("bench.dfu");
    QFile file(package);
    if (!file.open(QIODevice::WriteOnly) || file.write(SimPackage::build(kBoard, "bench", body)) < 0)
        return 1;
    file.close();

    if (parser.isSet("serve")) {
        QTextStream out(stdout);
        for (const char *key : {"LD_PRELOAD", "UMOCKDEV_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "LC_ALL"})
            out << key << '=' << env.value(key) << '\n';
        out << "PACKAGE=" << package << '\n';
        out.flush();
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        return 0;
    }

    Served report;
    report.device = std::make_unique<SimBootloader>(fastDevice(false));
    report.epoch.start();
    Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*report.device, "KX-WDT DFU", "BENCH-REPORT"),
                                      SimTestbed::usbBehaviour(report.device.get()));
    const int reportSize = qMin(size, 8192);
    const QString reportPackage = home.filePath("report.dfu");
    QFile reportFile(reportPackage);
    if (!reportFile.open(QIODevice::WriteOnly) ||
        reportFile.write(SimPackage::build(kBoard, "bench", SimPackage::body(reportSize, 5))) < 0)
        return 1;
    reportFile.close();

    Served bus;
    bus.device = std::make_unique<SimBootloader>(fastDevice(false));
    bus.device->setBusAddress(5);
    bus.epoch.start();
    EmulatedSerialAdapter *adapter = Testbed::instance()->addSerialAdapter();
    SimRs485Line line(
        bus.device.get(), [adapter] { return adapter->readAvailable(); },
        [adapter](const QByteArray &bytes) { return adapter->write(bytes); });

    QList<Row> rows;
    const QStringList flash{"flash", package, "-q"};
    rows << run("kxdfu, USB bulk", kxdfu, flash + QStringList{"--product", "DFU HID Interface"}, env, bulk,
                unitsOf(size, 512) + 1, 50, 0);
    rows << run("kxdfu, USB reports", kxdfu, QStringList{"flash", reportPackage, "-q", "--product", "KX-WDT DFU"}, env,
                report, unitsOf(reportSize, 56), 50, 0);
    rows << run("kxdfu, RS485 adapter", kxdfu,
                flash + QStringList{"--device", adapter->portName(), "--baud", "115200", "--address", "5"}, env, bus,
                unitsOf(size, 248), 50, 500);
    rows << run("kxdfu info, USB", kxdfu, {"info", "-q", "--product", "DFU HID Interface"}, env, bulk, 0, 0, 0);
    rows << run("kxhiddfu --accept, USB bulk", kxhiddfu, {"--product", "DFU HID Interface", "--file", package, "--accept"},
                env, bulk, unitsOf(size, 512) + 1, 50, 0);

    QTextStream out(stdout);
    out << QStringLiteral("%1-byte body (report path %2); peak RSS is the largest child so far\n").arg(size).arg(reportSize);
    out << "| run | status | wall ms | floor ms | wall/floor | first request ms | peak RSS MB |\n|---|---|---|---|---|---|---|\n";
    for (const Row &row : rows)
        out << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |\n")
                   .arg(row.name)
                   .arg(row.status)
                   .arg(row.wallMs, 0, 'f', 0)
                   .arg(row.floorMs, 0, 'f', 0)
                   .arg(row.floorMs > 0 ? QString::number(row.wallMs / row.floorMs, 'f', 3) : QStringLiteral("-"))
                   .arg(row.firstAccessMs, 0, 'f', 1)
                   .arg(row.peakKb / 1024.0, 0, 'f', 1);
    out << "\nwall over the floor, ms: start to erase command | over the units' pauses | unit's last poll to next "
           "unit | last request to exit\n|---|---|---|---|---|\n";
    for (const Row &row : rows) {
        if (row.floorMs > 0)
            out << QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n")
                       .arg(row.name)
                       .arg(row.toEraseMs, 0, 'f', 1)
                       .arg(row.pauseExcessMs, 0, 'f', 1)
                       .arg(row.turnaroundMs, 0, 'f', 1)
                       .arg(row.afterLastMs, 0, 'f', 1);
    }
    return 0;
}
