// The DFU page over the simulated USB bootloader: search, version texts, tool commands, the
// package flow with its refusals, flashing through the runner, results, accept mode and the
// EEPROM tool.

#include "pagefixture.h"
#include "simpackage.h"

#include <QDir>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTranslator>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

using Kind = RecordingPrompts::Record::Kind;
// Lets SimDeviceConfig be used as a QTest data column, as flashFails_data does.
Q_DECLARE_METATYPE(SimDeviceConfig)

namespace {

// Taken from a default SimDeviceConfig, so packages built with these values match the simulated
// device unless a row changes them on purpose.
const quint32 kBoard = SimDeviceConfig().board;
const quint32 kSpace = SimDeviceConfig().space;
// The title expected on flash-flow warnings and questions. The EEPROM question has its own title.
const QString kTitle = QStringLiteral("Firmware Update");

// Builds a 12-byte header of three little-endian 32-bit words: magic at offset 0, board at 4, info
// length at 8. Tests use it to make packages that SimPackage::build would not produce.
QByteArray header(quint32 magic, quint32 board, quint32 infoLength)
{
    QByteArray bytes(12, '\0');
    qToLittleEndian<quint32>(magic, bytes.data());
    qToLittleEndian<quint32>(board, bytes.data() + 4);
    qToLittleEndian<quint32>(infoLength, bytes.data() + 8);
    return bytes;
}

// Builds a package with a body of bodySize bytes, for the simulated device's board unless another
// is given.
QByteArray package(const QByteArray &description, int bodySize, quint32 board = kBoard)
{
    return SimPackage::build(board, description, SimPackage::body(bodySize));
}

} // namespace

// Each slot builds its own UsbFixture, so no page, device or prompt state carries over from one
// test to the next.
class TestHIDDfu : public QObject {
    Q_OBJECT

private slots:
    void initialState();
    void transportNames_data();
    void transportNames();
    void searchFindsDevice_data();
    void searchFindsDevice();
    void searchGivesUp_data();
    void searchGivesUp();
    void searchCancelled();
    void searchRunsOnTimer();
    void versionText_data();
    void versionText();
    void toolCommand_data();
    void toolCommand();
    void fileProperty_data();
    void fileProperty();
    void packageRefused_data();
    void packageRefused();
    void packageQuestion_data();
    void packageQuestion();
    void dropWhileNotConnected();
    void flashSucceeds_data();
    void flashSucceeds();
    void flashFails_data();
    void flashFails();
    void resultCodes_data();
    void resultCodes();
    void progressAndLog();
    void acceptModeFlashesAndLaunches();
    void acceptModeEndsOnFailure_data();
    void acceptModeEndsOnFailure();
    void eepromTool_data();
    void eepromTool();
    void destructionAbortsFlash();
    void russianTexts();
    void russianMessages_data();
    void russianMessages();
    void notARegularFile_data();
    void notARegularFile();
    void markupShownAsText();
};

void TestHIDDfu::initialState()
{
    UsbFixture f;
    // The widget name is the failure message, so a failure names the widget that is not hidden.
    for (const char *hidden : {"eStorTool", "eepromTool", "sdfuTool", "progressBar"})
        QVERIFY2(f.child<QWidget>(hidden)->isHidden(), hidden);
    QCOMPARE(f.currentPage(), QStringLiteral("dropPage"));
    QVERIFY(!f.controlsEnabled());
    QVERIFY(!f.child<QWidget>("stackedWidget")->isEnabled());
    QCOMPARE(f.page.styleSheet(), QStringLiteral("HIDDfu{background:white;}"));
    // Embedded in a window, the style sheet's colour is what shows, not the window's grey: the
    // margin left of the form.
    QWidget window;
    // This second page is owned by window through its parent and is drawn inside it. The pixel at
    // x 0, y 150 is half way down the 300-pixel height, in the margin left of the form.
    auto *embedded = new HIDDfu(&window);
    window.resize(400, 300);
    embedded->resize(400, 300);
    QCOMPARE(window.grab().toImage().pixelColor(0, 150), QColor(Qt::white));
    QCOMPARE(f.page.windowTitle(), QStringLiteral("Firmware Updater"));
    QVERIFY(!f.page.windowIcon().availableSizes().isEmpty());
    QCOMPARE(f.child<QToolButton>("launchTool")->toolTip(),
             QStringLiteral("<html><head/><body><p>Launch the firmware</p></body></html>"));
    QCOMPARE(f.child<QToolButton>("sdfuTool")->toolTip(), QStringLiteral("Switch to STM DFU"));
    QVERIFY(!f.child<QToolButton>("restartTool")->icon().isNull());
    QCOMPARE(f.page.baudrate(), 115200u);
    QCOMPARE(f.page.address(), -1);
    QCOMPARE(f.page.result(), HIDDfu::RESULT_NONE);

    f.page.setSdfuVisible(true);
    QVERIFY(!f.child<QWidget>("sdfuTool")->isHidden());
    // A zero baud rate is ignored, and the default stays in place.
    f.page.setBaudrate(0);
    QCOMPARE(f.page.baudrate(), 115200u);
}

