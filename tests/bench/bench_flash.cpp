// Flashes a package over each path against the simulated bootloader answering without busy
// polls, and compares the time taken with the protocol's own pacing: every unit waits 50 ms
// before its status poll, every erase poll 100 ms, and RS485 adds a 500 ms pause after the
// erase command. The worker should add next to nothing on top of that floor, and should wait
// in its event loop rather than spin.
//
//   bench_flash [--size BYTES] [--path report|bulk|rs485|all]
//
// It then runs each path again in adaptive pacing against a device busy 0.5 ms per unit and
// 200 ms per erase, and prints the data phase (first unit to the end) in KiB/s.
//
// Run under LD_PRELOAD=libumockdev-preload.so.0 it also flashes through the real hidapi,
// libusb and Qt SerialPort against the umockdev test bed. Exits with 1 when a main path is
// outside its limits: elapsed/floor above 1.05, or CPU time at 5 % of the elapsed time or more,
// or elapsed/floor below 0.98 (a flash faster than its pauses allow has lost one of them).

#include "hiddfu_runner.h"
#include "hiddfu_worker.h"
#include "hidproxydesktop.h"
#include "serialsettings.h"
#include "simbootloader.h"
#include "simhidproxy.h"
#include "simpackage.h"
#include "simrs485line.h"
#include "simtestbed.h"
#include "testbed.h"
#include "uartcommunicator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTextStream>

#include <ctime>

