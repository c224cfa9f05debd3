// Device discovery without a window: RS485 queries and bus scans on a pseudo-terminal line with
// simulated bootloaders (and a chattering node), and the USB search through a simulated proxy.

#include "devicediscovery.h"
#include "noviolations.h"
#include "ptypair.h"
#include "serialsettings.h"
#include "simbootloader.h"
#include "simhidproxy.h"
#include "simrs485line.h"
#include "uartcommunicator.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// 256 reply windows of 5 ms: a scan lasts 1.28 s (plus the grace).
constexpr uint kFastBaud = 1000000;
// 256 windows of 521 ms: a scan would last over two minutes.
constexpr uint kSlowBaud = 9600;

// The line's port, listed as a virtual port and opened at `baud`.
bool openLine(UARTCommunicator &comm, const QString &path, uint baud)
{
    QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{path});
    return DeviceDiscovery::openPort(comm, path, baud);
}

QByteArray busReply(const char *name)
{
    QByteArray reply(name);
    reply.append(QByteArray(DeviceDiscovery::ScanReplySize - reply.size(), '\0'));
    return reply;
}

// "address:name" of each device, in order.
QStringList described(const QList<BusDevice> &devices)
{
    QStringList result;
    for (const BusDevice &device : devices)
        result << QStringLiteral("%1:%2").arg(device.address).arg(device.name);
    return result;
}

} // namespace

class TestDeviceDiscovery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void scanReturnsEveryDeviceInOrder();
    void queryTakesOnlyTheAddressedDevice_data();
    void queryTakesOnlyTheAddressedDevice();
    void cancelEndsScan_data();
    void cancelEndsScan();
    void scanEndsDespiteChatter();
    void replyWindows_data();
    void replyWindows();
    void openPortTellsWhy_data();
    void openPortTellsWhy();
    void usbNamesAndOpen();
};

void TestDeviceDiscovery::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_devicediscovery"));
}

void TestDeviceDiscovery::scanReturnsEveryDeviceInOrder()
{
    SimBootloader nine;
    nine.setBusName("DEV-NINE");
    SimBootloader seven;
    seven.setBusName("DEV-SEVEN");
    SimRs485Line bus;
    QVERIFY(bus.isValid());
    // Replies of another length never count; a device that answers twice is one device.
    bus.addDiscoveryReply(3, QByteArray("SHORTREPLY"));
    bus.addDiscoveryReply(9, busReply("DEV-NINE"));
    bus.addDevice(9, &nine);
    bus.addDevice(7, &seven);
    bus.addDiscoveryReply(2, busReply("EARLY-TWO"));
    UARTCommunicator comm;
    QVERIFY(openLine(comm, bus.portPath(), kFastBaud));

    DeviceDiscovery discovery;
    QSignalSpy found(&discovery, &DeviceDiscovery::deviceFound);
    const DeviceDiscovery::BusResult result = discovery.scan(comm, kFastBaud);

    QCOMPARE(result.outcome, DeviceDiscovery::OUTCOME_DONE);
    // The line sends its extra replies first, then the devices in the order they were added.
    QCOMPARE(described(result.devices), (QStringList{"9:DEV-NINE", "2:EARLY-TWO", "7:DEV-SEVEN"}));
    QCOMPARE(result.devices.first().reply.size(), DeviceDiscovery::ScanReplySize);
    QCOMPARE(found.count(), 3);
    QCOMPARE(bus.frames().first().toHex(' '), SimRs485Line::frame(255, QByteArray(1, 0x06)).toHex(' '));
    KX_VERIFY_NO_VIOLATIONS(bus.violations());
}

void TestDeviceDiscovery::queryTakesOnlyTheAddressedDevice_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("present") << 5 << "5:KX-RS485";
    QTest::newRow("absent") << 6 << "";
}

void TestDeviceDiscovery::queryTakesOnlyTheAddressedDevice()
{
    QFETCH(int, address);
    QFETCH(QString, expected);

    SimBootloader device;
    SimRs485Line bus;
    bus.addDevice(5, &device);
    UARTCommunicator comm;
    QVERIFY(openLine(comm, bus.portPath(), kFastBaud));

    DeviceDiscovery discovery;
    const DeviceDiscovery::BusResult result = discovery.query(comm, quint8(address), kFastBaud);

    QCOMPARE(result.outcome, DeviceDiscovery::OUTCOME_DONE);
    QCOMPARE(described(result.devices).join(QLatin1Char(',')), expected);
    QCOMPARE(bus.frames().size(), 1);
    QCOMPARE(bus.frames().first().toHex(' '),
             SimRs485Line::frame(quint8(address), QByteArray(1, 0x06)).toHex(' '));
}

void TestDeviceDiscovery::cancelEndsScan_data()
{
    QTest::addColumn<bool>("otherThread");

    QTest::newRow("from the discovery's thread") << false;
    QTest::newRow("from another thread") << true;
}