void TestHIDDfu::transportNames_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("medium");
    QTest::addColumn<bool>("started");

    // The usb name is accepted in any letter case. rs485 needs a medium, while an empty name and
    // "serial" are refused. The rs485 medium path is never opened by startSearch, so a port that
    // does not exist still starts.
    QTest::newRow("usb") << "usb"
                         << "" << true;
    QTest::newRow("USB") << "USB"
                         << "" << true;
    QTest::newRow("Usb") << "Usb"
                         << "" << true;
    QTest::newRow("rs485 without medium") << "rs485"
                                          << "" << false;
    QTest::newRow("RS485 with medium") << "RS485"
                                       << "/dev/null-port" << true;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("serial") << "serial"
                            << "/dev/ttyS0" << false;
}

void TestHIDDfu::transportNames()
{
    QFETCH(QString, transport);
    QFETCH(QString, medium);
    QFETCH(bool, started);

    UsbFixture f;
    f.page.setTransport(transport);
    f.page.setMedium(medium);
    // A started search has both a runner and a progress dialog, and a refused one has neither.
    QCOMPARE(f.page.startSearch(), started);
    QCOMPARE(f.runner() != nullptr, started);
    QProgressDialog *search = f.page.findChild<QProgressDialog *>();
    QCOMPARE(search != nullptr, started);
    if (search) {
        QCOMPARE(search->labelText(), QStringLiteral("Search DFU Devices"));
        // Ten steps, matching the ten attempts after which searchGivesUp expects the search to
        // end.
        QCOMPARE(search->maximum(), 10);
        QCOMPARE(search->windowModality(), Qt::WindowModal);
        QVERIFY(search->isHidden());
    }
}

void TestHIDDfu::searchFindsDevice_data()
{
    QTest::addColumn<int>("tick");
    QTest::newRow("first") << 1;
    QTest::newRow("fourth") << 4;
    QTest::newRow("tenth") << 10;
}

// Each connectDfu() call is one attempt and creates one proxy, and the device is listed from
// attempt tick onward. For tick 4: attempts 1 to 3 fail with the dialog at 1, 2 and 3, and attempt
// 4 connects with created at 4.
void TestHIDDfu::searchFindsDevice()
{
    QFETCH(int, tick);

    UsbFixture f;
    f.control.plugOnTick = tick;
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    QVERIFY(f.page.startSearch());
    for (int i = 1; i < tick; ++i) {
        f.page.connectDfu();
        QVERIFY(!f.page.isConnected());
        QCOMPARE(f.page.findChild<QProgressDialog *>()->value(), i);
    }
    f.page.connectDfu();

    QVERIFY(f.page.isConnected());
    QCOMPARE(f.control.created, tick);
    QCOMPARE(f.child<QLabel>("infoLabel")->text(), SimHidProxy::deviceName());
    QCOMPARE(f.child<QLabel>("statusBar")->text(), QStringLiteral("KXBL 2.1 SPI"));
    QVERIFY(f.controlsEnabled());
    QVERIFY(f.child<QWidget>("stackedWidget")->isEnabled());
    QVERIFY(f.prompts->records.isEmpty());
    // Retried, because the dialog is removed later through the event loop.
    QTRY_VERIFY(!f.page.findChild<QProgressDialog *>());

    // Further attempts (a late timer tick) leave the attached device alone.
    f.page.connectDfu();
    // No new proxy is made, so the late attempt returns before creating one.
    QCOMPARE(f.control.created, tick);
    QCOMPARE(finished.count(), 0);
}

void TestHIDDfu::searchGivesUp_data()
{
    QTest::addColumn<QStringList>("products");
    QTest::newRow("device absent") << QStringList{QStringLiteral("Other Product")};
    QTest::newRow("no product names") << QStringList();
}

// Nine attempts end neither with finished nor with a prompt. The tenth gives up with one warning,
// a single finished and RESULT_NO_DEVICE. This holds even when no product name is set.
void TestHIDDfu::searchGivesUp()
{
    QFETCH(QStringList, products);

    UsbFixture f;
    f.page.setProducts(products);
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    QVERIFY(f.page.startSearch());
    for (int i = 1; i < 10; ++i) {
        f.page.connectDfu();
        QCOMPARE(finished.count(), 0);
    }
    QVERIFY(f.prompts->records.isEmpty());
    f.page.connectDfu();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.prompts->records.size(), 1);
    QCOMPARE(f.prompts->records[0].kind, Kind::Warning);
    QCOMPARE(f.prompts->records[0].title, kTitle);
    QCOMPARE(f.prompts->records[0].text, QStringLiteral("No DFU capable USB device available"));
    QCOMPARE(f.prompts->records[0].informative,
             QStringLiteral("Check that the device is connected and in DFU mode."));
    QCOMPARE(f.page.result(), HIDDfu::RESULT_NO_DEVICE);
    QVERIFY(!f.page.isConnected());
}

// The device is never listed. Cancelling emits nothing by itself; the next attempt reports no
// device. The count of 3 shows that this attempt still created a proxy.
void TestHIDDfu::searchCancelled()
{
    UsbFixture f;
    f.control.plugOnTick = 0;
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    QVERIFY(f.page.startSearch());
    f.page.connectDfu();
    f.page.connectDfu();
    f.page.findChild<QProgressDialog *>()->cancel();
    QCOMPARE(finished.count(), 0);

    f.page.connectDfu();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.prompts->texts(Kind::Warning),
             QStringList{QStringLiteral("No DFU capable USB device available")});
    QCOMPARE(f.control.created, 3);
}

