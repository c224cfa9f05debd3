// Flashes a package over each path against the simulated bootloader answering without busy
// polls, and compares the time taken with the protocol's own pacing: every unit waits 50 ms
// before its status poll, every erase poll 100 ms, and RS485 adds a 500 ms pause after the
// erase command. The worker should add next to nothing on top of that floor, and should wait
// in its event loop rather than spin.
//
//   bench_flash [--size BYTES] [--path report|bulk|rs485|all]
//
// It then runs each path again in adaptive pacing against a device busy 0.5 ms per unit and
// 200 ms per erase, and prints the data phase (first unit to the end) in KiB/s. RS485 runs
// once more on a line that takes the time of a real one at 115200 Bd (a pseudo-terminal alone
// has no line speed), in both pacings, against the line's own limit: the bytes the data phase
// must put on the wire, 10 bits each at 115200 Bd.
//
// Run under LD_PRELOAD=libumockdev-preload.so.0 it also flashes through the real hidapi,
// libusb and Qt SerialPort against the umockdev test bed (these rows are printed, not judged).
// Exits with 1 when a judged row is outside its limits; fixed pacing: elapsed/floor above
// 1.02 or below 0.98 (a flash faster than its pauses allow has lost one of them), or CPU time
// at 5 % of the elapsed time or more; adaptive pacing: reports under 20 KiB/s, bulk under
// 200 KiB/s or a whole flash of 1 s or more, RS485 on the line over 1.15 x the line's limit.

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
constexpr double MaxRatio = 1.02;
constexpr double MinRatio = 0.98;
constexpr double MaxCpuShare = 0.05;
// Adaptive pacing: data phase throughput in KiB/s, the bulk path's whole flash, and the data
// phase on an RS485 line against the line's own limit.
constexpr double MinReportKiBs = 20;
constexpr double MinBulkKiBs = 200;
constexpr double MaxBulkFlashMs = 1000;
constexpr double MaxLineRatio = 1.15;
constexpr unsigned LineBaud = 115200;

