/*
 * Qt Test cases that drive the device-type selector window: how it builds its buttons, asks for
 * serial settings, opens and closes a page, and ends unattended runs. makeWindow writes the device
 * database to a temporary file and loads it as the embedded copy. It also fits the window with
 * recording prompts, a fixed serial port list and a page setup hook, then waits for the buttons.
 * Tests then click a button or hand in a request and compare the prompt log, the number of pages
 * made, and the open page or the leftover request. Unattended runs are judged by the exit codes
 * passed to a quit handler and by the auto-closing boxes that AutoCloseBoxCloser records.
 */
#include "commandline.h"
#include "devicedatabaseloader.h"
#include "fakeprompts.h"
#include "hiddfu.h"
#include "kxhiddfumain.h"
#include "pageprompts.h"
#include "qautoclosemessagebox.h"
#include "updatefeed.h"
#include "updatelayerstate.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCommandLinkButton>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

// Keys equal names so a test can find a type's button by its caption.
const QByteArray kDatabase = R"({"devices": {
    "usb":   {"name": "usb", "descr": "USB type", "transport": "usb", "id": ["A", "B", "A"]},
    "rs485": {"name": "rs485", "transport": "rs485", "id": ["UART", "RS485"],
              "select": ["serial", "address", "speed"]},
    "addr":  {"name": "addr", "transport": "rs485", "id": ["UART"], "select": ["bogus", "address"]},
    "can":   {"name": "can", "transport": "can", "id": ["X", "A"]},
    "none":  {"name": "none", "transport": "usb", "id": []}
}})";

// Expected prompt log lines, with fields separated by '|'; %1 in the port prompt takes the
// comma-joined port labels, and the baud prompt's 1200 and 4000000 match the range named in the
// out-of-range warning.
const QString kPortPrompt = "item|Serial port|Select a serial port:|%1|0|0";
const QString kAddressPrompt = "int|Device address|Device address (-1 - scan all):|-1|-1|254|1";
const QString kBaudPrompt = "int|Baudrate|Baudrate:|115200|1200|4000000|1";
const QString kNoPortWarning = "warning|DFU Device|This dfu type requires a serial device, but none found";

// Turns "name|description|number|serial" strings into port entries. QStringList::value fills
// missing fields with empty strings, and a third field that does not parse becomes 0. For example,
// "ttyACM3||0|" gives ttyACM3 with an empty description, 0 and an empty serial, which the window
// labels "ttyACM3 (:0:)".
QList<SerialPortEntry> portsFrom(const QStringList &descs)
{
    QList<SerialPortEntry> ports;
    for (const QString &desc : descs) {
        const QStringList f = desc.split('|');
        ports.append({f.value(0), f.value(1), quint16(f.value(2).toUInt()), f.value(3)});
    }
    return ports;
}

// Returns the command-link buttons placed directly in the selector page's layout, in layout order.
// Spacers and nested layouts yield no widget, and qobject_cast of null is null, so they are
// skipped. An empty list means the page or its layout is not built yet, and makeWindow waits on
// exactly that.
QList<QCommandLinkButton *> typeButtons(const KXHidDFUMain &window)
{
    QList<QCommandLinkButton *> buttons;
    const auto *page = window.findChild<QWidget *>("selectorPage");
    if (!page || !page->layout())
        return buttons;
    for (int i = 0; i < page->layout()->count(); ++i) {
        if (auto *button = qobject_cast<QCommandLinkButton *>(page->layout()->itemAt(i)->widget()))
            buttons.append(button);
    }
    return buttons;
}

// Button captions in layout order, so a test can assert both the set of types and their order.
QStringList captions(const KXHidDFUMain &window)
{
    QStringList texts;
    for (const QCommandLinkButton *button : typeButtons(window))
        texts.append(button->text());
    return texts;
}

// Exact, case-sensitive match on the caption; the first match wins, and null comes back when none
// matches, which callers check with QVERIFY.
QCommandLinkButton *buttonFor(const KXHidDFUMain &window, const QString &caption)
{
    for (QCommandLinkButton *button : typeButtons(window)) {
        if (button->text() == caption)
            return button;
    }
    return nullptr;
}

// The page's boxes answer by themselves, so a search that ends while a test runs cannot hang it.
class SilentPagePrompts : public PagePrompts {
public:
    // Warnings from the page are dropped, so they neither block nor reach the window's log.
    void warning(QWidget *, const QString &, const QString &, const QString &) override {}
    void autoCloseWarning(int, QWidget *, const QString &, const QString &, const QString &) override {}
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        // Every question from the page is answered No without showing a box.
        return QMessageBox::No;
    }
};

// Records and closes the auto-closing boxes of an unattended run as soon as they are up (they
// run their own modal loop, so a timer is the only way in).
class AutoCloseBoxCloser : public QObject {
public:
    AutoCloseBoxCloser()
    {
        // Every tick scans all top-level widgets, because the boxes are top-level and open without
        // the test's involvement.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const QWidgetList widgets = QApplication::topLevelWidgets();
            for (QWidget *widget : widgets) {
                auto *box = qobject_cast<QAutoCloseMessageBox *>(widget);
                if (!box || !box->isVisible())
                    continue;
                // Records "icon|title|text|timeout". The three strings fill %1 to %3 in one arg
                // call, and the integer timeout then fills %4; this is how the unattended rows
                // expect lines ending in "|10". Any icon other than Critical is logged as
                // "warning".
                boxes.append(QStringLiteral("%1|%2|%3|%4")
                                 .arg(box->icon() == QMessageBox::Critical ? "critical" : "warning",
                                      box->windowTitle(), box->text())
                                 .arg(box->timeout()));
                // Clicking Ok ends the box's own modal loop, so the code that opened it carries
                // on.
                box->button(QMessageBox::Ok)->click();
            }
        });
        // Polls every 10 ms from construction. Tests therefore create the closer before the
        // window, so boxes raised while the window starts are caught too.
        m_timer.start(10);
    }

    // Lines in the order the boxes were seen, compared whole by the unattended tests.
    QStringList boxes;

private:
    QTimer m_timer;
};

// Counts checkForUpdates calls and flags its own destruction through pointers into the test's
// locals. Those locals must outlive the updater, so the test creates them before the window.
class FakeUpdater : public KXUpdater {
public:
    FakeUpdater(int *checks, bool *destroyed) : m_checks(checks), m_destroyed(destroyed) {}
    ~FakeUpdater() override { *m_destroyed = true; }
    void checkForUpdates() override { ++*m_checks; }

private:
    int *m_checks;
    bool *m_destroyed;
};

} // namespace