void TestHIDDfu::searchRunsOnTimer()
{
    UsbFixture f;
    f.control.plugOnTick = 2;
    QVERIFY(f.page.startSearch());
    // startSearch makes no attempt itself; only the timer does.
    QCOMPARE(f.control.created, 0);
    // First attempt about 1.5 s after the start, the second 500 ms later.
    QTRY_VERIFY_WITH_TIMEOUT(f.page.isConnected(), 10000);
    QCOMPARE(f.control.created, 2);
    // Longer than the 500 ms between attempts, so an unchanged count shows the timer stopped once
    // the device was attached.
    QTest::qWait(600);
    QCOMPARE(f.control.created, 2);
}

void TestHIDDfu::versionText_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("eeprom");

    // A trailing " E" word is dropped from the shown text. A trailing " S" word is kept and shows
    // the EEPROM tool. Only a separate final S counts: "SPI" and "SE" do not. 32 characters show
    // in full.
    QTest::newRow("E suffix dropped") << QByteArray("1.2 E") << "1.2" << false;
    QTest::newRow("S suffix shows the EEPROM tool") << QByteArray("1.2 S") << "1.2 S" << true;
    QTest::newRow("plain") << QByteArray("1.2") << "1.2" << false;
    QTest::newRow("S inside a word") << QByteArray("1.2 SPI") << "1.2 SPI" << false;
    QTest::newRow("SE") << QByteArray("1.2 SE") << "1.2 SE" << false;
    QTest::newRow("empty") << QByteArray() << "" << false;
    QTest::newRow("32 characters") << QByteArray(32, 'v') << QString(32, QLatin1Char('v')) << false;
}

void TestHIDDfu::versionText()
{
    QFETCH(QByteArray, version);
    QFETCH(QString, shown);
    QFETCH(bool, eeprom);

    SimDeviceConfig config;
    config.version = version;
    UsbFixture f(config);
    QVERIFY(f.attach());
    QCOMPARE(f.child<QLabel>("statusBar")->text(), shown);
    QCOMPARE(!f.child<QWidget>("eepromTool")->isHidden(), eeprom);
}

void TestHIDDfu::toolCommand_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("transcript");

    // Each row gives the button, the command code byte the page must send, and the entry the
    // simulated device records for it.
    QTest::newRow("restart") << "restartTool" << 4 << "restart";
    QTest::newRow("launch") << "launchTool" << 5 << "launch";
    QTest::newRow("switch to STM DFU") << "sdfuTool" << 3 << "stm-dfu";
}

void TestHIDDfu::toolCommand()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, transcript);

    UsbFixture f;
    f.page.setSdfuVisible(true);
    QVERIFY(f.attach());
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    // Cleared so that only the report caused by the click is counted.
    f.control.reports.clear();

    f.page.findChild<QToolButton *>(button)->click();

    QCOMPARE(f.control.reports.size(), 1);
    // 64 bytes: the command report ID, then the code, then zeros. Comparing as spaced hex makes a
    // failure show which byte differs.
    QByteArray expected(64, '\0');
    expected[0] = char(DFU_REPORT_COMMAND);
    expected[1] = char(code);
    QCOMPARE(f.control.reports[0].toHex(' '), expected.toHex(' '));
    QCOMPARE(f.device.transcript(), QStringList{transcript});
    QVERIFY(f.device.violations().isEmpty());
    // Controls stay disabled until the command ends, and finished arrives later from the event
    // loop.
    QVERIFY(!f.controlsEnabled());
    QCOMPARE(finished.count(), 0);

    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(f.prompts->records.isEmpty());
}

void TestHIDDfu::fileProperty_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("exists");

    QTest::newRow("existing file") << "pkg.dfu" << true;
    QTest::newRow("missing file") << "missing.dfu" << false;
    QTest::newRow("home token") << "%HOMEPATH%/pkg.dfu" << true;
    QTest::newRow("empty") << "" << false;
}

void TestHIDDfu::fileProperty()
{
    QFETCH(QString, given);
    QFETCH(bool, exists);

    UsbFixture f;
    // This writes into the real home directory, because the home-token row needs a file there.
    const QString home = QDir::homePath() + QStringLiteral("/pkg.dfu");
    QFile homeFile(home);
    QVERIFY(homeFile.open(QIODevice::WriteOnly));
    homeFile.write(package("home", 64));
    homeFile.close();

    QString path = given;
    // Relative names are joined to the home directory. The %HOMEPATH% row is passed unchanged, so
    // the page has to expand the token itself.
    if (!given.isEmpty() && !given.startsWith(QLatin1Char('%')))
        path = QDir::home().filePath(given);
    f.page.setFile(path);
    // An existing file is stored under its canonical path; a missing or empty one is stored as
    // empty.
    QCOMPARE(f.page.file(), exists ? QFileInfo(home).canonicalFilePath() : QString());

    // An existing file is flashed once the device is attached; a missing one is said briefly
    // and starts nothing: the page waits for a drop.
    f.prompts->answer = QMessageBox::No;
    QVERIFY(f.attach());
    // attach() consumes the stored file, so file() is empty afterwards.
    QVERIFY(f.page.file().isEmpty());
    QTRY_COMPARE(f.prompts->texts(Kind::Question).size(), exists ? 1 : 0);
    QVERIFY(f.prompts->texts(Kind::Warning).isEmpty());
    // A missing file gives one auto-closing "File not found" warning with the full path. An empty
    // name gives no prompt at all.
    const QStringList notFound = exists || given.isEmpty() ? QStringList() : QStringList{"File not found: " + path};
    QTRY_COMPARE(f.prompts->texts(Kind::AutoCloseWarning), notFound);
    QCOMPARE(f.currentPage(), QStringLiteral("dropPage"));
    homeFile.remove();
}

