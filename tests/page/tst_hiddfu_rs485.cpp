// The DFU page on an RS485 line: a pseudo-terminal listed as a virtual port, with simulated
// bootloaders answering on the other end.

#include "droparea.h"
#include "hiddfu.h"
#include "noviolations.h"
#include "recordingprompts.h"
#include "serialsettings.h"
#include "simbootloader.h"
#include "simpackage.h"
#include "simrs485line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include <termios.h>

using Kind = RecordingPrompts::Record::Kind;

namespace {

// A fast line keeps the bus-scan window short (256 reply windows of 5 ms).
constexpr uint kFastBaud = 1000000;

QByteArray frame(quint8 address, const QByteArray &payload)
{
    return SimRs485Line::frame(address, payload);
}

// One page on a bus, with recorded prompts.
struct Rs485Fixture {
    // Lists the pseudo-terminal under the virtual-ports setting, then points the page at it over
    // the rs485 transport at kFastBaud. The page takes ownership of the prompts through the
    // unique_ptr, and `prompts` keeps a non-owning pointer so tests can read what was shown.
    Rs485Fixture()
    {
        QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{bus.portPath()});
        prompts = new RecordingPrompts;
        page.setPrompts(std::unique_ptr<PagePrompts>(prompts));
        page.setTransport(QStringLiteral("rs485"));
        page.setMedium(bus.portPath());
        page.setBaudrate(kFastBaud);
    }

    // Declared before `page`, so it is built first and destroyed after it; the page lets go of the
    // port before the line behind it goes away.
    SimRs485Line bus;
    HIDDfu page;
    // Non-owning; it points into the page's prompts and is valid only while `page` lives.
    RecordingPrompts *prompts = nullptr;
};

} // namespace

// Each test builds its own fixture and simulated devices, so no line, page or device carries over
// between tests.
class TestHIDDfuRs485 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void addressedQuery();
    void addressedQueryOtherAddress();
    void busScan_data();
    void busScan();
    void lineSpeed_data();
    void lineSpeed();
    void toolCommand();
    void acceptModeFlash();
    void eepromErase();
    void portNotListed();
    void cancelEndsBusScan();
    void deletedDuringSearch();
};

// QSettings() takes its scope from these names, so the virtual-port list and the RS485/Baud value
// that the tests write land in a store of this test alone.
void TestHIDDfuRs485::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KXTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_hiddfu_rs485"));
}

// With an address set, the page queries that address directly. The device's bus name is shown
// after the address as "0x05:", and its version string goes to the status bar.
void TestHIDDfuRs485::addressedQuery()
{
    SimDeviceConfig config;
    config.version = "3.1 S";
    SimBootloader device(config);
    // The name comes from the device: shown as written, never as markup.
    device.setBusName("<img src=/dev/zero>");
    Rs485Fixture f;
    QVERIFY(f.bus.isValid());
    f.bus.addDevice(5, &device);
    f.page.setAddress(5);

    QVERIFY(f.page.startSearch());
    f.page.connectDfu();

    QVERIFY(f.page.isConnected());
    // The first frame is the single-byte request 0x06 sent to address 5, not to the broadcast
    // address.
    QCOMPARE(f.bus.frames().first().toHex(' '), frame(5, QByteArray(1, 0x06)).toHex(' '));
    auto *label = f.page.findChild<QLabel *>(QStringLiteral("infoLabel"));
    QCOMPARE(label->text(), QStringLiteral("0x05:<img src=/dev/zero>"));
    // Plain text keeps the markup-like name from being rendered as an image tag.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(f.page.findChild<QLabel *>(QStringLiteral("statusBar"))->text(), QStringLiteral("3.1 S"));
    QVERIFY(!f.page.findChild<QWidget *>(QStringLiteral("eepromTool"))->isHidden());
    QVERIFY(f.prompts->records.isEmpty());
}

// Nothing answers at address 6. The page sends exactly one frame and no broadcast afterwards,
// leaves its progress dialog at 1, and shows no prompt.
void TestHIDDfuRs485::addressedQueryOtherAddress()
{
    SimBootloader device;
    Rs485Fixture f;
    f.bus.addDevice(5, &device);
    f.page.setAddress(6);
    QVERIFY(f.page.startSearch());
    f.page.connectDfu();

    QVERIFY(!f.page.isConnected());
    QCOMPARE(f.bus.frames().size(), 1);
    QCOMPARE(f.page.findChild<QProgressDialog *>()->value(), 1);
    QVERIFY(f.prompts->records.isEmpty());
}

// Both -1 and 255 make the page scan the bus instead of querying one address.
void TestHIDDfuRs485::busScan_data()
{
    QTest::addColumn<int>("address");
    QTest::newRow("address -1") << -1;
    QTest::newRow("address 255") << 255;
}

