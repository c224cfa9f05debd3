// Whole flashes through the real libraries: the desktop HID proxy over hidapi (hidraw) and
// libusb, and the communicator over Qt SerialPort, against the simulated bootloader emulated
// at the kernel interface by the umockdev test bed.

#include "hiddfu_runner.h"
#include "hiddfu_worker.h"
#include "hidproxydesktop.h"
#include "noviolations.h"
#include "runneroutcomes.h"
#include "simbootloader.h"
#include "simpackage.h"
#include "simrs485line.h"
#include "simtestbed.h"
#include "testbed.h"
#include "uartcommunicator.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// The device config of a row: adaptive rows get a device busy by time (2 ms per unit, its
// flag possibly late) that may or may not report its write offset, and make the process use
// adaptive pacing.
SimDeviceConfig pacedConfig(bool adaptive, bool advancing, bool lateBusy)
{
    hiddfu_worker::overridePacing(adaptive ? std::optional(hiddfu_worker::Pacing::Adaptive) : std::nullopt);
    SimDeviceConfig config;
    if (!adaptive)
        return config;
    config.unitTimeUs = 2000;
    config.eraseTimeUs = 30000;
    config.advanceOffset = advancing;
    config.lateBusyUs = lateBusy ? 1000 : 0;
    return config;
}

// How often the flash said it goes back to the fixed pauses.
int fallbacks(const QSignalSpy &errors)
{
    int n = 0;
    for (const QList<QVariant> &args : errors)
        n += args[0].toInt() == DFU_EVT_MESSAGE && args[1].toString().contains(QLatin1String("write offset"));
    return n;
}
} // namespace

class TestTestbedFlash : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void usb_data();
    void usb();
    void rs485_data();
    void rs485();
    void teardownDuringStalledBulkTransfer();
    void statusQuirkPerDevice();
    void cleanupTestCase();
};

void TestTestbedFlash::cleanup()
{
    hiddfu_worker::overridePacing(std::nullopt);
}

void TestTestbedFlash::usb_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<bool>("statusAsInput");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("adaptive");
    QTest::addColumn<bool>("advancing"); // adaptive rows: the device reports its write offset
    QTest::addColumn<bool>("lateBusy");  // adaptive rows: its busy flag shows 1 ms late
    QTest::newRow("status only as input report") << false << true << 300 << false << true << false;
    QTest::newRow("bulk interface") << true << false << 6000 << false << true << false;
    QTest::newRow("reports only") << false << false << 700 << false << true << false;
    QTest::newRow("bulk interface, adaptive") << true << false << 6000 << true << true << false;
    QTest::newRow("reports only, adaptive, late busy") << false << false << 700 << true << true << true;
    QTest::newRow("bulk interface, adaptive, offset not moving, late busy")
        << true << false << 6000 << true << false << true;
}

void TestTestbedFlash::usb()
{
    QFETCH(bool, bulk);
    QFETCH(bool, statusAsInput);
    QFETCH(int, size);
    QFETCH(bool, adaptive);
    QFETCH(bool, advancing);
    QFETCH(bool, lateBusy);
    KX_REQUIRE_TESTBED();

    SimDeviceConfig config = pacedConfig(adaptive, advancing, lateBusy);
    config.vendorInterface = bulk;
    config.shortFeature = statusAsInput;
    // The emulated device stays in the test bed for the process's life; so does its model.
    auto *sim = new SimBootloader(config);
    // Every row adds a device of its own, under a name no other row uses.
    static int devices = 0;
    const QString product = QStringLiteral("KX Engine %1").arg(++devices);
    QVERIFY(Testbed::instance()->addUsbDevice(
        SimTestbed::usbDesc(*sim, product, QStringLiteral("ENG%1").arg(devices)),
        SimTestbed::usbBehaviour(sim)));

    HIDProxyDesktop proxy;
    const QStringList names = proxy.devices(QStringLiteral("Tavrin"), product);
    QCOMPARE(names.size(), 1);
    QVERIFY(proxy.setDevice(names.first()));
    SimPackage package(config.board, "testbed", SimPackage::body(size, 21));

    hiddfu_runner runner(hiddfu_runner::MEDIUM_USB);
    QSignalSpy errors(&runner, &hiddfu_runner::error);
    runner.start(QStringLiteral("flash"), &proxy, package.file());
    QTRY_VERIFY_WITH_TIMEOUT(!runner.isBusy(), 30000);
    QCOMPARE(outcomes(errors), QStringList{"0:"});
    QVERIFY2(sim->violations().isEmpty(), qPrintable(sim->violations().join(QLatin1Char('\n'))));
    QVERIFY(sim->image(size) == package.bodyBytes());
    QCOMPARE(fallbacks(errors), adaptive && !advancing ? 1 : 0);
    QCOMPARE(sim->transcript().contains(QStringLiteral("bulk 512@512")), bulk);
    QCOMPARE(sim->transcript().last(), bulk ? QStringLiteral("bulk 512@0") : QStringLiteral("data 56@0"));
    QCOMPARE(bool(proxy.quirks() & HIDProxy::QUIRK_INPUT_VS_FEATURE), statusAsInput);
    proxy.close();
}