void TestHIDDfu::packageRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("warning");

    const QByteArray body = SimPackage::body(64);
    // 15 bytes is the 12-byte header plus 3, which is too short for a package. The wrong-magic row
    // has 16 bytes, so its length is not what gets it refused.
    QTest::newRow("15 bytes") << header(0x424210F0, kBoard, 0) + QByteArray(3, 'x') << true
                              << "Firmware package is invalid";
    QTest::newRow("wrong magic") << header(0x424210F1, kBoard, 0) + QByteArray(4, 'x') << true
                                 << "pkg.dfu is not a firmware package";
    QTest::newRow("other board") << package("other", 64, kBoard ^ 1) << true
                                 << "Incompatible hardware detected.\npkg.dfu firmware package is designed "
                                    "for a different board";
    // kSpace + 1 bytes is one byte over the limit, and the message states that difference as 1.
    QTest::newRow("one byte over the space")
        << package("big", int(kSpace) + 1) << true
        << "Cannot flash this firmware - it is 1 bytes bigger than maximum amount of space available.";
    // This file is never written; the test fills %1 with its path.
    QTest::newRow("unreadable") << QByteArray() << false
                                << "Cannot read firmware file %1: No such file or directory";
}

void TestHIDDfu::packageRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, written);
    QFETCH(QString, warning);

    UsbFixture f;
    QVERIFY(f.attach());
    const QString path = written ? f.writePackage(bytes) : f.dir.filePath(QStringLiteral("pkg.dfu"));
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    f.drop(path);

    QCOMPARE(f.prompts->records.size(), 1);
    QCOMPARE(f.prompts->records[0].kind, Kind::Warning);
    QCOMPARE(f.prompts->records[0].title, kTitle);
    // %1 is replaced by the path only where the expected text contains it.
    QCOMPARE(f.prompts->records[0].text, warning.contains(QLatin1String("%1")) ? warning.arg(path) : warning);
    QCOMPARE(f.currentPage(), QStringLiteral("dropPage"));
    QVERIFY(f.controlsEnabled());
    // The drop area has no file chosen, so it is ready for another drop.
    QVERIFY(!f.child<DropArea>("dfuDropArea")->isFileChosen());
    QCOMPARE(f.page.result(), HIDDfu::RESULT_REFUSED);
    QCOMPARE(finished.count(), 0);
    // Nothing but status queries reached the device.
    QVERIFY(f.device.transcript().isEmpty());
    QVERIFY(f.device.violations().isEmpty());
    QVERIFY(!f.runner()->isBusy());
}

void TestHIDDfu::packageQuestion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("question");

    // An empty description is shown as <no info> in the question. The log line keeps its trailing
    // space with nothing after it.
    QTest::newRow("info length 0") << package("", 64) << "Opened firmware file "
                                   << "Update firmware to <no info>?";
    // Five Base64 characters decode to "abc" and are followed by three padding bytes; the
    // body is then exactly as large as the space.
    QTest::newRow("info length 5") << header(0x424210F0, kBoard, 5) + "YWJjZ" + QByteArray(3, '\xEE') +
                                          SimPackage::body(int(kSpace))
                                   << "Opened firmware file abc"
                                   << "Update firmware to abc?";
    // A body exactly as large as kSpace is accepted, one byte short of the refused row above.
    QTest::newRow("body as large as the space")
        << package("Release 7", int(kSpace)) << "Opened firmware file Release 7"
        << "Update firmware to Release 7?";
}

void TestHIDDfu::packageQuestion()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, log);
    QFETCH(QString, question);

    UsbFixture f;
    QVERIFY(f.attach());
    f.prompts->answer = QMessageBox::No;
    f.drop(f.writePackage(bytes));

    QCOMPARE(f.prompts->records.size(), 1);
    QCOMPARE(f.prompts->records[0].kind, Kind::Question);
    QCOMPARE(f.prompts->records[0].title, kTitle);
    QCOMPARE(f.prompts->records[0].text, question);
    // Yes and No are offered with No as the default, so pressing Enter declines.
    QCOMPARE(f.prompts->lastButtons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(f.prompts->lastDefault, QMessageBox::No);
    QCOMPARE(f.log(), log);
    // Answered No: back to the drop area, nothing written, nothing decided.
    QCOMPARE(f.currentPage(), QStringLiteral("dropPage"));
    QVERIFY(f.controlsEnabled());
    QCOMPARE(f.page.result(), HIDDfu::RESULT_NONE);
    QVERIFY(f.device.transcript().isEmpty());
    QVERIFY(!f.runner()->isBusy());
}

