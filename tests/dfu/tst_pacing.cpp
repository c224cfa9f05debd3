// The pauses a real device relies on, measured where the device sees them: the gap between an
// entry of the simulated bootloader's timeline and the status request that follows it. The
// model answers at once, so a pause that went missing would otherwise only make every test
// faster.

#include "hiddfu_uart_worker.h"
#include "hiddfu_usb_worker.h"
#include "rs485device.h"
#include "simhidproxy.h"
#include "simpackage.h"
#include "workerharness.h"

#include <QtTest>

#include <limits>
#include <memory>

namespace {
enum Path { Rs485, Reports, Bulk };

// How much shorter than its pause a gap may look. Report and bulk traffic is stamped on the
// worker's own thread as it calls the device, exactly. RS485 messages are stamped when the
// line's responder thread reads them, and on a loaded machine that thread may get to the first
// message of a gap some milliseconds late.
constexpr qint64 UsbSlackUs = 1000;
constexpr qint64 Rs485SlackUs = 15000;

// One device on `path` with the worker that drives it.
struct PacedDevice {
    explicit PacedDevice(Path path, const SimDeviceConfig &config)
    {
        if (path == Rs485) {
            bus = std::make_unique<Rs485Device>(config);
            sim = &bus->sim;
            handle = &bus->comm;
            ready = bus->opened;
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
    void gapBeforeStatus_data();
    void gapBeforeStatus();
    void deviceStalledByErase();
};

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
    QCOMPARE(dev.sim->violations(), QStringList());

    const QList<SimBootloader::Stamp> timeline = dev.sim->timeline();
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
    const qint64 slack = path == Rs485 ? Rs485SlackUs : UsbSlackUs;
    QVERIFY2(shortest >= floorMs * 1000LL - slack,
             qPrintable(QStringLiteral("%1 ms from \"%2\" to the next status request, floor %3 ms")
                            .arg(shortest / 1000.0, 0, 'f', 1)
                            .arg(shortestAfter)
                            .arg(floorMs)));
}

// A device busy with erasing its whole area hears nothing for a while; the pause after the
// erase command is what lets the erase wait's first query through.
void TestPacing::deviceStalledByErase()
{
    SimDeviceConfig config;
    config.statusSilenceMs = 500;
    PacedDevice dev(Rs485, config);
    QVERIFY(dev.ready);
    SimPackage package(config.board, "stalled", SimPackage::body(600, 4));

    WorkerHarness harness(dev.newWorker());
    dev.lend(harness);
    QVERIFY(harness.flash(dev.handle, package.file()));
    QVERIFY(harness.waitFinished());
    QCOMPARE(harness.outcomes(), QStringList{QStringLiteral("0:")});
    QVERIFY(dev.sim->image(600) == package.bodyBytes());
    QCOMPARE(dev.bus->violations(), QStringList());
}

QTEST_GUILESS_MAIN(TestPacing)
#include "tst_pacing.moc"