// The scan starts with a 0x06 request to the broadcast address 255. The 10-byte "SHORTREPLY" from
// address 3 is skipped, and address 9 is chosen although 7 also answers.
void TestHIDDfuRs485::busScan()
{
    QFETCH(int, address);

    SimBootloader nine;
    nine.setBusName("DEV-NINE");
    SimBootloader seven;
    seven.setBusName("DEV-SEVEN");
    Rs485Fixture f;
    // A reply of another length comes first and does not count; the first 24-byte one wins.
    f.bus.addDiscoveryReply(3, QByteArray("SHORTREPLY"));
    f.bus.addDevice(9, &nine);
    f.bus.addDevice(7, &seven);
    f.page.setAddress(address);

    QVERIFY(f.page.startSearch());
    f.page.connectDfu();

    QVERIFY(f.page.isConnected());
    QCOMPARE(f.bus.frames().first().toHex(' '), frame(255, QByteArray(1, 0x06)).toHex(' '));
    QCOMPARE(f.page.findChild<QLabel *>(QStringLiteral("infoLabel"))->text(),
             QStringLiteral("0x09:DEV-NINE"));
    QCOMPARE(f.page.findChild<QLabel *>(QStringLiteral("statusBar"))->text(), QStringLiteral("KXBL 2.1 SPI"));
    // Every frame the page sent must pass the line's strict framing checks, including the
    // broadcast.
    KX_VERIFY_NO_VIOLATIONS(f.bus.violations());
}

// The explicit baud rate always wins over the stored RS485/Baud value. 9600 replaces a stored
// 57600, and 0 gives 115200 rather than the stored 9600.
void TestHIDDfuRs485::lineSpeed_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<uint>("baud");
    QTest::addColumn<uint>("speed");

    QTest::newRow("9600 over a stored 57600") << 57600 << 9600u << 9600u;
    QTest::newRow("0 means 115200") << 9600 << 0u << 115200u;
}

void TestHIDDfuRs485::lineSpeed()
{
    QFETCH(int, stored);
    QFETCH(uint, baud);
    QFETCH(uint, speed);

    // Written before the fixture exists so that the page could pick it up. The later setBaudrate
    // overrides the fixture's kFastBaud.
    QSettings().setValue(QStringLiteral("RS485/Baud"), stored);
    SimBootloader device;
    Rs485Fixture f;
    f.bus.addDevice(2, &device);
    f.page.setAddress(2);
    f.page.setBaudrate(baud);
    QVERIFY(f.page.startSearch());
    f.page.connectDfu();

    QVERIFY(f.page.isConnected());
    // Both termios directions of the line must carry the expected speed.
    QCOMPARE(f.bus.inputSpeed(), speed);
    QCOMPARE(f.bus.outputSpeed(), speed);
    // Removed so that later tests start without a stored rate.
    QSettings().remove(QStringLiteral("RS485/Baud"));
}

// The launch tool sends one frame to the connected address with payload 0x01 0x05, and the device
// logs a launch. finished is emitted afterwards, not during the click.
void TestHIDDfuRs485::toolCommand()
{
    SimBootloader device;
    Rs485Fixture f;
    f.bus.addDevice(5, &device);
    f.page.setAddress(5);
    QVERIFY(f.page.startSearch());
    f.page.connectDfu();
    QVERIFY(f.page.isConnected());
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    const int before = f.bus.frames().size();

    f.page.findChild<QToolButton *>(QStringLiteral("launchTool"))->click();

    const QByteArray expected = frame(5, QByteArray("\x01\x05", 2));
    // QTRY because the frame reaches the line after the click returns.
    QTRY_COMPARE(f.bus.frames().size(), before + 1);
    QCOMPARE(f.bus.frames().last().toHex(' '), expected.toHex(' '));
    QCOMPARE(device.transcript(), QStringList{QStringLiteral("launch")});
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(5000));
}

// A package built for the device's own board, with a 1000-byte body, is flashed without questions
// because accept mode is on. When the result is not success, the recorded auto-close warnings are
// printed to explain why.
void TestHIDDfuRs485::acceptModeFlash()
{
    SimBootloader device;
    Rs485Fixture f;
    f.bus.addDevice(4, &device);
    f.page.setAddress(4);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pkg.dfu"));
    const QByteArray body = SimPackage::body(1000);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SimPackage::build(device.config().board, "rs485 v1", body));
    file.close();
    f.page.setFile(path);
    f.page.setAccept(true);
    QSignalSpy finished(&f.page, &HIDDfu::finished);

    QVERIFY(f.page.startSearch());
    f.page.connectDfu();
    QVERIFY(f.page.isConnected());

    QVERIFY(finished.wait(10000));
    QVERIFY2(f.page.result() == HIDDfu::RESULT_SUCCEEDED,
             qPrintable(f.prompts->texts(Kind::AutoCloseWarning).join(QLatin1Char('\n'))));
    QCOMPARE(device.image(body.size()), body);
    // The flash ends by launching the new firmware.
    QCOMPARE(device.transcript().last(), QStringLiteral("launch"));
    QVERIFY2(device.violations().isEmpty(), qPrintable(device.violations().join('\n')));
    QVERIFY2(f.bus.violations().isEmpty(), qPrintable(f.bus.violations().join('\n')));
    QVERIFY(f.prompts->records.isEmpty());
}