void TestHIDDfu::dropWhileNotConnected()
{
    UsbFixture f;
    QVERIFY(f.attach());
    // Closing the transport after attaching makes the page find the device gone when a file is
    // dropped.
    f.control.last->close();
    f.drop(f.writePackage(package("v1", 64)));

    QCOMPARE(f.prompts->texts(Kind::Warning), QStringList{QStringLiteral("The device is not connected")});
    // Not left on an empty log page with every control disabled.
    QCOMPARE(f.currentPage(), QStringLiteral("dropPage"));
    QVERIFY(f.controlsEnabled());
}

void TestHIDDfu::flashSucceeds_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<int>("size");
    // A vendor-interface transfer, a multi-report transfer, and a small body named for a single
    // unit.
    QTest::newRow("bulk") << true << 3000;
    QTest::newRow("reports") << false << 300;
    QTest::newRow("one unit") << false << 40;
}

void TestHIDDfu::flashSucceeds()
{
    QFETCH(bool, bulk);
    QFETCH(int, size);

    SimDeviceConfig config;
    config.vendorInterface = bulk;
    UsbFixture f(config);
    QVERIFY(f.attach());
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    f.prompts->answer = QMessageBox::Yes;
    const QByteArray body = SimPackage::body(size);
    f.drop(f.writePackage(SimPackage::build(kBoard, "v1", body)));

    // The switch to the log page, disabled controls and a visible progress bar are all in place as
    // soon as the drop returns. The flash itself completes later.
    QCOMPARE(f.currentPage(), QStringLiteral("dfuPage"));
    QVERIFY(!f.controlsEnabled());
    QVERIFY(!f.child<QWidget>("progressBar")->isHidden());
    QTRY_COMPARE(f.page.result(), HIDDfu::RESULT_SUCCEEDED);

    // The device's first size bytes must equal the body exactly.
    QCOMPARE(f.device.image(size), body);
    QVERIFY2(f.device.violations().isEmpty(), qPrintable(f.device.violations().join('\n')));
    const QStringList lines = f.log().split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("Opened firmware file v1"));
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{QStringLiteral("Flashed."),
                          QStringLiteral("Press 'Launch' to start using new firmware")}));
    // Hidden again after success, but left at 100.
    QVERIFY(f.child<QWidget>("progressBar")->isHidden());
    QCOMPARE(f.child<QProgressBar>("progressBar")->value(), 100);
    QVERIFY(f.controlsEnabled());
    QCOMPARE(f.currentPage(), QStringLiteral("dfuPage"));
    QVERIFY(f.prompts->texts(Kind::Warning).isEmpty());
    // Outside accept mode nothing launches the firmware and the page stays open, so finished is
    // not emitted.
    QVERIFY(!f.device.transcript().contains(QStringLiteral("launch")));
    QCOMPARE(finished.count(), 0);
}

void TestHIDDfu::flashFails_data()
{
    QTest::addColumn<SimDeviceConfig>("config");
    QTest::addColumn<QString>("warning");

    SimDeviceConfig erase;
    // A nonzero erase status makes the erase fail. In the second row the second unit fails with
    // status 5; in the third the device goes away after two units.
    erase.eraseStatus = 6;
    QTest::newRow("erase failed") << erase << "Error erasing old firmware";
    SimDeviceConfig unit;
    unit.vendorInterface = false;
    unit.failUnit = 2;
    unit.failStatus = 5;
    QTest::newRow("flash error") << unit << "Error flasing new firmware. Internal error:\nflashing at";
    SimDeviceConfig gone;
    gone.vendorInterface = false;
    gone.vanishAfterUnits = 2;
    QTest::newRow("device gone") << gone << "Communication error: ";
}

void TestHIDDfu::flashFails()
{
    QFETCH(SimDeviceConfig, config);
    QFETCH(QString, warning);

    UsbFixture f(config);
    QVERIFY(f.attach());
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    f.prompts->answer = QMessageBox::Yes;
    f.drop(f.writePackage(package("v1", 600)));

    // Failure emits finished, unlike success outside accept mode.
    QVERIFY(finished.wait(5000));
    const QStringList warnings = f.prompts->texts(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    // Compared by prefix, because the failure details after it vary.
    QVERIFY2(warnings[0].startsWith(warning), qPrintable(warnings[0]));
    QCOMPARE(f.page.result(), HIDDfu::RESULT_FAILED);
    QVERIFY(f.controlsEnabled());
    QVERIFY(!f.child<DropArea>("dfuDropArea")->isFileChosen());
    QVERIFY(!f.device.transcript().contains(QStringLiteral("launch")));
}

void TestHIDDfu::resultCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QVariant>("param");
    QTest::addColumn<QString>("warning");

    // Codes 1 to 4 have their own texts, some including the parameter. Any other code here, such
    // as 9, gives "Unknown error".
    QTest::newRow("erase failed") << 1 << QVariant() << "Error erasing old firmware";
    QTest::newRow("communication") << 2 << QVariant(QStringLiteral("set address"))
                                   << "Communication error: set address";
    QTest::newRow("file") << 3 << QVariant(QStringLiteral("Read error"))
                          << "Error reading from file (Read error)";
    QTest::newRow("flash") << 4 << QVariant(QStringLiteral("flashing at 56. internal error 5"))
                           << "Error flasing new firmware. Internal error:\nflashing at 56. internal error 5";
    QTest::newRow("unknown") << 9 << QVariant() << "Unknown error";
}