void TestTestbedFlash::rs485_data()
{
    QTest::addColumn<bool>("adaptive");
    QTest::addColumn<bool>("advancing");
    QTest::addColumn<bool>("lateBusy");
    QTest::newRow("fixed") << false << true << false;
    QTest::newRow("adaptive, late busy") << true << true << true;
    QTest::newRow("adaptive, offset not moving") << true << false << false;
}

// The emulated USB serial adapter is a listed port, opened by its name.
void TestTestbedFlash::rs485()
{
    QFETCH(bool, adaptive);
    QFETCH(bool, advancing);
    QFETCH(bool, lateBusy);
    KX_REQUIRE_TESTBED();
    EmulatedSerialAdapter *adapter = Testbed::instance()->addSerialAdapter();
    QVERIFY(adapter);
    SimDeviceConfig config = pacedConfig(adaptive, advancing, lateBusy);
    SimBootloader sim(config);
    sim.setBusAddress(17);
    SimRs485Line line(
        &sim, [adapter]() { return adapter->readAvailable(); },
        [adapter](const QByteArray &bytes) { return adapter->write(bytes); });
    QVERIFY(line.isValid());

    UARTCommunicator comm;
    comm.setTarget(17);
    QVERIFY(comm.open(adapter->portName()));
    SimPackage package(config.board, "rs485", SimPackage::body(1000, 22));

    hiddfu_runner runner(hiddfu_runner::MEDIUM_RS485);
    QSignalSpy errors(&runner, &hiddfu_runner::error);
    runner.start(QStringLiteral("flash"), &comm, package.file());
    QTRY_COMPARE_WITH_TIMEOUT(outcomes(errors), QStringList{"0:"}, 30000);
    QTRY_VERIFY(!runner.isBusy());
    QCOMPARE(comm.thread(), QThread::currentThread());
    KX_VERIFY_NO_VIOLATIONS(sim.violations() + line.violations());
    QVERIFY(sim.image(1000) == package.bodyBytes());
    QCOMPARE(fallbacks(errors), adaptive && !advancing ? 1 : 0);
    comm.close();
}

// Tearing down (abort, then closing the proxy, as a page does) while the worker is inside a
// bulk transfer that the device never takes waits for the transfer's own timeout: the worker
// is not killed inside libusb, so closing the device afterwards returns, and the device gets
// nothing more from the operation.
void TestTestbedFlash::teardownDuringStalledBulkTransfer()
{
    KX_REQUIRE_TESTBED();
    auto *sim = new SimBootloader(SimDeviceConfig());
    UsbDeviceBehaviour behaviour = SimTestbed::usbBehaviour(sim);
    // The device takes the first unit (and its zero-length packet), then no more data.
    auto units = std::make_shared<std::atomic<int>>(0);
    auto stalled = std::make_shared<std::atomic<bool>>(false);
    behaviour.bulkOutStalls = [units, stalled](quint8, const QByteArray &data) {
        if (data.isEmpty() || units->fetch_add(1) == 0)
            return false;
        *stalled = true;
        return true;
    };
    QVERIFY(Testbed::instance()->addUsbDevice(
        SimTestbed::usbDesc(*sim, QStringLiteral("KX Stalling"), QStringLiteral("STALL1")), behaviour));

    HIDProxyDesktop proxy;
    const QStringList names = proxy.devices(QStringLiteral("Tavrin"), QStringLiteral("KX Stalling"));
    QCOMPARE(names.size(), 1);
    QVERIFY(proxy.setDevice(names.first()));
    SimPackage package(sim->config().board, "stall", SimPackage::body(6000, 23));
    auto *runner = new hiddfu_runner(hiddfu_runner::MEDIUM_USB);
    runner->start(QStringLiteral("flash"), &proxy, package.file());
    QTRY_VERIFY_WITH_TIMEOUT(*stalled, 10000);

    QElapsedTimer timer;
    timer.start();
    runner->abort();
    delete runner;
    proxy.close();
    qInfo("teardown during a stalled bulk transfer took %lld ms (bound %d ms)", timer.elapsed(),
          hiddfu_runner::StopWaitMs);
    QVERIFY(!proxy.isOpen());
    QCOMPARE(sim->transcript().filter(QStringLiteral("bulk ")), QStringList{"bulk 512@512"});
    KX_VERIFY_NO_VIOLATIONS(sim->violations());
}