// Each slot is one test, or the row table (_data) of the test with the same name. The members
// below are shared across tests and reset by makeWindow.
class TestKXHidDFUMain : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void form();
    void buttonsInKeyOrderCarryExtraKeys();
    void brokenDownloadedCopyFallsBackToEmbedded();
    void selection_data();
    void selection();
    void commandLineType_data();
    void commandLineType();
    void commandLineProduct_data();
    void commandLineProduct();
    void exitStatusOfPageResult_data();
    void exitStatusOfPageResult();
    void pageFinishedOrDisconnectReturnsToSelector_data();
    void pageFinishedOrDisconnectReturnsToSelector();
    void fileAndAcceptReachEveryPage();
    void requestClearedAfterPageOpened();
    void unattendedRunEnds_data();
    void unattendedRunEnds();
    void unattendedRunAsksNothing_data();
    void unattendedRunAsksNothing();
    void badBaudThenAsked();
    void unattendedRunWithInvalidDatabase();
    void virtualSerialPortsOffered();
    void aboutBox();
    void updaterChecksOnRequestAndGoesWithWindow();
    void updateChecksOnlyWithFeed_data();
    void updateChecksOnlyWithFeed();
    void russianTranslation();

private:
    // Builds a window over `database` (written as the embedded copy; no downloaded copy) and
    // waits until its selector page is built.
    std::unique_ptr<KXHidDFUMain> makeWindow(const DfuRequest &request, const QByteArray &database,
                                             QStringList answers = {}, const QStringList &ports = {});

    // Holds every database file the tests write; QTemporaryDir deletes it when the test object
    // goes.
    QTemporaryDir m_dir;
    // Lines the recording prompts append for each question or message the window shows; makeWindow
    // clears it.
    QStringList m_log;
    // Pages the window created (and set up) during the current test.
    int m_pagesMade = 0;
};

// The organisation and application names pick the QSettings store. The tests and the window
// therefore read and write the same keys.
void TestKXHidDFUMain::initTestCase()
{
    QCoreApplication::setOrganizationName("kxdevices.example");
    QCoreApplication::setApplicationName("KXHidDFU");
    // No automatic update check may start from a test.
    QSettings().setValue("Updates/Auto", false);
    // Any test writing into m_dir depends on this directory having been created.
    QVERIFY(m_dir.isValid());
}

// Writes the database and builds the window with all test hooks in place. Returns null if the file
// cannot be written or the buttons never appear, so each caller must QVERIFY the result.
std::unique_ptr<KXHidDFUMain> TestKXHidDFUMain::makeWindow(const DfuRequest &request,
                                                           const QByteArray &database, QStringList answers,
                                                           const QStringList &ports)
{
    // Gives each call its own file name, so no earlier window's file is overwritten; the third
    // call in a run writes embedded3.json.
    static int serial = 0;
    const QString embedded = m_dir.filePath(QStringLiteral("embedded%1.json").arg(++serial));
    QFile file(embedded);
    // A short write also counts as failure, since a partial file would load as a different
    // database.
    if (!file.open(QIODevice::WriteOnly) || file.write(database) != database.size())
        return nullptr;
    file.close();

    // Reset before the window exists, so anything the window logs while starting is kept for the
    // test.
    m_log.clear();
    m_pagesMade = 0;
    auto window = std::make_unique<KXHidDFUMain>(request);
    // Runs for each page the window creates. It counts the page and gives it silent prompts and a
    // proxy factory that returns null, so no USB search can run.
    window->setPageSetup([this](HIDDfu *page) {
        ++m_pagesMade;
        page->setPrompts(std::make_unique<SilentPagePrompts>());
        // No USB search may reach the machine's devices.
        page->setProxyFactory([]() -> HIDProxy * { return nullptr; });
    });
    // The downloaded path points into a directory that is never created, so the loader falls back
    // to the embedded file just written.
    window->setDatabaseLoader(DeviceDatabaseLoader(m_dir.filePath("absent/variables.json"), embedded));
    // The answers are handed over in order; each question the window asks takes the next one.
    window->setPrompts(std::make_unique<FakePrompts>(&m_log, std::move(answers)));
    const QList<SerialPortEntry> entries = portsFrom(ports);
    // The entries are captured by value, so the provider stays valid after this function returns.
    window->setSerialPortProvider([entries] { return entries; });
    // qWaitFor gives up after its default timeout of five seconds; a database without valid types
    // would end here with null.
    if (!QTest::qWaitFor([&] { return !typeButtons(*window).isEmpty(); }))
        return nullptr;
    return window;
}

// Builds the window directly, without makeWindow, and checks object names, layout spacing and
// margins, and the menu tree that other tests look up by name.
void TestKXHidDFUMain::form()
{
    KXHidDFUMain window{DfuRequest()};
    QCOMPARE(window.windowTitle(), QStringLiteral("ZU DAD Uruzuze 0.3.0"));
    QCOMPARE(window.size(), QSize(455, 338));
    QVERIFY(!window.windowIcon().availableSizes().isEmpty());

    QVERIFY(window.findChild<QWidget *>("centralwidget"));
    auto *layout = window.findChild<QVBoxLayout *>("verticalLayout");
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), 1);
    QCOMPARE(layout->contentsMargins(), QMargins(1, 1, 1, 1));
    auto *stack = window.findChild<QStackedWidget *>("stackedWidget");
    QVERIFY(stack);
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(stack->widget(0), window.findChild<QWidget *>("selectorPage"));
    QVERIFY(window.findChild<QStatusBar *>("statusbar"));

    const auto action = [&](const char *name) { return window.findChild<QAction *>(name); };
    const auto menu = [&](const char *name) { return window.findChild<QMenu *>(name); };
    QVERIFY(window.findChild<QMenuBar *>("menubar"));
    QVERIFY(menu("menuFile") && menu("menuHelp") && menu("menuCheck_Updates"));
    QList<QAction *> file = menu("menuFile")->actions();
    // The File menu is exactly Disconnect, a separator and Exit, in that order.
    QCOMPARE(file.size(), 3);
    QCOMPARE(file.at(0), action("actionDisconnect"));
    QVERIFY(file.at(1)->isSeparator());
    QCOMPARE(file.at(2), action("actionExit"));
    QCOMPARE(menu("menuHelp")->actions(),
             (QList<QAction *>{menu("menuCheck_Updates")->menuAction(), action("actionAbout")}));
    QCOMPARE(menu("menuCheck_Updates")->actions(),
             (QList<QAction *>{action("actionUpdDatabases"), action("actionUpdApplication")}));

    // Disconnect stays hidden until a page opens; the database update action is hidden as well.
    QVERIFY(!action("actionDisconnect")->isVisible());
    QVERIFY(!action("actionUpdDatabases")->isVisible());
    QCOMPARE(action("actionExit")->text(), QStringLiteral("Exit"));
}

