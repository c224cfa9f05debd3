// The pauses a real device relies on: the gap between a command or data unit and the status
// request that follows it. The model answers at once, so a pause that went missing would
// otherwise only make every test faster.

#include "hiddfu_uart_worker.h"
#include "hiddfu_usb_worker.h"
#include "linewrites.h"
#include "noviolations.h"
#include "rs485device.h"
#include "simhidproxy.h"
#include "simpackage.h"
#include "workerharness.h"

#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <limits>
#include <memory>

namespace {
enum Path { Rs485, Reports, Bulk };

// How much shorter than its pause a gap may look. Every stamp is taken on the worker's own
// thread: report and bulk traffic by the simulated device as the worker calls it, RS485 frames
// as the worker's write() returns (the device's responder thread may read them late). A late
// stamp there can only lengthen a gap; what is left is rounding.
constexpr qint64 SlackUs = 1000;

// The RS485 frames as the worker wrote them, named as the device's timeline names them.
QList<SimBootloader::Stamp> writtenTimeline()
{
    QList<SimBootloader::Stamp> timeline;
    for (const LineWrites::Frame &f : LineWrites::frames()) {
        const QByteArray &p = f.payload;
        QString what = QStringLiteral("other");
        if (p.size() >= 2 && p[0] == char(DFU_REPORT_COMMAND))
            what = p[1] == char(DFU_CMD_ERASE)           ? QStringLiteral("erase")
                   : p[1] == char(DFU_CMD_ERASE_STORAGE) ? QStringLiteral("storage-erase")
                                                         : QStringLiteral("command");
        else if (!p.isEmpty() && p[0] == char(DFU_REPORT_DATA))
            what = QStringLiteral("data");
        else if (p.size() == 1 && p[0] == char(DFU_REPORT_STATUS))
            what = QStringLiteral("status");
        timeline.append({f.us, what});
    }
    return timeline;
}

// One device on `path` with the worker that drives it.
struct PacedDevice {
    explicit PacedDevice(Path path, const SimDeviceConfig &config)
    {
        if (path == Rs485) {
            bus = std::make_unique<Rs485Device>(config);
            sim = &bus->sim;
            handle = &bus->comm;
            ready = bus->opened;
            LineWrites::watch(bus->line.portPath());
            return;
        }
        usbDevice = std::make_unique<SimBootloader>(config);
        proxy = std::make_unique<SimHidProxy>(usbDevice.get());
        sim = usbDevice.get();
        handle = proxy.get();
        ready = proxy->setDevice(SimHidProxy::deviceName());
    }
    hiddfu_worker *newWorker() const
    {
        if (bus)
            return new hiddfu_uart_worker;
        return new hiddfu_usb_worker;
    }
    // Hands the communicator to the worker's thread, as the runner does.
    void lend(WorkerHarness &harness)
    {
        if (bus)
            bus->comm.moveToThread(harness.thread());
    }

    std::unique_ptr<Rs485Device> bus;
    std::unique_ptr<SimBootloader> usbDevice;
    std::unique_ptr<SimHidProxy> proxy;
    SimBootloader *sim = nullptr;
    void *handle = nullptr;
    bool ready = false;
};
} // namespace

class TestPacing : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void gapBeforeStatus_data();
    void gapBeforeStatus();
    void deviceStalledByErase();
    void exactImage_data();
    void exactImage();
    void adaptiveGuard_data();
    void adaptiveGuard();
};

void TestPacing::cleanup()
{
    QSettings().remove(QLatin1String(hiddfu_worker::PacingKey));
    hiddfu_worker::overridePacing(std::nullopt);
}

void TestPacing::gapBeforeStatus_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("storage");  // the storage erase instead of a flash
    QTest::addColumn<QString>("after"); // entries starting with this
    QTest::addColumn<int>("floorMs");

    // RS485: 500 ms after the erase command, then the erase wait's own 100 ms before its first
    // query. The reply window comes after the query and adds nothing to the gap.
    QTest::newRow("rs485 erase") << int(Rs485) << false << "erase" << 600;
    QTest::newRow("rs485 unit") << int(Rs485) << false << "data" << 50;
    QTest::newRow("rs485 storage erase") << int(Rs485) << true << "storage-erase" << 600;
    QTest::newRow("reports erase") << int(Reports) << false << "erase" << 100;
    QTest::newRow("reports unit") << int(Reports) << false << "data" << 50;
    QTest::newRow("usb storage erase") << int(Reports) << true << "storage-erase" << 100;
    QTest::newRow("bulk erase") << int(Bulk) << false << "erase" << 100;
    QTest::newRow("bulk unit") << int(Bulk) << false << "bulk" << 50;
}

