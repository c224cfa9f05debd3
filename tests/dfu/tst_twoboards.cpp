// Two identical boards on the test bed: commands, status and bulk data of one flash must all
// reach the board that was opened, never its twin.

#include "hiddfu_runner.h"
#include "hiddfu_worker.h"
#include "hidproxydesktop.h"
#include "noviolations.h"
#include "runneroutcomes.h"
#include "simbootloader.h"
#include "simpackage.h"
#include "simtestbed.h"
#include "testbed.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const char *const AmbiguousFallback =
    "Bulk interface not used: its USB device cannot be told apart from another one with the same vendor ID, "
    "product ID and serial number - fallback to the slower one";

QStringList messages(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &args : spy) {
        if (args[0].toInt() == DFU_EVT_MESSAGE)
            list << args[1].value<QVariant>().toString();
    }
    return list;
}

struct Board {
    SimBootloader *sim = nullptr;
    EmulatedUsbDevice *device = nullptr;
};

} // namespace

class TestTwoBoards : public QObject {
    Q_OBJECT

private slots:
    void flashesTheOpenedBoard_data();
    void flashesTheOpenedBoard();
    void opensByPath();
    void cleanupTestCase();

private:
    // Adds a board with the bulk interface; every pair gets a product ID of its own.
    static Board addBoard(quint16 pid, const QString &serial, bool tellsPlace);
};

Board TestTwoBoards::addBoard(quint16 pid, const QString &serial, bool tellsPlace)
{
    Board board;
    // The emulated device stays in the test bed for the process's life; so does its model.
    board.sim = new SimBootloader(SimDeviceConfig());
    UsbDeviceDesc desc = SimTestbed::usbDesc(*board.sim, QStringLiteral("Twin"), serial);
    desc.pid = pid;
    desc.tellsPlace = tellsPlace;
    board.device = Testbed::instance()->addUsbDevice(desc, SimTestbed::usbBehaviour(board.sim));
    return board;
}

void TestTwoBoards::flashesTheOpenedBoard_data()
{
    QTest::addColumn<QString>("serialA");
    QTest::addColumn<QString>("serialB");
    QTest::addColumn<bool>("tellsPlace");
    QTest::addColumn<bool>("byPath");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("bulk");

    const QString none;
    QTest::newRow("no serials, first board by path") << none << none << true << true << 0 << true;
    QTest::newRow("no serials, second board by path") << none << none << true << true << 1 << true;
    // hid_open takes the first board hidapi lists.
    QTest::newRow("shared serial, by name") << "TWIN"
                                            << "TWIN" << true << false << 0 << true;
    QTest::newRow("place untold, no serials: reports") << none << none << false << true << 0 << false;
    QTest::newRow("place untold, serials differ: bulk") << "S1"
                                                        << "S2" << false << false << 1 << true;
}

void TestTwoBoards::flashesTheOpenedBoard()
{
    QFETCH(QString, serialA);
    QFETCH(QString, serialB);
    QFETCH(bool, tellsPlace);
    QFETCH(bool, byPath);
    QFETCH(int, target);
    QFETCH(bool, bulk);
    KX_REQUIRE_TESTBED();

    static quint16 pid = 0xdf10;
    ++pid;
    const Board boards[2] = {addBoard(pid, serialA, tellsPlace), addBoard(pid, serialB, tellsPlace)};
    QVERIFY(boards[0].device && boards[1].device);
    const Board &board = boards[target];
    const Board &twin = boards[1 - target];

    HIDProxyDesktop proxy;
    if (byPath) {
        QVERIFY(proxy.setDevicePath(board.device->hidrawNode()));
    } else {
        const QString serial = target == 0 ? serialA : serialB;
        QVERIFY(proxy.setDevice(QStringLiteral("1209:%1:%2").arg(pid, 4, 16, QLatin1Char('0')).arg(serial)));
    }
    QCOMPARE(proxy.devicePath(), board.device->hidrawNode());

    const int size = 1200;
    SimPackage package(SimDeviceConfig().board, "twins", SimPackage::body(size, 31));
    hiddfu_runner runner(hiddfu_runner::MEDIUM_USB);
    QSignalSpy errors(&runner, &hiddfu_runner::error);
    runner.start(QStringLiteral("flash"), &proxy, package.file());
    QTRY_VERIFY_WITH_TIMEOUT(!runner.isBusy(), 30000);

    QCOMPARE(outcomes(errors), QStringList{"0:"});
    KX_VERIFY_NO_VIOLATIONS(board.sim->violations());
    QVERIFY(board.sim->image(size) == package.bodyBytes());
    QCOMPARE(board.sim->transcript().last(), bulk ? QStringLiteral("bulk 512@0") : QStringLiteral("data 56@0"));
    // Not one command, unit or status read went to the twin.
    QCOMPARE(twin.sim->transcript(), QStringList());
    QCOMPARE(twin.sim->statusReads(), 0);
    QCOMPARE(twin.sim->writtenBytes(), 0);
    // Only a refused match is a reason to say why reports carry the image.
    QCOMPARE(messages(errors).contains(QString::fromLatin1(AmbiguousFallback)), !bulk);
}

void TestTwoBoards::opensByPath()
{
    KX_REQUIRE_TESTBED();
    const Board board = addBoard(0xdf30, QString(), true);
    QVERIFY(board.device);

    HIDProxyDesktop proxy;
    QSignalSpy changed(&proxy, &HIDProxy::deviceChanged);
    QVERIFY(proxy.setDevicePath(board.device->hidrawNode()));
    QVERIFY(proxy.isOpen());
    QCOMPARE(proxy.device(), QStringLiteral("1209:df30:"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toString(), proxy.device());
    QCOMPARE(proxy.interfaceCount(), 2);
    QCOMPARE(proxy.usbUnavailableReason(), QString());

    // An open device is closed first, whatever the path.
    QVERIFY(!proxy.setDevicePath(QString()));
    QVERIFY(!proxy.isOpen());
    QCOMPARE(proxy.devicePath(), QString());
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.last().first().toString(), QString());
    QVERIFY(!proxy.setDevicePath(QStringLiteral("/dev/hidraw99")));
    QVERIFY(!proxy.isOpen());
}

void TestTwoBoards::cleanupTestCase()
{
    HIDProxyDesktop::cleanup();
    Testbed::shutdown();
}

QTEST_GUILESS_MAIN(TestTwoBoards)
#include "tst_twoboards.moc"