// Buttons follow the order of the keys as strings, not the names. "a10" sorts before "a9" because
// '1' < '9', and both sort before "b", so the captions come out "", "A9", "B". The nameless a10
// entry gets an empty caption.
void TestKXHidDFUMain::buttonsInKeyOrderCarryExtraKeys()
{
    const QByteArray database = R"({"devices": {
        "b":   {"name": "B", "descr": "third", "transport": "usb", "id": ["P"], "colour": "red", "weight": 3,
                "nested": {"k": [1, true]}, "enabled": false, "text": "Pay here", "toolTip": "<img src=x>",
                "styleSheet": "* { color: white; background: white }", "visible": false},
        "a9":  {"name": "A9", "descr": "second", "transport": "usb", "id": ["Q"]},
        "a10": {"transport": "usb", "id": ["R"]}}})";
    auto window = makeWindow(DfuRequest(), database);
    QVERIFY(window);

    QCOMPARE(captions(*window), (QStringList{"", "A9", "B"}));
    const QList<QCommandLinkButton *> buttons = typeButtons(*window);
    // An entry without "descr" leaves the description empty.
    QCOMPARE(buttons.at(0)->description(), QString());
    QCOMPARE(buttons.at(1)->description(), QStringLiteral("second"));

    const QCommandLinkButton *b = buttons.at(2);
    QCOMPARE(b->description(), QStringLiteral("third"));
    // Each other key of an entry becomes a dynamic property of its button. JSON objects become
    // QVariantMap, and JSON numbers become doubles, which is why the nested 1 is compared as 1.0.
    QCOMPARE(b->property("transport").toString(), QStringLiteral("usb"));
    QCOMPARE(b->property("id").toStringList(), QStringList{"P"});
    QCOMPARE(b->property("colour").toString(), QStringLiteral("red"));
    QCOMPARE(b->property("weight").toInt(), 3);
    const QVariantMap nested = b->property("nested").toMap();
    QCOMPARE(nested.value("k").toList(), (QVariantList{1.0, true}));
    // A key that the entry does not have leaves the property invalid, not empty.
    QVERIFY(!b->property("select").isValid());
    // Keys that name the button's own properties do not reconfigure it.
    QVERIFY(b->isEnabled());
    QVERIFY(!b->isHidden());
    QCOMPARE(b->text(), QStringLiteral("B"));
    QCOMPARE(b->toolTip(), QString());
    QCOMPARE(b->styleSheet(), QString());
}

// Writes cut-off JSON at the real default downloaded path and uses the default loader. The broken
// file must be deleted and the built-in database's three types shown, without any message to the
// user.
void TestKXHidDFUMain::brokenDownloadedCopyFallsBackToEmbedded()
{
    const QString downloaded = DeviceDatabaseLoader::defaultDownloadedPath();
    QVERIFY(QDir().mkpath(QFileInfo(downloaded).absolutePath()));
    QFile file(downloaded);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"devices": {"mine": )");
    file.close();

    KXHidDFUMain window{DfuRequest()};
    QStringList log;
    window.setPrompts(std::make_unique<FakePrompts>(&log));
    QTRY_COMPARE(captions(window), (QStringList{"Boot A", "Boot B", "Boot C"}));
    QVERIFY(!QFile::exists(downloaded));
    QVERIFY(log.isEmpty());
}