// One failed status read does not switch the proxy to input reports for good: the quirk is
// kept only when the input read answers, and only for the device it was found on.
void TestTestbedFlash::statusQuirkPerDevice()
{
    KX_REQUIRE_TESTBED();
    // A normal bootloader that refuses input reads, and whose first status read fails.
    auto *normal = new SimBootloader(SimDeviceConfig());
    UsbDeviceBehaviour flaky = SimTestbed::usbBehaviour(normal);
    auto failures = std::make_shared<std::atomic<int>>(1);
    flaky.getFeature = [feature = flaky.getFeature, failures](quint8 id) -> std::optional<QByteArray> {
        if (id == DFU_REPORT_STATUS && failures->fetch_sub(1) > 0)
            return std::nullopt;
        return feature(id);
    };
    flaky.getInput = [](quint8) -> std::optional<QByteArray> { return std::nullopt; };
    QVERIFY(Testbed::instance()->addUsbDevice(
        SimTestbed::usbDesc(*normal, QStringLiteral("KX Flaky"), QStringLiteral("FLAKY1")), flaky));
    // A bootloader that answers its status only as an input report.
    SimDeviceConfig inputOnly;
    inputOnly.shortFeature = true;
    auto *other = new SimBootloader(inputOnly);
    QVERIFY(Testbed::instance()->addUsbDevice(
        SimTestbed::usbDesc(*other, QStringLiteral("KX Input"), QStringLiteral("INPUT1")),
        SimTestbed::usbBehaviour(other)));

    HIDProxyDesktop proxy;
    const QStringList flakyNames = proxy.devices(QStringLiteral("Tavrin"), QStringLiteral("KX Flaky"));
    const QStringList inputNames = proxy.devices(QStringLiteral("Tavrin"), QStringLiteral("KX Input"));
    QCOMPARE(flakyNames.size(), 1);
    QCOMPARE(inputNames.size(), 1);
    DfuDeviceInfo info;

    QVERIFY(proxy.setDevice(flakyNames.first()));
    QVERIFY(!queryDeviceInfo(&proxy, info));
    QCOMPARE(proxy.quirks(), int(HIDProxy::QUIRK_NONE));
    QVERIFY(queryDeviceInfo(&proxy, info));

    QVERIFY(proxy.setDevice(inputNames.first()));
    QVERIFY(queryDeviceInfo(&proxy, info));
    QCOMPARE(proxy.quirks(), int(HIDProxy::QUIRK_INPUT_VS_FEATURE));

    // Back on the normal bootloader, whose input reads would all fail.
    QVERIFY(proxy.setDevice(flakyNames.first()));
    QCOMPARE(proxy.quirks(), int(HIDProxy::QUIRK_NONE));
    QVERIFY(queryDeviceInfo(&proxy, info));
    QCOMPARE(info.board, normal->config().board);
    proxy.close();
}

void TestTestbedFlash::cleanupTestCase()
{
    HIDProxyDesktop::cleanup();
    Testbed::shutdown();
}

QTEST_GUILESS_MAIN(TestTestbedFlash)
#include "tst_testbedflash.moc"