void TestDeviceDiscovery::cancelEndsScan()
{
    QFETCH(bool, otherThread);

    SimBootloader device;
    SimRs485Line bus;
    bus.addDevice(4, &device);
    UARTCommunicator comm;
    QVERIFY(openLine(comm, bus.portPath(), kSlowBaud));

    DeviceDiscovery discovery;
    QElapsedTimer sinceCancel;
    std::thread canceller;
    // Once the first device has answered, the caller gives up on the rest of a long window.
    connect(&discovery, &DeviceDiscovery::deviceFound, this, [&] {
        if (otherThread) {
            canceller = std::thread([&] {
                sinceCancel.start();
                discovery.cancel();
            });
        } else {
            QTimer::singleShot(20, &discovery, [&] {
                sinceCancel.start();
                discovery.cancel();
            });
        }
    });

    const DeviceDiscovery::BusResult result = discovery.scan(comm, kSlowBaud);
    const qint64 afterCancel = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    if (canceller.joinable())
        canceller.join();

    QCOMPARE(result.outcome, DeviceDiscovery::OUTCOME_CANCELLED);
    QCOMPARE(result.devices.size(), 1);
    QCOMPARE(result.devices.first().address, quint8(4));
    QVERIFY2(afterCancel >= 0 && afterCancel < 200, qPrintable(QString::number(afterCancel)));
}

void TestDeviceDiscovery::scanEndsDespiteChatter()
{
    PtyPair line;
    QVERIFY(line.isValid());
    UARTCommunicator comm;
    QVERIFY(openLine(comm, line.slavePath(), kFastBaud));

    // Another node talks every 100 ms, far more often than a reply window: the scan must still
    // end when its window is over instead of waiting again after every frame.
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        const QByteArray frame = SimRs485Line::frame(12, QByteArray("status 0123456789"));
        while (!stop) {
            line.write(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    DeviceDiscovery discovery;
    QElapsedTimer elapsed;
    elapsed.start();
    const DeviceDiscovery::BusResult result = discovery.scan(comm, kFastBaud);
    const qint64 took = elapsed.elapsed();
    stop = true;
    chatter.join();

    QCOMPARE(result.outcome, DeviceDiscovery::OUTCOME_DONE);
    QVERIFY(result.devices.isEmpty());
    // The window is 1280 ms plus the grace; anything near it is fine, for ever is not.
    const int window = DeviceDiscovery::scanWindow(kFastBaud) + DeviceDiscovery::ReplyGraceMs;
    QVERIFY2(took >= window - 50 && took < 3 * window, qPrintable(QString::number(took)));
}

void TestDeviceDiscovery::replyWindows_data()
{
    QTest::addColumn<uint>("baud");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("scan");

    QTest::newRow("115200") << 115200u << 43 << 11008;
    QTest::newRow("9600") << 9600u << 521 << 133376;
    QTest::newRow("4000000, rounded up") << 4000000u << 1 << 256;
    QTest::newRow("1200") << 1200u << 4167 << 1066752;
}

void TestDeviceDiscovery::replyWindows()
{
    QFETCH(uint, baud);
    QFETCH(int, window);
    QFETCH(int, scan);

    QCOMPARE(DeviceDiscovery::replyWindow(baud), window);
    QCOMPARE(DeviceDiscovery::scanWindow(baud), scan);
}

void TestDeviceDiscovery::openPortTellsWhy_data()
{
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("reason");

    QTest::newRow("not listed") << false << "not a serial port the system lists";
    QTest::newRow("listed, but missing") << true << "No such file or directory";
}

void TestDeviceDiscovery::openPortTellsWhy()
{
    QFETCH(bool, listed);
    QFETCH(QString, reason);

    const QString path = QStringLiteral("/tmp/kx-no-such-serial-port");
    QSettings().setValue(SerialSettings::virtualPortsKey(), listed ? QStringList{path} : QStringList());
    UARTCommunicator comm;
    QString why;
    QVERIFY(!DeviceDiscovery::openPort(comm, path, kFastBaud, &why));
    QVERIFY2(why.startsWith(reason), qPrintable(why));
    QVERIFY(!comm.isOpen());
}

void TestDeviceDiscovery::usbNamesAndOpen()
{
    SimDeviceConfig config;
    config.vendorInterface = true;
    SimBootloader device(config);
    SimHidProxy proxy(&device);

    const QStringList names =
        DeviceDiscovery::usbDeviceNames(proxy, {QStringLiteral("Other"), QStringLiteral("KX Bootloader")});
    QCOMPARE(names.size(), 1);
    QCOMPARE(DeviceDiscovery::openUsbDevice(proxy, names.first()), HidNodes::ACCESS_OK);
    QVERIFY(DeviceDiscovery::hasBulkInterface(proxy));
    // A name the system does not list: gone, whatever the proxy thinks.
    QCOMPARE(DeviceDiscovery::openUsbDevice(proxy, QStringLiteral("1d50:6020:NOSUCH")), HidNodes::ACCESS_GONE);
}

QTEST_GUILESS_MAIN(TestDeviceDiscovery)
#include "tst_devicediscovery.moc"