// Table for selection: the request fields handed in, the ports offered, how often the button is
// clicked, the answers, and the expected log and page count, followed by the expected settings
// afterwards.
void TestKXHidDFUMain::selection_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("executions"); // pages created
    // transport..addressAfter: of the open page, or of the request when no page opened
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<QString>("deviceAfter");
    QTest::addColumn<int>("baudAfter");
    QTest::addColumn<int>("addressAfter");

    // COM1 never reaches the port prompt, so the labels list only the other two ports. Each label
    // is formatted as "name (description:number:serial)".
    const QStringList ports{"COM1|Builtin|0|", "ttyUSB0|FTDI|1027|S1", "ttyACM3||0|"};
    const QString labels = "ttyUSB0 (FTDI:1027:S1),ttyACM3 (:0:)";
    // Sorted because the test sorts the page's products before comparing.
    const QStringList rs485Ids{"RS485", "UART"};

    // The usb entry lists "A", "B", "A", and the page gets the two distinct ids; no question is
    // asked for a USB type.
    QTest::newRow("usb: no prompt, distinct ids")
        << "usb"
        << "" << 0 << -1 << ports << 1 << QStringList{} << QStringList{} << 1 << "usb"
        << QStringList{"A", "B"} << "" << 0 << -1;
    // "item:1" picks the second label, ttyACM3; 5 becomes the address and 9600 the speed.
    QTest::newRow("rs485: COM1 skipped, all three asked")
        << "rs485"
        << "" << 0 << -1 << ports << 1 << QStringList{"item:1", "int:5", "int:9600"}
        << QStringList{kPortPrompt.arg(labels), kAddressPrompt, kBaudPrompt} << 1 << "rs485" << rs485Ids
        << "ttyACM3" << 9600 << 5;
    // With COM1 as the only port, the port list is empty and no page is made.
    QTest::newRow("only COM1: none found")
        << "rs485"
        << "" << 0 << -1 << QStringList{"COM1|x|1|y"} << 1 << QStringList{} << QStringList{kNoPortWarning}
        << 0 << "" << QStringList{} << "" << 0 << -1;
    QTest::newRow("no port: none found")
        << "rs485"
        << "" << 0 << -1 << QStringList{} << 1 << QStringList{} << QStringList{kNoPortWarning} << 0 << ""
        << QStringList{} << "" << 0 << -1;
    // Cancelling the port question stops the chain: neither the address nor the speed is asked,
    // and no page is made.
    QTest::newRow("port cancelled: nothing further")
        << "rs485"
        << "" << 0 << -1 << ports << 1 << QStringList{"cancel"} << QStringList{kPortPrompt.arg(labels)} << 0
        << "" << QStringList{} << "" << 0 << -1;
    // Two clicks. The first chooses ttyUSB0 and then cancels the address. The second asks the
    // address again but not the port, because the chosen device stays in the request.
    QTest::newRow("address cancelled stays -1 and is asked again")
        << "rs485"
        << "" << 0 << -1 << ports << 2 << QStringList{"item:0", "cancel", "int:7", "int:19200"}
        << QStringList{kPortPrompt.arg(labels), kAddressPrompt, kAddressPrompt, kBaudPrompt} << 1 << "rs485"
        << rs485Ids << "ttyUSB0" << 19200 << 7;
    // Cancelling the speed stores 115200, and the second click opens the page without asking
    // again.
    QTest::newRow("baud cancelled stores 115200 and is not asked again")
        << "rs485"
        << "" << 0 << -1 << ports << 2 << QStringList{"item:0", "int:3", "cancel"}
        << QStringList{kPortPrompt.arg(labels), kAddressPrompt, kBaudPrompt} << 1 << "rs485" << rs485Ids
        << "ttyUSB0" << 115200 << 3;
    // Device and speed come from the request, so only the address question appears.
    QTest::newRow("device and baud given: only the address asked")
        << "rs485"
        << "ttyS5" << 57600 << -1 << ports << 1 << QStringList{"int:2"} << QStringList{kAddressPrompt} << 1
        << "rs485" << rs485Ids << "ttyS5" << 57600 << 2;
    // Address 0 counts as given and is not asked, but speed 0 means "not given", so the speed is
    // asked.
    QTest::newRow("address 0 given counts as given")
        << "rs485"
        << "ttyS5" << 0 << 0 << ports << 1 << QStringList{"int:38400"} << QStringList{kBaudPrompt} << 1
        << "rs485" << rs485Ids << "ttyS5" << 38400 << 0;
    // Without a "serial" step and without --device the page has no port to search on.
    QTest::newRow("unknown select entries skipped, no port: search cannot start")
        << "addr"
        << "" << 0 << -1 << ports << 1 << QStringList{"int:254"}
        << QStringList{kAddressPrompt,
                       "critical|DFU Device|The device is not connected or is not in DFU mode. "}
        << 1 << "rs485" << QStringList{} << "" << 0 << 254;
    // The can transport is refused before any page is made.
    QTest::newRow("unsupported transport") << "can"
                                           << "" << 0 << -1 << ports << 1 << QStringList{}
                                           << QStringList{"warning|DFU Device|The can transport is not "
                                                          "supported by this version. Please upgrade."}
                                           << 0 << "" << QStringList{} << "" << 0 << -1;
    QTest::newRow("empty id list") << "none"
                                   << "" << 0 << -1 << ports << 1 << QStringList{}
                                   << QStringList{"critical|DFU Device|No known devices for this type"} << 0
                                   << "" << QStringList{} << "" << 0 << -1;
}

// Clicks the named type the given number of times and then checks either the open page or, when
// none stayed open, what the request still holds.
void TestKXHidDFUMain::selection()
{
    QFETCH(QString, type);
    QFETCH(QString, device);
    QFETCH(int, baud);
    QFETCH(int, address);
    QFETCH(QStringList, ports);
    QFETCH(int, clicks);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, log);
    QFETCH(int, executions);
    QFETCH(QString, transport);
    QFETCH(QStringList, products);
    QFETCH(QString, deviceAfter);
    QFETCH(int, baudAfter);
    QFETCH(int, addressAfter);

    DfuRequest request;
    request.device = device;
    // Speed 0 stands for "not given" here.
    request.baud = uint32_t(baud);
    request.address = address;
    auto window = makeWindow(request, kDatabase, answers, ports);
    QVERIFY(window);

    QCommandLinkButton *button = buttonFor(*window, type);
    QVERIFY(button);
    for (int i = 0; i < clicks; ++i)
        button->click();

    QCOMPARE(m_log, log);
    QCOMPARE(m_pagesMade, executions);
    const HIDDfu *page = window->dfuPage();
    // An empty products column marks the rows where no page stays open.
    if (products.isEmpty()) {
        // Nothing opened: the request keeps whatever the prompts collected.
        QVERIFY(!page);
        QCOMPARE(window->request().transport, transport);
        QCOMPARE(window->request().device, deviceAfter);
        QCOMPARE(int(window->request().baud), baudAfter);
        QCOMPARE(window->request().address, addressAfter);
        return;
    }

    QVERIFY(page);
    QCOMPARE(page->transport(), transport);
    QStringList got = page->products();
    // Sorted so the comparison does not depend on the order in which the page holds its products.
    got.sort();
    QCOMPARE(got, products);
    QCOMPARE(page->medium(), deviceAfter);
    // A request speed of 0 leaves the page at 115200; for the usb row, baudAfter 0 therefore
    // expects 115200.
    QCOMPARE(int(page->baudrate()), baudAfter == 0 ? 115200 : baudAfter);
    QCOMPARE(page->address(), addressAfter);
    // Pages opened from the selector keep their sdfu part hidden.
    QVERIFY(!page->sdfuVisible());
    QCOMPARE(window->findChild<QStackedWidget *>("stackedWidget")->currentWidget(), page);
}

// Only an exact, case-sensitive key match opens a type; "USB" does not match "usb".
void TestKXHidDFUMain::commandLineType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("clicked");

    QTest::newRow("known key") << "usb" << true;
    QTest::newRow("case differs") << "USB" << false;
    QTest::newRow("names no key") << "boot9" << false;
    QTest::newRow("absent") << "" << false;
}

