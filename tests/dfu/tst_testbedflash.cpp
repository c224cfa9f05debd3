// Whole flashes through the real libraries: the desktop HID proxy over hidapi (hidraw) and
// libusb, and the communicator over Qt SerialPort, against the simulated bootloader emulated
// at the kernel interface by the umockdev test bed.

#include "hiddfu_runner.h"
#include "hiddfu_worker.h"
#include "hidproxydesktop.h"
#include "runneroutcomes.h"
#include "simbootloader.h"
#include "simpackage.h"
#include "simrs485line.h"
#include "simtestbed.h"
#include "testbed.h"
#include "uartcommunicator.h"

#include <QtTest>

class TestTestbedFlash : public QObject {
    Q_OBJECT

private slots:
    void usb_data();
    void usb();
    void rs485();
    void cleanupTestCase();
};

void TestTestbedFlash::usb_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<bool>("statusAsInput");
    QTest::addColumn<int>("size");
    QTest::newRow("status only as input report") << false << true << 300;
    QTest::newRow("bulk interface") << true << false << 6000;
    QTest::newRow("reports only") << false << false << 700;
}

void TestTestbedFlash::usb()
{
    QFETCH(bool, bulk);
    QFETCH(bool, statusAsInput);
    QFETCH(int, size);
    KX_REQUIRE_TESTBED();

    SimDeviceConfig config;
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
    QCOMPARE(sim->transcript().contains(QStringLiteral("bulk 512@512")), bulk);
    QCOMPARE(sim->transcript().last(), bulk ? QStringLiteral("bulk 512@0") : QStringLiteral("data 56@0"));
    QCOMPARE(bool(proxy.quirks() & HIDProxy::QUIRK_INPUT_VS_FEATURE), statusAsInput);
    proxy.close();
}

// The emulated USB serial adapter is a listed port, opened by its name.
void TestTestbedFlash::rs485()
{
    KX_REQUIRE_TESTBED();
    EmulatedSerialAdapter *adapter = Testbed::instance()->addSerialAdapter();
    QVERIFY(adapter);
    SimDeviceConfig config;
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
    QCOMPARE(sim.violations() + line.violations(), QStringList());
    QVERIFY(sim.image(1000) == package.bodyBytes());
    comm.close();
}

void TestTestbedFlash::cleanupTestCase()
{
    HIDProxyDesktop::cleanup();
    Testbed::shutdown();
}

QTEST_GUILESS_MAIN(TestTestbedFlash)
#include "tst_testbedflash.moc"
