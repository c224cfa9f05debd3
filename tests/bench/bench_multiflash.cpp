// How much three USB boards flashed by one kxdfu run cost against one: the built program as a
// child process, the boards emulated by the test bed (real hidapi and libusb) with simulated
// bootloaders that answer without busy polls. Prints elapsed and CPU time of both runs; fails
// (exit status 1) when three boards take more than 1.15 x the time of one, or the program's
// CPU time reaches 5 % of the elapsed time.
//
//   LD_PRELOAD=libumockdev-preload.so.0 build/tests/bench/bench_multiflash [--size BYTES]

#include "kxdfuprocess.h"
#include "simbootloader.h"
#include "simpackage.h"
#include "simtestbed.h"
#include "testbed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

double childCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

struct Figures {
    bool ok = false;
    qint64 elapsedMs = 0;
    double cpuMs = 0;
};

Figures flash(const QStringList &args, const QProcessEnvironment &env)
{
    Figures figures;
    const double cpuBefore = childCpuMs();
    QElapsedTimer timer;
    timer.start();
    const KxdfuRun run = runKxdfu(QStringLiteral(KXDFU_PROGRAM), args, env, false, 300000);
    figures.elapsedMs = timer.elapsed();
    figures.cpuMs = childCpuMs() - cpuBefore;
    figures.ok = run.finished && run.status == 0;
    if (!figures.ok)
        fprintf(stderr, "%s\n", qPrintable(run.describe()));
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int size = 64 * 1024;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--size"));
    if (at > 0 && at + 1 < args.size())
        size = args.at(at + 1).toInt();
    if (!Testbed::available() || !Testbed::instance()) {
        fprintf(stderr, "needs LD_PRELOAD=libumockdev-preload.so.0\n");
        return 2;
    }

    SimDeviceConfig config;
    config.erasePolls = 0;
    config.writePolls = 0;
    std::vector<std::unique_ptr<SimBootloader>> boards;
    for (int i = 0; i < 3; ++i) {
        boards.push_back(std::make_unique<SimBootloader>(config));
        // Without serial numbers, as on a production rig.
        Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*boards.back(), QStringLiteral("DFU HID Interface"), QString()),
                                          SimTestbed::usbBehaviour(boards.back().get()));
    }

    QTemporaryDir dir;
    const QByteArray body = SimPackage::body(size, 7);
    const QString package = dir.filePath(QStringLiteral("bench.dfu"));
    QFile file(package);
    if (!file.open(QIODevice::WriteOnly) || file.write(SimPackage::build(0x00C0FFEE, "bench", body)) < 0)
        return 2;
    file.close();
    QProcessEnvironment env = Testbed::instance()->childEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral(".config")));

    // One board (the first the program lists), then all three, through the same code path.
    const KxdfuRun list = runKxdfu(QStringLiteral(KXDFU_PROGRAM), {"list", "--product", "DFU HID Interface"}, env);
    const QString first = QString::fromUtf8(list.err).section(QLatin1Char(' '), 0, 0);
    const QStringList common{"flash", package, "--product", "DFU HID Interface", "--no-launch", "-q", "--all"};
    const Figures one = flash(common + QStringList{"--path", first}, env);
    const Figures three = flash(common, env);
    bool written = true;
    for (const auto &board : boards)
        written = written && board->image(body.size()) == body && board->violations().isEmpty();
    Testbed::shutdown();
    if (!one.ok || !three.ok || !written) {
        fprintf(stderr, "a flash failed\n");
        return 1;
    }

    const double ratio = double(three.elapsedMs) / double(one.elapsedMs);
    const double cpuOne = 100.0 * one.cpuMs / double(one.elapsedMs);
    const double cpuThree = 100.0 * three.cpuMs / double(three.elapsedMs);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    printf("| boards | body | elapsed ms | CPU ms (%% of elapsed) |\n|---|---|---|---|\n");
    printf("| 1 | %d B | %lld | %.0f (%.2f %%) |\n", size, one.elapsedMs, one.cpuMs, cpuOne);
    printf("| 3 | %d B | %lld | %.0f (%.2f %%) |\n", size, three.elapsedMs, three.cpuMs, cpuThree);
    printf("ratio 3/1: %.3f (bound 1.15); load average %.2f %.2f %.2f\n", ratio, load[0], load[1], load[2]);
    return ratio <= 1.15 && cpuOne < 5.0 && cpuThree < 5.0 ? 0 : 1;
}