void TestHIDDfuRs485::eepromErase()
{
    SimDeviceConfig config;
    config.version = "1.0 S";
    SimBootloader device(config);
    Rs485Fixture f;
    f.bus.addDevice(8, &device);
    f.page.setAddress(8);
    QVERIFY(f.page.startSearch());
    f.page.connectDfu();
    QVERIFY(f.page.isConnected());
    // Set before the click, because the erase question is asked while the click is being handled.
    f.prompts->answer = QMessageBox::Yes;

    f.page.findChild<QToolButton *>(QStringLiteral("eepromTool"))->click();

    QTRY_COMPARE_WITH_TIMEOUT(f.page.result(), HIDDfu::RESULT_SUCCEEDED, 10000);
    // Exactly one question is asked, and the device sees only the erase.
    QCOMPARE(f.prompts->texts(Kind::Question), QStringList{QStringLiteral("Erase EEPROM?")});
    QCOMPARE(device.transcript(), QStringList{QStringLiteral("storage-erase")});
    const QString log = f.page.findChild<QTextBrowser *>(QStringLiteral("dfuLog"))->toPlainText();
    QVERIFY2(log.startsWith(QStringLiteral("Erasing eeprom...")), qPrintable(log));
    QVERIFY(log.endsWith(QStringLiteral("Flashed.\nPress 'Launch' to start using new firmware")));
    // The communicator is back in the page's thread and usable: the launch tool works.
    f.page.findChild<QToolButton *>(QStringLiteral("launchTool"))->click();
    QTRY_COMPARE(device.transcript().last(), QStringLiteral("launch"));
}

// The medium is replaced with a path that is neither listed nor present. The page must finish
// after one attempt, with one warning naming the port, and report no device.
void TestHIDDfuRs485::portNotListed()
{
    Rs485Fixture f;
    f.page.setMedium(QStringLiteral("/dev/kx-no-such-port"));
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    QVERIFY(f.page.startSearch());
    f.page.connectDfu();

    // One attempt: the port's own reason, not a search for USB devices.
    QCOMPARE(finished.count(), 1);
    const QStringList warnings = f.prompts->texts(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Cannot open serial port /dev/kx-no-such-port: ")),
             qPrintable(warnings.first()));
    QCOMPARE(f.page.result(), HIDDfu::RESULT_NO_DEVICE);
}

// No device is on the bus and no address is set, so connectDfu runs a slow bus scan. Cancel must
// end it within 200 ms of the click.
void TestHIDDfuRs485::cancelEndsBusScan()
{
    Rs485Fixture f;
    // At 9600 Bd a bus scan listens for over two minutes.
    f.page.setBaudrate(9600);
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    QVERIFY(f.page.startSearch());
    // The progress dialog already exists after startSearch, before connectDfu enters its loop.
    auto *dialog = f.page.findChild<QProgressDialog *>();
    QVERIFY(dialog);
    QElapsedTimer sinceCancel;
    // The user clicks the dialog's Cancel button.
    QTimer::singleShot(100, dialog, [&] {
        sinceCancel.start();
        dialog->findChild<QPushButton *>()->click();
    });

    f.page.connectDfu();

    // A valid timer proves the click happened while connectDfu was still running.
    QVERIFY(sinceCancel.isValid());
    QVERIFY2(sinceCancel.elapsed() < 200, qPrintable(QString::number(sinceCancel.elapsed())));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.page.result(), HIDDfu::RESULT_NO_DEVICE);
    // A cancelled scan shows the same no-device warning as a search that found nothing.
    QCOMPARE(f.prompts->texts(Kind::Warning), QStringList{QStringLiteral("No DFU capable USB device available")});
}

// Built on the heap, without the fixture, so deleteLater can destroy it. The QPointer turns null
// once the page is gone.
void TestHIDDfuRs485::deletedDuringSearch()
{
    SimRs485Line bus;
    QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{bus.portPath()});
    auto *page = new HIDDfu;
    page->setPrompts(std::make_unique<RecordingPrompts>());
    page->setTransport(QStringLiteral("rs485"));
    page->setMedium(bus.portPath());
    page->setBaudrate(kFastBaud);
    QPointer<HIDDfu> alive(page);
    QVERIFY(page->startSearch());

    // The owner lets go of the page while a bus scan waits for replies in its local loop.
    QTimer::singleShot(50, page, [page] { page->deleteLater(); });
    page->connectDfu();

    // The page must still exist right after connectDfu returns; it is deleted only when the event
    // loop runs again below.
    QVERIFY(alive);
    QTRY_VERIFY(!alive);
}

QTEST_MAIN(TestHIDDfuRs485)
#include "tst_hiddfu_rs485.moc"