namespace {
constexpr double MaxRatio = 1.05;
constexpr double MinRatio = 0.98;
constexpr double MaxCpuShare = 0.05;

struct Figures {
    QString path;
    bool ok = false;
    int units = 0;
    int erasePolls = 0;
    double elapsedMs = 0;
    double floorMs = 0;
    double cpuMs = 0;
    double dataMs = 0; // first unit to the end (adaptive rows)
    bool adaptive = false;
    bool checked = true; // counts for the exit status
};

double cpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int unitsOf(int size, int unit)
{
    return size <= unit ? 1 : 1 + (size - unit + unit - 1) / unit;
}

// Runs one flash through a runner and measures it up to its last event.
Figures measure(int medium, void *handle, SimBootloader &sim, SimPackage &package)
{
    Figures f;
    hiddfu_runner runner(medium);
    QEventLoop loop;
    int polls = 0;
    QElapsedTimer timer;
    qint64 dataStartNs = -1;
    QObject::connect(&runner, &hiddfu_runner::progress, &loop, [&](int v) {
        polls += v == DFU_PROGRESS_POLL;
        if (v == 0 && dataStartNs < 0)
            dataStartNs = timer.nsecsElapsed();
    });
    QObject::connect(&runner, &hiddfu_runner::error, &loop, [&](int code) {
        if (code == DFU_EVT_MESSAGE)
            return;
        f.ok = code == DFU_EVT_DONE;
        loop.quit();
    });
    const double cpu0 = cpuMs();
    timer.start();
    runner.start(QStringLiteral("flash"), handle, package.file());
    loop.exec();
    f.elapsedMs = timer.nsecsElapsed() / 1e6;
    f.dataMs = dataStartNs < 0 ? 0 : (timer.nsecsElapsed() - dataStartNs) / 1e6;
    f.cpuMs = cpuMs() - cpu0;
    f.erasePolls = polls;
    f.ok = f.ok && sim.violations().isEmpty() && sim.image(package.bodyBytes().size()) == package.bodyBytes();
    return f;
}

bool adaptiveRun = false;

// Fixed pacing: a device answering without busy polls, so that the run shows the pauses alone.
// Adaptive pacing: a device busy 0.5 ms per unit and 200 ms per erase.
SimDeviceConfig fastDevice(bool bulk)
{
    SimDeviceConfig c;
    c.vendorInterface = bulk;
    c.erasePolls = 0;
    c.writePolls = 0;
    if (adaptiveRun) {
        c.unitTimeUs = 500;
        c.eraseTimeUs = 200000;
    }
    return c;
}

Figures usb(bool bulk, int size, bool testbed)
{
    SimBootloader *sim = new SimBootloader(fastDevice(bulk)); // kept alive with a test bed device
    SimPackage package(sim->config().board, "bench", SimPackage::body(size));
    Figures f;
    if (testbed) {
        static int serial = 0;
        const QString product = QStringLiteral("KX Bench %1").arg(++serial);
        Testbed::instance()->addUsbDevice(
            SimTestbed::usbDesc(*sim, product, QStringLiteral("B%1").arg(serial)),
            SimTestbed::usbBehaviour(sim));
        HIDProxyDesktop proxy;
        const QStringList names = proxy.devices(QStringLiteral("Tavrin"), product);
        if (names.isEmpty() || !proxy.setDevice(names.first()))
            return f;
        f = measure(hiddfu_runner::MEDIUM_USB, &proxy, *sim, package);
        proxy.close();
    } else {
        SimHidProxy proxy(sim);
        proxy.setDevice(SimHidProxy::deviceName());
        f = measure(hiddfu_runner::MEDIUM_USB, &proxy, *sim, package);
        delete sim;
    }
    // The bulk path waits once more for the device to be idle before its final unit.
    f.units = bulk ? unitsOf(size, DFU_BULK_UNIT) + 1 : unitsOf(size, DFU_REPORT_UNIT);
    f.floorMs = f.units * 50.0 + f.erasePolls * 100.0;
    f.path = QString::fromLatin1(bulk ? "bulk" : "report") + (testbed ? " (hidapi, libusb)" : "");
    f.checked = !testbed;
    return f;
}

Figures rs485(int size, bool testbed)
{
    SimBootloader sim(fastDevice(false));
    sim.setBusAddress(3);
    SimPackage package(sim.config().board, "bench", SimPackage::body(size));
    QScopedPointer<SimRs485Line> line;
    QString port;
    if (testbed) {
        EmulatedSerialAdapter *adapter = Testbed::instance()->addSerialAdapter();
        line.reset(new SimRs485Line(
            &sim, [adapter]() { return adapter->readAvailable(); },
            [adapter](const QByteArray &bytes) { return adapter->write(bytes); }));
        port = adapter->portName();
    } else {
        line.reset(new SimRs485Line(&sim));
        port = line->portPath();
        QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{port});
    }
    UARTCommunicator comm;
    comm.setTarget(3);
    Figures f;
    if (!comm.open(port))
        return f;
    f = measure(hiddfu_runner::MEDIUM_RS485, &comm, sim, package);
    f.ok = f.ok && line->violations().isEmpty();
    f.units = unitsOf(size, DFU_UART_UNIT);
    f.floorMs = f.units * 50.0 + f.erasePolls * 100.0 + 500.0;
    f.path = testbed ? QStringLiteral("rs485 (ttyUSB)") : QStringLiteral("rs485 (pty)");
    f.checked = !testbed;
    comm.close();
    return f;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("kxbench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_flash"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Flash pacing benchmark against the simulated bootloader."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("size"), QStringLiteral("Body size in bytes (default 65536)."),
                      QStringLiteral("bytes"), QStringLiteral("65536")});
    parser.addOption({QStringLiteral("path"), QStringLiteral("report, bulk, rs485 or all (default)."),
                      QStringLiteral("path"), QStringLiteral("all")});
    parser.process(app);
    const int size = parser.value(QStringLiteral("size")).toInt();
    const QString path = parser.value(QStringLiteral("path"));
    const bool all = path == QLatin1String("all");
    const bool testbed = Testbed::available();

    QTextStream out(stdout);
    out << QStringLiteral("%1 bytes per flash; limits: %2 <= elapsed/floor <= %3, CPU < %4 % of elapsed\n")
               .arg(size)
               .arg(MinRatio)
               .arg(MaxRatio)
               .arg(MaxCpuShare * 100);
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7  %8\n")
               .arg(QStringLiteral("path"), -20)
               .arg(QStringLiteral("units"), 6)
               .arg(QStringLiteral("polls"), 6)
               .arg(QStringLiteral("elapsed ms"), 11)
               .arg(QStringLiteral("floor ms"), 9)
               .arg(QStringLiteral("ratio"), 6)
               .arg(QStringLiteral("CPU ms (%)"), 15)
               .arg(QStringLiteral("result"));
    out.flush();

    QList<Figures> runs;
    const auto run = [&](const Figures &f) {
        runs << f;
        if (adaptiveRun) {
            // Data phase: first unit to the end; RS485 against the line's own limit (frames of
            // unit, status request and reply, 10 bits a byte at 115200 Bd).
            const double kib = size / 1024.0;
            const double perSecond = f.dataMs > 0 ? kib / (f.dataMs / 1000.0) : 0;
            const double lineMs = f.units * (4 + 1 + DFU_UART_UNIT + 5 + 19) * 10 / 115.2;
            out << QStringLiteral("%1 %2 units  elapsed %3 ms  data phase %4 ms = %5 KiB/s%6  CPU %7 ms (%8 %)  %9\n")
                       .arg(f.path, -20)
                       .arg(f.units, 5)
                       .arg(f.elapsedMs, 0, 'f', 0)
                       .arg(f.dataMs, 0, 'f', 0)
                       .arg(perSecond, 0, 'f', 1)
                       .arg(f.path.startsWith(QLatin1String("rs485"))
                                ? QStringLiteral(" (line limit %1 ms)").arg(lineMs, 0, 'f', 0)
                                : QString())
                       .arg(f.cpuMs, 0, 'f', 0)
                       .arg(f.elapsedMs > 0 ? f.cpuMs * 100 / f.elapsedMs : 0, 0, 'f', 1)
                       .arg(f.ok ? QStringLiteral("ok") : QStringLiteral("FLASH FAILED"));
            out.flush();
            return f.ok;
        }
        const double ratio = f.floorMs > 0 ? f.elapsedMs / f.floorMs : 0;
        const double share = f.elapsedMs > 0 ? f.cpuMs / f.elapsedMs : 1;
        const bool under = ratio < MinRatio;
        const bool within = f.ok && !under && ratio <= MaxRatio && share < MaxCpuShare;
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7  %8\n")
                   .arg(f.path, -20)
                   .arg(f.units, 6)
                   .arg(f.erasePolls, 6)
                   .arg(f.elapsedMs, 11, 'f', 0)
                   .arg(f.floorMs, 9, 'f', 0)
                   .arg(ratio, 6, 'f', 3)
                   .arg(QStringLiteral("%1 (%2 %)").arg(f.cpuMs, 0, 'f', 0).arg(share * 100, 0, 'f', 2), 15)
                   .arg(!f.ok    ? QStringLiteral("FLASH FAILED")
                        : within ? QStringLiteral("ok")
                        : under  ? QStringLiteral("UNDER")
                                 : QStringLiteral("OVER"));
        out.flush();
        return within;
    };

    bool pass = true;
    for (const bool adaptiveMode : {false, true}) {
    adaptiveRun = adaptiveMode;
    hiddfu_worker::overridePacing(adaptiveMode ? hiddfu_worker::Pacing::Adaptive : hiddfu_worker::Pacing::Fixed);
    out << (adaptiveMode ? QStringLiteral("adaptive pacing (device: 0.5 ms per unit, 200 ms per erase)\n")
                         : QStringLiteral("fixed pacing\n"));
    if (all || path == QLatin1String("report"))
        pass &= run(usb(false, size, false));
    if (all || path == QLatin1String("bulk"))
        pass &= run(usb(true, size, false));
    if (all || path == QLatin1String("rs485"))
        pass &= run(rs485(size, false));
    if (testbed) {
        if (all || path == QLatin1String("bulk"))
            run(usb(true, size, true));
        if (all || path == QLatin1String("rs485"))
            run(rs485(size, true));
    }
    }
    if (testbed) {
        HIDProxyDesktop::cleanup();
        Testbed::shutdown();
    }
    return pass ? 0 : 1;
}