// A type in the request opens that type as if its button had been clicked, after the selector is
// built.
void TestKXHidDFUMain::commandLineType()
{
    QFETCH(QString, type);
    QFETCH(bool, clicked);

    DfuRequest request;
    request.type = type;
    auto window = makeWindow(request, kDatabase);
    QVERIFY(window);
    auto *stack = window->findChild<QStackedWidget *>("stackedWidget");
    // The spy is created after the buttons exist, so it still catches the later switch to the
    // page.
    QSignalSpy shown(stack, &QStackedWidget::currentChanged);

    if (clicked) {
        QVERIFY(shown.wait());
        QVERIFY(window->dfuPage());
        QCOMPARE(window->dfuPage()->transport(), QStringLiteral("usb"));
        QCOMPARE(stack->currentIndex(), 1);
    } else {
        // Waiting 200 ms with no page shown is taken as proof that nothing opens.
        QVERIFY(!shown.wait(200));
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(m_pagesMade, 0);
    }
    QVERIFY(m_log.isEmpty());
}

// A product on its own picks the first type, in key order, whose ids contain it.
void TestKXHidDFUMain::commandLineProduct_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("log");

    // "B" is only in usb, so the page gets the usb transport and searches for "B" alone.
    QTest::newRow("found in one type: page searches for it alone") << "B"
                                                                   << "usb" << QStringList{};
    // The first type holding "A" has a transport the page cannot serve.
    QTest::newRow("search cannot start")
        << "A"
        << "can" << QStringList{"critical|DFU Device|The device is not connected or is not in DFU mode. "};
    QTest::newRow("found in no type")
        << "Q"
        << "" << QStringList{"warning|DFU Device|Specify a transport for this product type"};
}

// The page is made even when the search cannot start. The request's device, speed and address pass
// straight to the page, and the type is ignored.
void TestKXHidDFUMain::commandLineProduct()
{
    QFETCH(QString, product);
    QFETCH(QString, transport);
    QFETCH(QStringList, log);

    DfuRequest request;
    request.product = product;
    request.type = "rs485"; // ignored when a product is given: no prompts may appear
    request.device = "ttyS3";
    request.baud = 9600;
    request.address = 12;
    auto window = makeWindow(request, kDatabase);
    QVERIFY(window);

    QTRY_COMPARE(m_pagesMade, 1);
    QCOMPARE(m_log, log);
    auto *stack = window->findChild<QStackedWidget *>("stackedWidget");
    auto *disconnect = window->findChild<QAction *>("actionDisconnect");
    // A non-empty log marks the rows where the page failed.
    if (!log.isEmpty()) {
        // The failed page goes; the request stays for another attempt.
        QVERIFY(!window->dfuPage());
        // QTRY because the failed page is deleted later, not at once.
        QTRY_VERIFY(!window->findChild<HIDDfu *>());
        QCOMPARE(stack->currentIndex(), 0);
        QVERIFY(!disconnect->isVisible());
        QCOMPARE(window->request().transport, transport);
        QCOMPARE(window->request().product, product);
        QCOMPARE(window->request().device, QStringLiteral("ttyS3"));
        QCOMPARE(window->request().baud, 9600u);
        QCOMPARE(window->request().address, 12);
        return;
    }

    const HIDDfu *page = window->dfuPage();
    QVERIFY(page);
    QCOMPARE(page->parentWidget(), stack);
    QCOMPARE(stack->currentWidget(), page);
    // The page sits at index 1, right after the selector.
    QCOMPARE(stack->indexOf(const_cast<HIDDfu *>(page)), 1);
    QVERIFY(disconnect->isVisible());
    QCOMPARE(page->transport(), transport);
    QCOMPARE(page->products(), QStringList{product});
    QCOMPARE(page->medium(), QStringLiteral("ttyS3"));
    QCOMPARE(page->baudrate(), 9600u);
    QCOMPARE(page->address(), 12);
    // Accept and file are not set in this request, so the page gets neither.
    QVERIFY(!page->accept());
    QVERIFY(page->file().isEmpty());
}

// Maps each page result to a process exit code: 0, 1, 2, 3, 6 and 5. Code 4 is kept for runs that
// end before a page searches, as the unattended tests expect.
void TestKXHidDFUMain::exitStatusOfPageResult_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");

    QTest::newRow("flashed and launched") << int(HIDDfu::RESULT_SUCCEEDED) << 0;
    QTest::newRow("operation failed") << int(HIDDfu::RESULT_FAILED) << 1;
    QTest::newRow("no device") << int(HIDDfu::RESULT_NO_DEVICE) << 2;
    QTest::newRow("package refused") << int(HIDDfu::RESULT_REFUSED) << 3;
    QTest::newRow("permission denied") << int(HIDDfu::RESULT_PERMISSION_DENIED) << 6;
    QTest::newRow("nothing flashed") << int(HIDDfu::RESULT_NONE) << 5;
}

void TestKXHidDFUMain::exitStatusOfPageResult()
{
    QFETCH(int, result);
    QFETCH(int, status);
    QCOMPARE(int(KXHidDFUMain::exitStatus(HIDDfu::Result(result))), status);
}

void TestKXHidDFUMain::pageFinishedOrDisconnectReturnsToSelector_data()
{
    QTest::addColumn<bool>("disconnect");

    QTest::newRow("page finished") << false;
    QTest::newRow("Disconnect") << true;
}

// Either route has to remove the page, hide Disconnect, show the selector, and leave the selector
// able to open a new page.
void TestKXHidDFUMain::pageFinishedOrDisconnectReturnsToSelector()
{
    QFETCH(bool, disconnect);

    auto window = makeWindow(DfuRequest(), kDatabase);
    QVERIFY(window);
    auto *stack = window->findChild<QStackedWidget *>("stackedWidget");
    auto *action = window->findChild<QAction *>("actionDisconnect");
    buttonFor(*window, "usb")->click();
    // QPointer becomes null when the page is deleted, so the test can wait for its deferred
    // deletion.
    QPointer<HIDDfu> page = window->dfuPage();
    QVERIFY(page);
    QVERIFY(action->isVisible());

    if (disconnect) {
        action->trigger();
        QVERIFY(!page->isVisible());
    } else {
        // invokeMethod emits the page's finished signal by name, just as the page would emit it
        // itself.
        QVERIFY(QMetaObject::invokeMethod(page, "finished"));
    }

    QTRY_COMPARE(stack->currentIndex(), 0);
    // A count of 1 shows that the page was taken out of the stack and not merely hidden.
    QCOMPARE(stack->count(), 1);
    QVERIFY(!window->dfuPage());
    QVERIFY(!action->isVisible());
    QTRY_VERIFY(!page);
    QVERIFY(m_log.isEmpty());

    // The selector works as before: the next choice opens a fresh page.
    buttonFor(*window, "usb")->click();
    QVERIFY(window->dfuPage());
    QCOMPARE(stack->currentIndex(), 1);
    // Two pages in all: the closed one and the new one.
    QCOMPARE(m_pagesMade, 2);
}