void TestHIDDfu::resultCodes()
{
    QFETCH(int, code);
    QFETCH(QVariant, param);
    QFETCH(QString, warning);

    UsbFixture f;
    QVERIFY(f.attach());
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    // The signal is emitted directly, so no flash is needed to reach the result handling.
    emit f.runner()->error(code, param);

    QCOMPARE(f.prompts->records.size(), 1);
    QCOMPARE(f.prompts->records[0].kind, Kind::Warning);
    QCOMPARE(f.prompts->records[0].title, kTitle);
    QCOMPARE(f.prompts->records[0].text, warning);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.page.result(), HIDDfu::RESULT_FAILED);
}

void TestHIDDfu::progressAndLog()
{
    UsbFixture f;
    QVERIFY(f.attach());
    hiddfu_runner *runner = f.runner();
    // Code 5 with a text starts a new log line. Each progress(-1) adds one dot, so "Erasing..."
    // plus four dots shows seven. progress(42) sets the bar.
    emit runner->error(5, QStringLiteral("Erasing..."));
    for (int i = 0; i < 4; ++i)
        emit runner->progress(-1);
    emit runner->error(5, QStringLiteral("flashing"));
    emit runner->progress(42);
    QCOMPARE(f.log(), QStringLiteral("Erasing.......\nflashing"));
    QCOMPARE(f.child<QProgressBar>("progressBar")->value(), 42);

    // A result text of its own replaces "Flashed".
    emit runner->error(0, QStringLiteral("SPI flash erased"));
    // Code 0 means success: its text ends with a full stop and is followed by the launch hint.
    QVERIFY(
        f.log().endsWith(QStringLiteral("SPI flash erased.\nPress 'Launch' to start using new firmware")));
    QCOMPARE(f.page.result(), HIDDfu::RESULT_SUCCEEDED);
    QVERIFY(f.prompts->records.isEmpty());
}

void TestHIDDfu::acceptModeFlashesAndLaunches()
{
    UsbFixture f;
    const QByteArray body = SimPackage::body(2000);
    // The file and accept mode are set before attaching, so the flash starts with no question.
    f.page.setFile(f.writePackage(SimPackage::build(kBoard, "v2", body)));
    f.page.setAccept(true);
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    QVERIFY(f.attach());
    QVERIFY(f.page.file().isEmpty());

    QTRY_COMPARE(f.page.result(), HIDDfu::RESULT_SUCCEEDED);
    QCOMPARE(f.device.transcript().last(), QStringLiteral("launch"));
    QCOMPARE(f.device.image(body.size()), body);
    // finished is not emitted at success; it comes later, after the launch.
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(f.prompts->records.isEmpty());
    QVERIFY(f.device.violations().isEmpty());
}

void TestHIDDfu::acceptModeEndsOnFailure_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("warning");

    QTest::newRow("no device") << "no device" << int(HIDDfu::RESULT_NO_DEVICE)
                               << "No DFU capable USB device available";
    QTest::newRow("other board")
        << "other board" << int(HIDDfu::RESULT_REFUSED)
        << "Incompatible hardware detected.\npkg.dfu firmware package is designed for "
           "a different board";
    QTest::newRow("erase failed") << "erase failed" << int(HIDDfu::RESULT_FAILED)
                                  << "Error erasing old firmware";
    QTest::newRow("missing file") << "missing file" << int(HIDDfu::RESULT_REFUSED)
                                  << "Cannot read firmware file %1: No such file or directory";
    QTest::newRow("launch cannot be sent")
        << "launch refused" << int(HIDDfu::RESULT_FAILED) << "Communication error: launch";
}

void TestHIDDfu::acceptModeEndsOnFailure()
{
    QFETCH(QString, situation);
    QFETCH(int, result);
    QFETCH(QString, warning);

    SimDeviceConfig config;
    // Each situation sets a single fault: a failing erase status, a device that refuses the
    // launch, a device never listed, a package for another board, or a file that does not exist.
    if (situation == QLatin1String("erase failed"))
        config.eraseStatus = 3;
    config.refuseLaunch = situation == QLatin1String("launch refused");
    UsbFixture f(config);
    if (situation == QLatin1String("no device"))
        f.control.plugOnTick = 0;
    const quint32 board = situation == QLatin1String("other board") ? kBoard + 1 : kBoard;
    const QString path = situation == QLatin1String("missing file")
                             ? f.dir.filePath(QStringLiteral("missing.dfu"))
                             : f.writePackage(package("v3", 500, board));
    f.page.setFile(path);
    f.page.setAccept(true);
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    QVERIFY(f.page.startSearch());
    // Up to ten attempts, stopping once attached or finished. The "no device" row reaches the
    // give-up on the tenth; the others attach on the first.
    for (int i = 0; i < 10 && !f.page.isConnected() && finished.isEmpty(); ++i)
        f.page.connectDfu();

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(f.page.result(), HIDDfu::Result(result));
    // An unattended run never waits for a click.
    QCOMPARE(f.prompts->records.size(), 1);
    QCOMPARE(f.prompts->records[0].kind, Kind::AutoCloseWarning);
    // Accept-mode warnings close by themselves after 10 seconds.
    QCOMPARE(f.prompts->records[0].timeout, 10);
    QCOMPARE(f.prompts->records[0].title, kTitle);
    QCOMPARE(f.prompts->records[0].text, warning.contains(QLatin1String("%1")) ? warning.arg(path) : warning);
    // Holds in every row, including launch refused, where the device refuses and records no
    // launch.
    QVERIFY(!f.device.transcript().contains(QStringLiteral("launch")));
}