// Every such entry is followed by a status request, no sooner than the floor.
void TestPacing::gapBeforeStatus()
{
    QFETCH(int, path);
    QFETCH(bool, storage);
    QFETCH(QString, after);
    QFETCH(int, floorMs);
    SimDeviceConfig config;
    config.vendorInterface = path == Bulk;
    PacedDevice dev(Path(path), config);
    QVERIFY(dev.ready);
    SimPackage package(config.board, "paced", SimPackage::body(1200, 3));

    WorkerHarness harness(dev.newWorker());
    dev.lend(harness);
    QVERIFY(storage ? harness.erase(dev.handle) : harness.flash(dev.handle, package.file()));
    QVERIFY(harness.waitFinished());
    QVERIFY2(harness.finishedStatus(), qPrintable(harness.outcomes().join(QLatin1Char('|'))));
    KX_VERIFY_NO_VIOLATIONS(dev.sim->violations());

    const QList<SimBootloader::Stamp> timeline = path == Rs485 ? writtenTimeline() : dev.sim->timeline();
    // Every frame written reached the device (the device also stamps status requests).
    if (path == Rs485)
        QCOMPARE(timeline.size(), dev.sim->timeline().size());
    int gaps = 0;
    qint64 shortest = std::numeric_limits<qint64>::max();
    QString shortestAfter;
    for (int i = 0; i < timeline.size(); ++i) {
        if (!timeline[i].what.startsWith(after))
            continue;
        int next = i + 1;
        while (next < timeline.size() && !timeline[next].what.startsWith(QLatin1String("status")))
            ++next;
        QVERIFY2(next < timeline.size(), qPrintable(QStringLiteral("no status after ") + timeline[i].what));
        ++gaps;
        const qint64 gap = timeline[next].us - timeline[i].us;
        if (gap < shortest) {
            shortest = gap;
            shortestAfter = timeline[i].what;
        }
    }
    QVERIFY(gaps > 0);
    QVERIFY2(shortest >= floorMs * 1000LL - SlackUs,
             qPrintable(QStringLiteral("%1 ms from \"%2\" to the next status request, floor %3 ms")
                            .arg(shortest / 1000.0, 0, 'f', 1)
                            .arg(shortestAfter)
                            .arg(floorMs)));
}

// A device busy with erasing its whole area hears nothing for a while; the pause after the
// erase command is what lets the erase wait's first query through. The device counts its
// silence from when its responder read the erase, which a loaded machine may delay: 400 ms
// leaves that 200 ms against the 600 ms the worker waits, and still silences a first query
// that comes without the pause.
void TestPacing::deviceStalledByErase()
{
    SimDeviceConfig config;
    config.statusSilenceMs = 400;
    PacedDevice dev(Rs485, config);
    QVERIFY(dev.ready);
    SimPackage package(config.board, "stalled", SimPackage::body(600, 4));

    WorkerHarness harness(dev.newWorker());
    dev.lend(harness);
    QVERIFY(harness.flash(dev.handle, package.file()));
    QVERIFY(harness.waitFinished());
    QCOMPARE(harness.outcomes(), QStringList{QStringLiteral("0:")});
    QVERIFY(dev.sim->image(600) == package.bodyBytes());
    KX_VERIFY_NO_VIOLATIONS(dev.bus->violations());
}

void TestPacing::exactImage_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("adaptive");
    QTest::addColumn<bool>("advancing"); // the device reports its write offset per unit
    QTest::addColumn<bool>("lateBusy");  // busy by time, its flag set 3 ms after a unit arrived
    for (const bool adaptive : {true, false}) {
        for (const bool late : {false, true}) {
            const char *mode = adaptive ? "adaptive" : "fixed";
            const char *suffix = late ? ", late busy" : "";
            QTest::addRow("%s, reports%s", mode, suffix) << int(Reports) << adaptive << true << late;
            QTest::addRow("%s, reports, offset not moving%s", mode, suffix)
                << int(Reports) << adaptive << false << late;
            QTest::addRow("%s, bulk%s", mode, suffix) << int(Bulk) << adaptive << true << late;
            QTest::addRow("%s, bulk, offset not moving%s", mode, suffix)
                << int(Bulk) << adaptive << false << late;
            QTest::addRow("%s, rs485%s", mode, suffix) << int(Rs485) << adaptive << true << late;
            QTest::addRow("%s, rs485, offset not moving%s", mode, suffix)
                << int(Rs485) << adaptive << false << late;
        }
    }
}