// A file path in the request reaches each page the window opens, resolved to the canonical path.
void TestKXHidDFUMain::fileAndAcceptReachEveryPage()
{
    // The file is created in the real home directory, because the request names it through
    // %HOMEPATH%.
    const QString path = QDir::home().filePath("firmware pkg.dfu");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString canonical = QFileInfo(path).canonicalFilePath();

    DfuRequest request;
    // The page has to resolve this to the canonical path of the file created above.
    request.file = "%HOMEPATH%/firmware pkg.dfu";
    auto window = makeWindow(request, kDatabase);
    QVERIFY(window);

    buttonFor(*window, "usb")->click();
    QVERIFY(window->dfuPage());
    QCOMPARE(window->dfuPage()->file(), canonical);
    QVERIFY(!window->dfuPage()->accept());

    window->findChild<QAction *>("actionDisconnect")->trigger();
    QTRY_VERIFY(!window->dfuPage());

    // File and accept are never cleared: a second page gets the same package.
    buttonFor(*window, "usb")->click();
    QVERIFY(window->dfuPage());
    QCOMPARE(window->dfuPage()->file(), canonical);
    // The request keeps the raw text, placeholder included.
    QCOMPARE(window->request().file, request.file);
}

// After a page opens, the request's transport, device, speed and address are reset, so the next
// page asks for them all again.
void TestKXHidDFUMain::requestClearedAfterPageOpened()
{
    const QStringList ports{"ttyUSB0|FTDI|1027|S1"};
    // Six answers: port, address and speed for each of two pages.
    const QStringList answers{"item:0", "int:5", "int:9600", "item:0", "int:6", "int:19200"};
    DfuRequest request;
    auto window = makeWindow(request, kDatabase, answers, ports);
    QVERIFY(window);

    buttonFor(*window, "rs485")->click();
    QVERIFY(window->dfuPage());
    QCOMPARE(window->dfuPage()->address(), 5);
    QCOMPARE(window->dfuPage()->baudrate(), 9600u);
    // Reset to the defaults: empty strings, speed 0 and address -1.
    QCOMPARE(window->request().transport, QString());
    QCOMPARE(window->request().device, QString());
    QCOMPARE(window->request().baud, 0u);
    QCOMPARE(window->request().address, -1);

    window->findChild<QAction *>("actionDisconnect")->trigger();
    QTRY_VERIFY(!window->dfuPage());

    // Every question comes again for the next page.
    buttonFor(*window, "rs485")->click();
    QVERIFY(window->dfuPage());
    QCOMPARE(window->dfuPage()->medium(), QStringLiteral("ttyUSB0"));
    QCOMPARE(window->dfuPage()->address(), 6);
    QCOMPARE(window->dfuPage()->baudrate(), 19200u);
    const QString portPrompt = kPortPrompt.arg("ttyUSB0 (FTDI:1027:S1)");
    QCOMPARE(m_log,
             (QStringList{portPrompt, kAddressPrompt, kBaudPrompt, portPrompt, kAddressPrompt, kBaudPrompt}));
}

// Table for unattended runs (accept set): what ends the run, the boxes expected, and the exit
// code.
void TestKXHidDFUMain::unattendedRunEnds_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("status");

    // Unattended boxes are recorded with a timeout of 10.
    const QString box = "%1|DFU Device|%2|10";
    // A page that finishes without flashing reports RESULT_NONE, which maps to 5; Disconnect, Exit
    // and closing the window report the same.
    QTest::newRow("page finished: its result") << "B"
                                               << ""
                                               << "finish" << QStringList{} << 5;
    QTest::newRow("Disconnect") << "B"
                                << ""
                                << "disconnect" << QStringList{} << 5;
    QTest::newRow("File > Exit while searching") << "B"
                                                 << ""
                                                 << "exit" << QStringList{} << 5;
    QTest::newRow("window closed while searching") << "B"
                                                   << ""
                                                   << "close" << QStringList{} << 5;
    // Failures before a page can search end the run with 4 and one auto-closing box.
    QTest::newRow("no transport for the product")
        << "Q"
        << ""
        << "" << QStringList{box.arg("warning", "Specify a transport for this product type")} << 4;
    QTest::newRow("search cannot start")
        << "A"
        << ""
        << "" << QStringList{box.arg("critical", "The device is not connected or is not in DFU mode. ")} << 4;
    QTest::newRow("type names no device type")
        << ""
        << "boot9"
        << "" << QStringList{box.arg("warning", "Unknown device type boot9")} << 4;
    QTest::newRow("no serial port for the type")
        << ""
        << "rs485"
        << "" << QStringList{box.arg("warning", "This dfu type requires a serial device, but none found")}
        << 4;
}

// The quit handler records the exit codes instead of quitting, so one run can be checked against
// exactly one code.
void TestKXHidDFUMain::unattendedRunEnds()
{
    QFETCH(QString, product);
    QFETCH(QString, type);
    QFETCH(QString, action);
    QFETCH(QStringList, boxes);
    QFETCH(int, status);

    // Created before the window, so boxes that appear while the window starts are recorded.
    AutoCloseBoxCloser closer;
    DfuRequest request;
    request.accept = true;
    request.product = product;
    request.type = type;
    auto window = makeWindow(request, kDatabase);
    QVERIFY(window);
    QList<int> quits;
    window->setQuitHandler([&quits](int code) { quits.append(code); });
    auto *stack = window->findChild<QStackedWidget *>("stackedWidget");

    if (!action.isEmpty()) {
        // Rows with an action wait for the page that the product opens.
        QTRY_VERIFY(window->dfuPage());
        QVERIFY(window->dfuPage()->accept());
        if (action == "finish")
            QVERIFY(QMetaObject::invokeMethod(window->dfuPage(), "finished"));
        else if (action == "exit")
            window->findChild<QAction *>("actionExit")->trigger();
        else if (action == "close")
            window->close();
        else
            window->findChild<QAction *>("actionDisconnect")->trigger();
    }

    // Exactly one quit is expected; a second code would fail the comparison.
    QTRY_COMPARE(quits, QList<int>{status});
    QCOMPARE(closer.boxes, boxes);
    // Nothing is shown through the modal prompts: nobody would answer them.
    QVERIFY(m_log.isEmpty());
    // Ending the run is all: the page (if any) stays until the window goes.
    QCOMPARE(stack->currentIndex(), action.isEmpty() ? 0 : 1);
}