void TestHIDDfu::eepromTool_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("warning");

    const int Yes = QMessageBox::Yes;
    const int No = QMessageBox::No;
    QTest::newRow("answered No") << No << false << 0 << ""
                                 << "";
    // TestProxy ORs flags into every status record. 0x01, 0x02 and 0x10 each count as busy. 0xEC
    // sets every bit except those three and does not block.
    QTest::newRow("erasing") << Yes << false << 0x01 << ""
                             << "The device is busy";
    QTest::newRow("writing") << Yes << false << 0x02 << ""
                             << "The device is busy";
    QTest::newRow("bit 0x10") << Yes << false << 0x10 << ""
                              << "The device is busy";
    QTest::newRow("other bits") << Yes << false << 0xEC << ""
                                << "";
    QTest::newRow("asked in accept mode too") << Yes << true << 0 << ""
                                              << "";
    QTest::newRow("status fails") << Yes << false << 0 << "status"
                                  << "Communication error: during get status";
    QTest::newRow("not connected") << Yes << false << 0 << "closed"
                                   << "The device is not connected";
}

void TestHIDDfu::eepromTool()
{
    QFETCH(int, answer);
    QFETCH(bool, accept);
    QFETCH(int, flags);
    QFETCH(QString, fault);
    QFETCH(QString, warning);

    SimDeviceConfig config;
    // The trailing S word is what makes the EEPROM tool visible.
    config.version = "1.4 S";
    UsbFixture f(config);
    f.page.setAccept(accept);
    QVERIFY(f.attach());
    QVERIFY(!f.child<QWidget>("eepromTool")->isHidden());
    // Faults are set only after attaching, so the attach sees a clean status.
    f.control.extraFlags = quint8(flags);
    f.control.failStatus = fault == QLatin1String("status");
    if (fault == QLatin1String("closed"))
        f.control.last->close();
    f.prompts->answer = QMessageBox::StandardButton(answer);

    f.child<QToolButton>("eepromTool")->click();

    // The question comes first in every row, accept mode included.
    QCOMPARE(f.prompts->records[0].kind, Kind::Question);
    QCOMPARE(f.prompts->records[0].title, QStringLiteral("EEPROM Tool"));
    QCOMPARE(f.prompts->records[0].text, QStringLiteral("Erase EEPROM?"));
    if (answer != QMessageBox::Yes) {
        QCOMPARE(f.prompts->records.size(), 1);
        QCOMPARE(f.currentPage(), QStringLiteral("dropPage"));
        return;
    }
    // Refused before anything is sent: a 5-second auto-closing warning whose text is also the
    // whole log.
    if (!warning.isEmpty()) {
        QCOMPARE(f.prompts->records.size(), 2);
        QCOMPARE(f.prompts->records[1].kind, Kind::AutoCloseWarning);
        QCOMPARE(f.prompts->records[1].timeout, 5);
        QCOMPARE(f.prompts->records[1].title, kTitle);
        QCOMPARE(f.prompts->records[1].text, warning);
        QCOMPARE(f.log(), warning);
        QVERIFY(f.device.transcript().isEmpty());
        QVERIFY(!f.runner()->isBusy());
        return;
    }
    QCOMPARE(f.currentPage(), QStringLiteral("dfuPage"));
    QVERIFY(!f.controlsEnabled());
    QTRY_COMPARE(f.page.result(), HIDDfu::RESULT_SUCCEEDED);
    QVERIFY(f.device.transcript().contains(QStringLiteral("storage-erase")));
    QVERIFY(
        f.log().contains(QStringLiteral("SPI flash erased.\nPress 'Launch' to start using new firmware")));
    // On success the question is the only prompt.
    QCOMPARE(f.prompts->records.size(), 1);
    // Accept mode launches the firmware after any successful operation, and the page closes.
    QCOMPARE(f.device.transcript().contains(QStringLiteral("launch")), accept);
    QCOMPARE(f.controlsEnabled(), !accept);
}

void TestHIDDfu::destructionAbortsFlash()
{
    SimDeviceConfig config;
    config.vendorInterface = false;
    // This keeps a write unit pending for a long time, so the flash is still running when the page
    // is destroyed.
    config.writePolls = 1000000;
    UsbFixture f(config);
    QVERIFY(f.attach());
    f.prompts->answer = QMessageBox::Yes;
    f.drop(f.writePackage(package("slow", 2000)));
    // Waits until at least one data unit has reached the device.
    QTRY_VERIFY(f.device.dataUnits() > 0);

    // The worker is stopped and its thread ended before the transport goes away.
    QPointer<HIDProxy> proxy = f.control.last;
    f.owned.reset();
    // The transport proxy is deleted along with the page.
    QVERIFY(!proxy);
    const int units = f.device.dataUnits();
    QTest::qWait(200);
    // No unit arrives after destruction, so no writes continue.
    QCOMPARE(f.device.dataUnits(), units);
}