struct Figures {
    QString path;
    bool ok = false;
    int units = 0;
    int erasePolls = 0;
    double elapsedMs = 0;
    double floorMs = 0;
    double cpuMs = 0;
    double dataMs = 0; // first unit to the end (adaptive rows)
    // RS485 on an emulated line: the wire time of the bytes the data phase needs, and of those
    // this run put on the wire (every status poll and its reply included).
    double lineMs = 0;
    double wireMs = 0;
    bool checked = true; // counts for the exit status
    QString failure;     // why the flash failed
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
    QObject::connect(&runner, &hiddfu_runner::error, &loop, [&](int code, const QVariant &param) {
        if (code == DFU_EVT_MESSAGE)
            return;
        f.ok = code == DFU_EVT_DONE;
        if (!f.ok)
            f.failure = QStringLiteral("%1: %2").arg(code).arg(param.toString());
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
    if (f.ok && !sim.violations().isEmpty())
        f.failure = sim.violations().first();
    else if (f.ok && sim.image(package.bodyBytes().size()) != package.bodyBytes())
        f.failure = QStringLiteral("image differs");
    f.ok = f.failure.isEmpty();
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
        if (names.isEmpty() || !proxy.setDevice(names.first())) {
            f.failure = QStringLiteral("the emulated device did not open");
            return f;
        }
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

// The data phase's frames on the wire from the first set-address on, each answered status
// request with its reply; bytes.
int wireBytes(const QList<QByteArray> &frames)
{
    constexpr int StatusReply = 4 + 1 + 14;
    int bytes = 0;
    bool data = false;
    for (const QByteArray &f : frames) {
        const QByteArray payload = f.mid(3, f.size() - 4);
        data = data || (payload.size() == 6 && payload[0] == char(DFU_REPORT_COMMAND) &&
                        payload[1] == char(DFU_CMD_SET_ADDRESS));
        if (!data)
            continue;
        bytes += f.size();
        if (payload == QByteArray(1, char(DFU_REPORT_STATUS)))
            bytes += StatusReply;
    }
    return bytes;
}

double wireMs(qint64 bytes)
{
    return bytes * 10 * 1000.0 / LineBaud;
}

// `line`: on a line that takes the time of a real one at 115200 Bd.
Figures rs485(int size, bool testbed, bool line)
{
    SimBootloader sim(fastDevice(false));
    sim.setBusAddress(3);
    SimPackage package(sim.config().board, "bench", SimPackage::body(size));
    QScopedPointer<SimRs485Line> responder;
    QString port;
    if (testbed) {
        EmulatedSerialAdapter *adapter = Testbed::instance()->addSerialAdapter();
        responder.reset(new SimRs485Line(
            &sim, [adapter]() { return adapter->readAvailable(); },
            [adapter](const QByteArray &bytes) { return adapter->write(bytes); }));
        port = adapter->portName();
    } else {
        responder.reset(new SimRs485Line(&sim));
        port = responder->portPath();
        QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{port});
    }
    if (line)
        responder->setLineSpeed(LineBaud);
    UARTCommunicator comm;
    comm.setTarget(3);
    Figures f;
    if (!comm.open(port)) {
        f.failure = QStringLiteral("%1 did not open").arg(port);
        return f;
    }
    f = measure(hiddfu_runner::MEDIUM_RS485, &comm, sim, package);
    if (f.ok && !responder->violations().isEmpty()) {
        f.failure = responder->violations().first();
        f.ok = false;
    }
    f.units = unitsOf(size, DFU_UART_UNIT);
    f.floorMs = f.units * 50.0 + f.erasePolls * 100.0 + 500.0;
    // Each unit framed (4 bytes) behind its channel byte, one status request (5) and reply
    // (19) per unit, and two set-address commands (10) with theirs.
    if (line) {
        f.lineMs = wireMs(size + f.units * (4 + 1 + 5 + 19) + 2 * (10 + 5 + 19));
        f.wireMs = wireMs(wireBytes(responder->frames()));
    }
    f.path = testbed ? QStringLiteral("rs485 (ttyUSB)")
             : line  ? QStringLiteral("rs485 (line %1)").arg(LineBaud)
                     : QStringLiteral("rs485 (pty)");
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
    // Fixed pacing: elapsed against the floor of the pauses.
    const auto fixedRow = [&](const Figures &f) {
        const double ratio = f.floorMs > 0 ? f.elapsedMs / f.floorMs : 0;
        const double share = f.elapsedMs > 0 ? f.cpuMs / f.elapsedMs : 1;
        QString result = QStringLiteral("ok");
        if (!f.ok)
            result = QStringLiteral("FAIL: flash failed (%1)").arg(f.failure);
        else if (ratio < MinRatio)
            result = QStringLiteral("FAIL: under the floor");
        else if (ratio > MaxRatio)
            result = QStringLiteral("FAIL: over %1 x the floor").arg(MaxRatio);
        else if (share >= MaxCpuShare)
            result = QStringLiteral("FAIL: CPU");
        const bool pass = result == QLatin1String("ok");
        if (!f.checked)
            result = f.ok ? QStringLiteral("(not judged)") : result;
        if (f.lineMs > 0)
            result += QStringLiteral("  line limit %1 ms, on the wire %2 ms")
                          .arg(f.lineMs, 0, 'f', 0)
                          .arg(f.wireMs, 0, 'f', 0);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7  %8\n")
                   .arg(f.path, -20)
                   .arg(f.units, 6)
                   .arg(f.erasePolls, 6)
                   .arg(f.elapsedMs, 11, 'f', 0)
                   .arg(f.floorMs, 9, 'f', 0)
                   .arg(ratio, 6, 'f', 3)
                   .arg(QStringLiteral("%1 (%2 %)").arg(f.cpuMs, 0, 'f', 0).arg(share * 100, 0, 'f', 2), 15)
                   .arg(result);
        out.flush();
        return pass || !f.checked;
    };
    // Adaptive pacing: the data phase (first unit to the end) as KiB/s, and on an RS485 line
    // against the line's own limit.
    const auto adaptiveRow = [&](const Figures &f) {
        const double perSecond = f.dataMs > 0 ? size / 1024.0 / (f.dataMs / 1000.0) : 0;
        const bool line = f.path.startsWith(QLatin1String("rs485 (line"));
        const bool report = f.path == QLatin1String("report");
        const bool bulk = f.path == QLatin1String("bulk");
        QString result = QStringLiteral("ok");
        if (!f.ok)
            result = QStringLiteral("FAIL: flash failed (%1)").arg(f.failure);
        else if (report && perSecond < MinReportKiBs)
            result = QStringLiteral("FAIL: under %1 KiB/s").arg(MinReportKiBs);
        else if (bulk && perSecond < MinBulkKiBs)
            result = QStringLiteral("FAIL: under %1 KiB/s").arg(MinBulkKiBs);
        else if (bulk && f.elapsedMs >= MaxBulkFlashMs)
            result = QStringLiteral("FAIL: flash of %1 ms or more").arg(MaxBulkFlashMs);
        else if (line && f.dataMs > MaxLineRatio * f.lineMs)
            result = QStringLiteral("FAIL: over %1 x the line's limit").arg(MaxLineRatio);
        const bool judged = f.checked && (report || bulk || line);
        const bool pass = result == QLatin1String("ok");
        if (!judged)
            result = f.ok ? QStringLiteral("(not judged)") : result;
        if (f.lineMs > 0)
            result += QStringLiteral("  line limit %1 ms (data phase %2 x), on the wire %3 ms")
                          .arg(f.lineMs, 0, 'f', 0)
                          .arg(f.dataMs / f.lineMs, 0, 'f', 3)
                          .arg(f.wireMs, 0, 'f', 0);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6  %7\n")
                   .arg(f.path, -20)
                   .arg(f.units, 6)
                   .arg(f.elapsedMs, 11, 'f', 0)
                   .arg(f.dataMs, 9, 'f', 0)
                   .arg(perSecond, 8, 'f', 1)
                   .arg(QStringLiteral("%1 (%2 %)")
                            .arg(f.cpuMs, 0, 'f', 0)
                            .arg(f.cpuMs * 100 / qMax(1.0, f.elapsedMs), 0, 'f', 1),
                        15)
                   .arg(result);
        out.flush();
        return pass || !judged;
    };

    bool pass = true;
    for (const bool adaptiveMode : {false, true}) {
        adaptiveRun = adaptiveMode;
        hiddfu_worker::overridePacing(adaptiveMode ? hiddfu_worker::Pacing::Adaptive
                                                   : hiddfu_worker::Pacing::Fixed);
        if (adaptiveMode) {
            out << QStringLiteral(
                       "\nadaptive pacing (device: 0.5 ms per unit, 200 ms per erase); limits: reports >= %1 "
                       "KiB/s, bulk >= %2 KiB/s and under %3 ms, RS485 line <= %4 x its limit\n")
                       .arg(MinReportKiBs)
                       .arg(MinBulkKiBs)
                       .arg(MaxBulkFlashMs)
                       .arg(MaxLineRatio);
            out << QStringLiteral("%1 %2 %3 %4 %5 %6  %7\n")
                       .arg(QStringLiteral("path"), -20)
                       .arg(QStringLiteral("units"), 6)
                       .arg(QStringLiteral("elapsed ms"), 11)
                       .arg(QStringLiteral("data ms"), 9)
                       .arg(QStringLiteral("KiB/s"), 8)
                       .arg(QStringLiteral("CPU ms (%)"), 15)
                       .arg(QStringLiteral("result"));
        } else {
            out << QStringLiteral(
                       "%1 bytes per flash\nfixed pacing (device never busy); limits: %2 <= elapsed/floor "
                       "<= %3, CPU < %4 % of elapsed\n")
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
        }
        out.flush();
        const auto row = [&](const Figures &f) { pass &= adaptiveMode ? adaptiveRow(f) : fixedRow(f); };
        if (all || path == QLatin1String("report"))
            row(usb(false, size, false));
        if (all || path == QLatin1String("bulk"))
            row(usb(true, size, false));
        if (all || path == QLatin1String("rs485")) {
            row(rs485(size, false, false));
            // On the emulated line fixed pacing adds the wire time to its pauses: printed only.
            Figures onLine = rs485(size, false, true);
            onLine.checked = adaptiveMode;
            row(onLine);
        }
        if (testbed) {
            if (all || path == QLatin1String("report"))
                row(usb(false, size, true));
            if (all || path == QLatin1String("bulk"))
                row(usb(true, size, true));
            if (all || path == QLatin1String("rs485"))
                row(rs485(size, true, false));
        }
    }
    out << (pass ? QStringLiteral("PASS\n") : QStringLiteral("FAIL\n"));
    if (testbed) {
        HIDProxyDesktop::cleanup();
        Testbed::shutdown();
    }
    return pass ? 0 : 1;
}