// Both pacings write the exact image. In adaptive pacing, with a device that reports its write
// offset, units follow each other without the fixed pause; with one that does not, the first
// unit shows it and the rest of the flash goes back to the fixed pause, said once. A device
// that raises its busy flag late would be sent the next unit while still writing (a violation)
// if "not busy" alone counted.
void TestPacing::exactImage()
{
    QFETCH(int, path);
    QFETCH(bool, adaptive);
    QFETCH(bool, advancing);
    QFETCH(bool, lateBusy);
    const QString unit = path == Bulk ? QStringLiteral("bulk") : QStringLiteral("data");
    QSettings().setValue(QLatin1String(hiddfu_worker::PacingKey),
                         adaptive ? QStringLiteral("adaptive") : QStringLiteral("fixed"));
    SimDeviceConfig config;
    config.vendorInterface = path == Bulk;
    config.writePolls = 2;
    config.advanceOffset = advancing;
    if (lateBusy) {
        config.unitTimeUs = 8000;
        config.eraseTimeUs = 30000;
        config.lateBusyUs = 3000;
    }
    PacedDevice dev(Path(path), config);
    QVERIFY(dev.ready);
    SimPackage package(config.board, "paced", SimPackage::body(3000, 5));

    WorkerHarness harness(dev.newWorker());
    dev.lend(harness);
    QVERIFY(harness.flash(dev.handle, package.file()));
    QVERIFY(harness.waitFinished());
    QVERIFY2(harness.finishedStatus(), qPrintable(harness.outcomes().join(QLatin1Char('|'))));
    KX_VERIFY_NO_VIOLATIONS(dev.sim->violations());
    QVERIFY(dev.sim->image(package.bodyBytes().size()) == package.bodyBytes());

    const QStringList fallbacks =
        harness.messages().filter(QStringLiteral("does not report its write offset"));
    QCOMPARE(fallbacks.size(), adaptive && !advancing ? 1 : 0);
    // Gaps between a unit and its first status request: all at the fixed pause in fixed
    // pacing; in adaptive pacing none when the offset is the receipt, all after the first unit
    // when it is not.
    const QList<SimBootloader::Stamp> timeline = path == Rs485 ? writtenTimeline() : dev.sim->timeline();
    QList<qint64> gaps;
    for (int i = 0; i + 1 < timeline.size(); ++i) {
        if (timeline[i].what.startsWith(unit) && timeline[i + 1].what.startsWith(QLatin1String("status")))
            gaps << timeline[i + 1].us - timeline[i].us;
    }
    QVERIFY(gaps.size() > 3);
    for (int i = 0; i < gaps.size(); ++i) {
        const bool paced = !adaptive || (!advancing && i > 0);
        QVERIFY2(paced == (gaps[i] >= 50000 - SlackUs),
                 qPrintable(QStringLiteral("unit %1: %2 ms to its status request").arg(i).arg(gaps[i] / 1000.0)));
    }
}

void TestPacing::adaptiveGuard_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("wrongAddress"); // else a write error
    QTest::addColumn<QString>("text");
    QTest::newRow("reports, write error")
        << int(Reports) << false << "flashing at 4. internal error write to non-erased area";
    QTest::newRow("bulk, write error")
        << int(Bulk) << false << "flashing at 34. internal error write to non-erased area";
    QTest::newRow("rs485, write error")
        << int(Rs485) << false << "flashing at 17. internal error write to non-erased area";
    QTest::newRow("reports, wrong write address")
        << int(Reports) << true << "flashing at 4. wrong write address 0x118, expected 0xe0";
    QTest::newRow("bulk, wrong write address")
        << int(Bulk) << true << "flashing at 34. wrong write address 0xa00, expected 0x800";
    QTest::newRow("rs485, wrong write address")
        << int(Rs485) << true << "flashing at 17. wrong write address 0x4d8, expected 0x3e0";
}

// A device that reports a failed write, or a write offset other than where the unit ends, in
// adaptive pacing ends the flash as in fixed pacing: the failing unit is the last one the
// device gets, no unit goes to it twice, and the message points at the fixed pacing.
void TestPacing::adaptiveGuard()
{
    QFETCH(int, path);
    QFETCH(bool, wrongAddress);
    QFETCH(QString, text);
    hiddfu_worker::overridePacing(hiddfu_worker::Pacing::Adaptive);
    SimDeviceConfig config;
    config.vendorInterface = path == Bulk;
    if (wrongAddress) {
        config.offsetJumpUnit = 2;
    } else {
        config.failUnit = 2;
        config.failStatus = DFU_STATUS_NOT_ERASED;
    }
    PacedDevice dev(Path(path), config);
    QVERIFY(dev.ready);
    SimPackage package(config.board, "guarded", SimPackage::body(3000, 6));

    WorkerHarness harness(dev.newWorker());
    dev.lend(harness);
    QVERIFY(harness.flash(dev.handle, package.file()));
    QVERIFY(harness.waitFinished());
    QCOMPARE(harness.outcomes(),
             QStringList{QStringLiteral("4:%1 (adaptive pacing: flash again with fixed pacing)").arg(text)});

    // The first unit goes last, so the units sent are those from one unit on, each once.
    const int size = path == Bulk ? DFU_BULK_UNIT : path == Reports ? DFU_REPORT_UNIT : DFU_UART_UNIT;
    const QString kind = path == Bulk ? QStringLiteral("bulk") : QStringLiteral("data");
    QStringList expected;
    for (int i = 1; i <= 3; ++i)
        expected << QStringLiteral("%1 %2@%3").arg(kind).arg(size).arg(i * size);
    const QStringList transcript = dev.sim->transcript();
    QCOMPARE(transcript.filter(QRegularExpression(QStringLiteral("^(data|bulk) "))), expected);
    QCOMPARE(transcript.last(), expected.last());
}

QTEST_GUILESS_MAIN(TestPacing)
#include "tst_pacing.moc"