void TestHIDDfu::russianTexts()
{
    QTranslator russian;
    QVERIFY(russian.load(QStringLiteral(":/lang/kxhiddfu_ru.qm")));
    // Installed before the fixture is built, so the page's texts are created translated.
    QCoreApplication::installTranslator(&russian);
    UsbFixture f;
    f.control.plugOnTick = 0;
    QVERIFY(f.page.startSearch());
    for (int i = 0; i < 10; ++i)
        f.page.connectDfu();
    // Removed so that later tests see English texts.
    QCoreApplication::removeTranslator(&russian);

    QCOMPARE(f.page.windowTitle(), QStringLiteral("Обновление прошивки"));
    QCOMPARE(f.prompts->records.size(), 1);
    QCOMPARE(f.prompts->records[0].title, QStringLiteral("Обновление прошивки"));
    QCOMPARE(f.prompts->records[0].text, QStringLiteral("Нет доступных устройств с поддержкой DFU"));
}

void TestHIDDfu::russianMessages_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");

    // Rows are grouped by translation context; each row is named by its source text.
    for (const char *source :
         {"Cannot open serial port %1: %2", "Found %1, but it cannot be opened: permission denied.",
          "Install the device rules (see README: Device access on Linux) and plug the device in again.",
          "Check that the device is connected and in DFU mode.", "File not found: %1", "%1 is not a regular file"})
        QTest::newRow(source) << "HIDDfu" << source;
    for (const char *source : {"not a serial port the system lists (nor one in RS485/VirtualPorts)", "unknown error"})
        QTest::newRow(source) << "DeviceDiscovery" << source;
    for (const char *source :
         {"This dfu type requires a serial device, and %1 were found: %2. Name one with --device.",
          "The baud rate %1 is not supported: use %2 to %3."})
        QTest::newRow(source) << "KXHidDFUMain" << source;
}

void TestHIDDfu::russianMessages()
{
    QFETCH(QString, context);
    QFETCH(QString, source);

    QTranslator russian;
    QVERIFY(russian.load(QStringLiteral(":/lang/kxhiddfu_ru.qm")));
    // An empty result means the catalogue has no entry for this context and source.
    const QString text = russian.translate(qPrintable(context), qPrintable(source));
    QVERIFY2(!text.isEmpty() && text != source, qPrintable(source));
    // Every placeholder survives the translation.
    for (const QString &marker : {QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3")})
        QCOMPARE(text.contains(marker), source.contains(marker));
}

void TestHIDDfu::notARegularFile_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("dropped") << false;
    QTest::newRow("unattended") << true;
}

void TestHIDDfu::notARegularFile()
{
    QFETCH(bool, accept);

    // Opening a FIFO for reading waits for a writer that never comes; so would reading a device.
    UsbFixture f;
    const QString fifo = f.dir.filePath(QStringLiteral("fifo.dfu"));
    // A named pipe in the temporary folder, readable and writable only by its owner.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    f.page.setAccept(accept);
    QVERIFY(f.attach());
    QSignalSpy finished(&f.page, &HIDDfu::finished);
    f.drop(fifo);

    // Refused with one prompt and nothing sent to the device. Only unattended mode ends with
    // finished.
    QCOMPARE(f.prompts->records.size(), 1);
    QCOMPARE(f.prompts->records[0].text, fifo + QStringLiteral(" is not a regular file"));
    QCOMPARE(f.page.result(), HIDDfu::RESULT_REFUSED);
    QCOMPARE(finished.count(), accept ? 1 : 0);
    QVERIFY(f.device.transcript().isEmpty());
}

void TestHIDDfu::markupShownAsText()
{
    // Texts from a package and from the device may hold anything, markup included: it must show
    // as written, never be rendered (an image tag would even make the view read a file).
    const QByteArray markup = "<img src=\"/dev/zero\">";
    SimDeviceConfig config;
    // The device's version string holds markup too.
    config.version = "<b>1.0</b>";
    UsbFixture f(config);
    QVERIFY(f.attach());
    f.prompts->answer = QMessageBox::No;
    f.drop(f.writePackage(package(markup, 64)));

    const QString literal = QString::fromLatin1(markup);
    QCOMPARE(f.prompts->texts(Kind::Question), QStringList{"Update firmware to " + literal + "?"});
    QCOMPARE(f.log(), "Opened firmware file " + literal);
    // The log's HTML has no image element, so the text was inserted as plain text.
    QVERIFY(!f.child<QTextBrowser>("dfuLog")->toHtml().contains(QLatin1String("<img")));
    auto *version = f.child<QLabel>("statusBar");
    QCOMPARE(version->text(), QStringLiteral("<b>1.0</b>"));
    // Both labels are plain text, so markup from the device shows as written.
    QCOMPARE(version->textFormat(), Qt::PlainText);
    QCOMPARE(f.child<QLabel>("infoLabel")->textFormat(), Qt::PlainText);
}

QTEST_MAIN(TestHIDDfu)
#include "tst_hiddfu.moc"