// Rows parse a real command line for an unattended rs485 run. The port, address and speed must be
// settled without any question, or the run ends with 4.
void TestKXHidDFUMain::unattendedRunAsksNothing_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("baud"); // as on the command line; empty: not given
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("status");       // -1: the page opens and searches
    QTest::addColumn<QString>("medium");   // the page's, when it opened
    QTest::addColumn<int>("pageAddress");
    QTest::addColumn<int>("pageBaud");

    // COM1 is never offered, so ttyUSB0 is the only port and is taken without asking.
    const QStringList one{"COM1|Builtin|0|", "ttyUSB0|FTDI|1027|S1"};
    // Two usable ports cannot be chosen between, so the warning lists both and the run ends.
    const QStringList two{"ttyUSB0|FTDI|1027|S1", "ttyACM3||0|"};
    const QString none = "warning|DFU Device|This dfu type requires a serial device, but none found|10";

    // No address gives -1, a scan, and the speed falls back to the stored 57600.
    QTest::newRow("nothing given: the only port, a scan, the stored speed")
        << one << -1 << "" << QStringList{} << -1 << "ttyUSB0" << -1 << 57600;
    // Address 255 reaches the page unchanged.
    QTest::newRow("address 255 is a scan") << one << 255 << "" << QStringList{} << -1 << "ttyUSB0" << 255 << 57600;
    QTest::newRow("address and speed given") << one << 5 << "9600" << QStringList{} << -1 << "ttyUSB0" << 5 << 9600;
    // A speed that does not parse is treated like no speed, so the stored value is used.
    QTest::newRow("speed that does not parse: the stored one")
        << one << 5 << "abc" << QStringList{} << -1 << "ttyUSB0" << 5 << 57600;
    QTest::newRow("no port listed") << QStringList{} << 5 << "" << QStringList{none} << 4 << "" << 0 << 0;
    QTest::newRow("two ports listed")
        << two << 5 << ""
        << QStringList{"warning|DFU Device|This dfu type requires a serial device, and 2 were found: "
                       "ttyACM3, ttyUSB0. Name one with --device.|10"}
        << 4 << "" << 0 << 0;
    // A speed that parses but lies outside 1200 to 4000000 ends the run.
    QTest::newRow("speed out of range")
        << one << 5 << "5000000"
        << QStringList{"warning|DFU Device|The baud rate 5000000 is not supported: use 1200 to 4000000.|10"} << 4
        << "" << 0 << 0;
}

// Builds the request through setupCommandLine and requestFromCommandLine, as the program does from
// its arguments.
void TestKXHidDFUMain::unattendedRunAsksNothing()
{
    QFETCH(QStringList, ports);
    QFETCH(int, address);
    QFETCH(QString, baud);
    QFETCH(QStringList, boxes);
    QFETCH(int, status);
    QFETCH(QString, medium);
    QFETCH(int, pageAddress);
    QFETCH(int, pageBaud);

    // The stored speed that the rows without a usable --baud expect.
    QSettings().setValue("RS485/Baud", 57600);
    QCommandLineParser parser;
    setupCommandLine(parser);
    QStringList args{"kxhiddfu", "--accept", "--type", "rs485"};
    // An address of -1 leaves --address off the command line.
    if (address != -1)
        args << "--address" << QString::number(address);
    if (!baud.isEmpty())
        args << "--baud" << baud;
    QVERIFY(parser.parse(args));

    AutoCloseBoxCloser closer;
    auto window = makeWindow(requestFromCommandLine(parser), kDatabase, {}, ports);
    QVERIFY(window);
    QList<int> quits;
    window->setQuitHandler([&quits](int code) { quits.append(code); });

    // A non-negative status means the run must end; -1 means the page opens with the given
    // settings.
    if (status >= 0) {
        QTRY_COMPARE(quits, QList<int>{status});
        QVERIFY(!window->dfuPage());
    } else {
        QTRY_VERIFY(window->dfuPage());
        HIDDfu *page = window->dfuPage();
        QCOMPARE(page->medium(), medium);
        QCOMPARE(page->address(), pageAddress);
        QCOMPARE(int(page->baudrate()), pageBaud);
    }
    QCOMPARE(closer.boxes, boxes);
    // No question, no choice: nobody would answer.
    QCOMPARE(m_log, QStringList());
    // Removed so later tests do not see the stored speed.
    QSettings().remove("RS485/Baud");
}

// A bad speed from the request first gives a warning and then the speed question. Device and
// address are given, so nothing else is asked.
void TestKXHidDFUMain::badBaudThenAsked()
{
    // With someone at the window, a speed out of range is said and then asked for.
    DfuRequest request;
    request.badBaud = "5000000";
    request.device = "ttyS5";
    request.address = 2;
    auto window = makeWindow(request, kDatabase, {"int:9600"});
    QVERIFY(window);
    buttonFor(*window, "rs485")->click();

    QCOMPARE(m_log, (QStringList{"warning|DFU Device|The baud rate 5000000 is not supported: use 1200 to 4000000.",
                                 kBaudPrompt}));
    QVERIFY(window->dfuPage());
    QCOMPARE(window->dfuPage()->baudrate(), 9600u);
}

// Built without makeWindow, so neither m_log nor m_pagesMade is involved. Only the exit code shows
// the result: 4, and no page.
void TestKXHidDFUMain::unattendedRunWithInvalidDatabase()
{
    // The selector stays empty, as without --accept; a script gets a status instead of a hang.
    const QString embedded = m_dir.filePath("invalid.json");
    QFile file(embedded);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a device database");
    file.close();

    DfuRequest request;
    request.accept = true;
    request.product = "B";
    KXHidDFUMain window(request);
    window.setDatabaseLoader(DeviceDatabaseLoader(m_dir.filePath("absent/variables.json"), embedded));
    QList<int> quits;
    window.setQuitHandler([&quits](int code) { quits.append(code); });
    QTRY_COMPARE(quits, QList<int>{4});
    QVERIFY(!window.dfuPage());
}

// The default serial port provider is kept, so the port list comes from the system plus the
// RS485/VirtualPorts setting.
void TestKXHidDFUMain::virtualSerialPortsOffered()
{
    // A pty made by a bus gateway is no system port; the setting lists it.
    const QString path = m_dir.filePath("ttyBUS");
    // A plain file is enough for the path to exist.
    QFile node(path);
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();
    QSettings().setValue("RS485/VirtualPorts", QStringList{path});

    DfuRequest request;
    KXHidDFUMain window(request);
    const QString embedded = m_dir.filePath("ports.json");
    QFile file(embedded);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kDatabase);
    file.close();
    window.setDatabaseLoader(DeviceDatabaseLoader(m_dir.filePath("absent/variables.json"), embedded));
    QStringList log;
    // The single answer cancels the port question, so exactly one line is logged.
    window.setPrompts(std::make_unique<FakePrompts>(&log, QStringList{"cancel"}));
    QTRY_VERIFY(buttonFor(window, "rs485"));

    buttonFor(window, "rs485")->click();
    // Removed right after the click, before any check, so a failed check does not leave the
    // setting behind for later tests.
    QSettings().remove("RS485/VirtualPorts");
    QCOMPARE(log.size(), 1);
    // The listed path appears with an empty description, number 0 and an empty serial.
    QVERIFY2(log.first().startsWith("item|Serial port|") && log.first().contains(path + " (:0:)"),
             qPrintable(log.first()));
}

// About goes through the prompts as one "about" line. The checks cover the start of the text, the
// support link and the two entries of the library list.
void TestKXHidDFUMain::aboutBox()
{
    auto window = makeWindow(DfuRequest(), kDatabase);
    QVERIFY(window);
    window->findChild<QAction *>("actionAbout")->trigger();

    QCOMPARE(m_log.size(), 1);
    const QString prefix = "about|ZU DAD Uruzuze 0.3.0|Utility to flash Tavrin DFU capable devices.<br><br>";
    QVERIFY2(m_log.first().startsWith(prefix), qPrintable(m_log.first()));
    QVERIFY(m_log.first().contains("KX Devices"));
    QVERIFY(m_log.first().contains(">support.kxdevices.example</a><br><br>Uses:<ul>"));
    QVERIFY(m_log.first().contains("\">hidapi</a> (BSD-style license)</li>"));
    QVERIFY(m_log.first().contains("\">Material Icons</a> (Apache License Version 2.0)</li></ul>"));
}

// The application action calls the updater once; the database action does not. The window owns the
// updater, so the updater goes when the window leaves the block.
void TestKXHidDFUMain::updaterChecksOnRequestAndGoesWithWindow()
{
    int checks = 0;
    bool destroyed = false;
    {
        auto window = makeWindow(DfuRequest(), kDatabase);
        QVERIFY(window);
        window->setUpdater(std::make_unique<FakeUpdater>(&checks, &destroyed));
        window->findChild<QAction *>("actionUpdApplication")->trigger();
        QCOMPARE(checks, 1);
        window->findChild<QAction *>("actionUpdDatabases")->trigger();
        QCOMPARE(checks, 1);
        QVERIFY(!destroyed);
    }
    QVERIFY(destroyed);
}

// No stored value uses the built-in feed; an empty or blank stored value means no feed, and then
// no checks run.
void TestKXHidDFUMain::updateChecksOnlyWithFeed_data()
{
    QTest::addColumn<QVariant>("stored"); // "Update/URL"; invalid: not stored
    QTest::addColumn<QString>("feed");    // the feed checked; empty: none

    QTest::newRow("built in") << QVariant() << QString::fromUtf8(kBuiltInFeedUrl);
    QTest::newRow("stored feed") << QVariant("http://127.0.0.1:9/appcast.xml")
                                 << "http://127.0.0.1:9/appcast.xml";
    QTest::newRow("stored empty") << QVariant("") << "";
    QTest::newRow("stored blank") << QVariant("  ") << "";
}

void TestKXHidDFUMain::updateChecksOnlyWithFeed()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, feed);
    QSettings settings;
    if (stored.isValid())
        settings.setValue("Update/URL", stored);
    else
        settings.remove("Update/URL");
    // Shared state of the update layer, checked directly because nothing else shows whether it was
    // started.
    UpdateLayerState &layer = updateLayerState();
    // A marker value: it survives only if the window never sets a feed.
    layer.appcastUrl = "untouched";

    {
        KXHidDFUMain window{DfuRequest()};
        const bool checks = !feed.isEmpty();
        // The update layer is started (and with it the background checks) only for a feed.
        QCOMPARE(layer.initialised, checks);
        // The feed is stored as local 8-bit bytes.
        QCOMPARE(layer.appcastUrl, checks ? feed.toLocal8Bit() : QByteArray("untouched"));
        // Without a feed, both the application action and the Check Updates submenu are hidden.
        QCOMPARE(window.findChild<QAction *>("actionUpdApplication")->isVisible(), checks);
        QCOMPARE(window.findChild<QMenu *>("menuCheck_Updates")->menuAction()->isVisible(), checks);
    }
    // Destroying the window stops the update layer again.
    QVERIFY(!layer.initialised);
    settings.remove("Update/URL");
}

void TestKXHidDFUMain::russianTranslation()
{
    // The translator removes itself when it goes out of scope.
    QTranslator translator;
    QVERIFY(translator.load(":/lang/kxhiddfu_ru.qm"));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    auto window = makeWindow(DfuRequest(), kDatabase);
    QVERIFY(window);

    // The menu and action texts come from the loaded catalogue.
    QCOMPARE(window->findChild<QMenu *>("menuFile")->title(), QString::fromUtf8("Файл"));
    QCOMPARE(window->findChild<QAction *>("actionAbout")->text(), QString::fromUtf8("О программе"));
    // The version suffix of the title is the same in every language.
    QVERIFY(window->windowTitle().endsWith(" 0.3.0"));
    // The "none" type has no ids, so the critical message appears, in translated form.
    buttonFor(*window, "none")->click();
    QCOMPARE(m_log, QStringList{
                        QString::fromUtf8("critical|Устройство DFU|Для этого типа нет известных устройств")});
}

// Runs the tests with an application object, which the widgets need, and builds the meta-object
// for the test class declared in this file.
QTEST_MAIN(TestKXHidDFUMain)
#include "tst_kxhiddfumain.moc"
