#include "devicedatabaseloader.h"
#include "fakeprompts.h"
#include "kxhiddfumain.h"

#include <QAction>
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

const QString kPortPrompt = "item|Serial port|Select a serial port:|%1|0|0";
const QString kAddressPrompt = "int|Device address|Device address (-1 - scan all):|-1|-1|254|1";
const QString kBaudPrompt = "int|Baudrate|Baudrate:|115200|1|5000000|1";
const QString kNoPortWarning = "warning|DFU Device|This dfu type requires a serial device, but none found";

QList<SerialPortEntry> portsFrom(const QStringList &specs)
{
    QList<SerialPortEntry> ports;
    for (const QString &spec : specs) {
        const QStringList f = spec.split('|');
        ports.append({f.value(0), f.value(1), quint16(f.value(2).toUInt()), f.value(3)});
    }
    return ports;
}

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

QStringList captions(const KXHidDFUMain &window)
{
    QStringList texts;
    for (const QCommandLinkButton *button : typeButtons(window))
        texts.append(button->text());
    return texts;
}

QCommandLinkButton *buttonFor(const KXHidDFUMain &window, const QString &caption)
{
    for (QCommandLinkButton *button : typeButtons(window)) {
        if (button->text() == caption)
            return button;
    }
    return nullptr;
}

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
    void aboutBox();
    void updaterChecksOnRequestAndGoesWithWindow();
    void russianTranslation();

private:
    // Builds a window over `database` (written as the embedded copy; no downloaded copy) and
    // waits until its selector page is built.
    std::unique_ptr<KXHidDFUMain> makeWindow(const DfuRequest &request, const QByteArray &database,
                                             QStringList answers = {}, const QStringList &ports = {});

    QTemporaryDir m_dir;
    QStringList m_log;
};

void TestKXHidDFUMain::initTestCase()
{
    QCoreApplication::setOrganizationName("kxdevices.example");
    QCoreApplication::setApplicationName("KXHidDFU");
    // No automatic update check may start from a test.
    QSettings().setValue("Updates/Auto", false);
    QVERIFY(m_dir.isValid());
}

std::unique_ptr<KXHidDFUMain> TestKXHidDFUMain::makeWindow(const DfuRequest &request,
                                                           const QByteArray &database, QStringList answers,
                                                           const QStringList &ports)
{
    static int serial = 0;
    const QString embedded = m_dir.filePath(QStringLiteral("embedded%1.json").arg(++serial));
    QFile file(embedded);
    if (!file.open(QIODevice::WriteOnly) || file.write(database) != database.size())
        return nullptr;
    file.close();

    m_log.clear();
    auto window = std::make_unique<KXHidDFUMain>(request);
    window->setDatabaseLoader(DeviceDatabaseLoader(m_dir.filePath("absent/variables.json"), embedded));
    window->setPrompts(std::make_unique<FakePrompts>(&m_log, std::move(answers)));
    const QList<SerialPortEntry> entries = portsFrom(ports);
    window->setSerialPortProvider([entries] { return entries; });
    if (!QTest::qWaitFor([&] { return !typeButtons(*window).isEmpty(); }))
        return nullptr;
    return window;
}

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
    QCOMPARE(file.size(), 3);
    QCOMPARE(file.at(0), action("actionDisconnect"));
    QVERIFY(file.at(1)->isSeparator());
    QCOMPARE(file.at(2), action("actionExit"));
    QCOMPARE(menu("menuHelp")->actions(),
             (QList<QAction *>{menu("menuCheck_Updates")->menuAction(), action("actionAbout")}));
    QCOMPARE(menu("menuCheck_Updates")->actions(),
             (QList<QAction *>{action("actionUpdDatabases"), action("actionUpdApplication")}));

    QVERIFY(!action("actionDisconnect")->isVisible());
    QVERIFY(!action("actionUpdDatabases")->isVisible());
    QVERIFY(action("actionUpdApplication")->isVisible());
    QCOMPARE(action("actionExit")->text(), QStringLiteral("Exit"));
}

void TestKXHidDFUMain::buttonsInKeyOrderCarryExtraKeys()
{
    const QByteArray database = R"({"devices": {
        "b":   {"name": "B", "descr": "third", "transport": "usb", "id": ["P"], "colour": "red", "weight": 3,
                "nested": {"k": [1, true]}},
        "a9":  {"name": "A9", "descr": "second", "transport": "usb", "id": ["Q"]},
        "a10": {"transport": "usb", "id": ["R"]}}})";
    auto window = makeWindow(DfuRequest(), database);
    QVERIFY(window);

    QCOMPARE(captions(*window), (QStringList{"", "A9", "B"}));
    const QList<QCommandLinkButton *> buttons = typeButtons(*window);
    QCOMPARE(buttons.at(0)->description(), QString());
    QCOMPARE(buttons.at(1)->description(), QStringLiteral("second"));

    const QCommandLinkButton *b = buttons.at(2);
    QCOMPARE(b->description(), QStringLiteral("third"));
    QCOMPARE(b->property("transport").toString(), QStringLiteral("usb"));
    QCOMPARE(b->property("id").toStringList(), QStringList{"P"});
    QCOMPARE(b->property("colour").toString(), QStringLiteral("red"));
    QCOMPARE(b->property("weight").toInt(), 3);
    const QVariantMap nested = b->property("nested").toMap();
    QCOMPARE(nested.value("k").toList(), (QVariantList{1.0, true}));
    QVERIFY(!b->property("select").isValid());
}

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
    QTest::addColumn<int>("executions");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<QString>("deviceAfter");
    QTest::addColumn<int>("baudAfter");
    QTest::addColumn<int>("addressAfter");

    const QStringList ports{"COM1|Builtin|0|", "ttyUSB0|FTDI|1027|S1", "ttyACM3||0|"};
    const QString labels = "ttyUSB0 (FTDI:1027:S1),ttyACM3 (:0:)";
    const QStringList rs485Ids{"RS485", "UART"};

    QTest::newRow("usb: no prompt, distinct ids")
        << "usb"
        << "" << 0 << -1 << ports << 1 << QStringList{} << QStringList{} << 1 << "usb"
        << QStringList{"A", "B"} << "" << 0 << -1;
    QTest::newRow("rs485: COM1 skipped, all three asked")
        << "rs485"
        << "" << 0 << -1 << ports << 1 << QStringList{"item:1", "int:5", "int:9600"}
        << QStringList{kPortPrompt.arg(labels), kAddressPrompt, kBaudPrompt} << 1 << "rs485" << rs485Ids
        << "ttyACM3" << 9600 << 5;
    QTest::newRow("only COM1: none found")
        << "rs485"
        << "" << 0 << -1 << QStringList{"COM1|x|1|y"} << 1 << QStringList{} << QStringList{kNoPortWarning}
        << 0 << "" << QStringList{} << "" << 0 << -1;
    QTest::newRow("no port: none found")
        << "rs485"
        << "" << 0 << -1 << QStringList{} << 1 << QStringList{} << QStringList{kNoPortWarning} << 0 << ""
        << QStringList{} << "" << 0 << -1;
    QTest::newRow("port cancelled: nothing further")
        << "rs485"
        << "" << 0 << -1 << ports << 1 << QStringList{"cancel"} << QStringList{kPortPrompt.arg(labels)} << 0
        << "" << QStringList{} << "" << 0 << -1;
    QTest::newRow("address cancelled stays -1 and is asked again")
        << "rs485"
        << "" << 0 << -1 << ports << 2 << QStringList{"item:0", "cancel", "int:7", "int:19200"}
        << QStringList{kPortPrompt.arg(labels), kAddressPrompt, kAddressPrompt, kBaudPrompt} << 1 << "rs485"
        << rs485Ids << "ttyUSB0" << 19200 << 7;
    QTest::newRow("baud cancelled stores 115200 and is not asked again")
        << "rs485"
        << "" << 0 << -1 << ports << 2 << QStringList{"item:0", "int:3", "cancel"}
        << QStringList{kPortPrompt.arg(labels), kAddressPrompt, kBaudPrompt} << 1 << "rs485" << rs485Ids
        << "ttyUSB0" << 115200 << 3;
    QTest::newRow("device and baud given: only the address asked")
        << "rs485"
        << "ttyS5" << 57600 << -1 << ports << 1 << QStringList{"int:2"} << QStringList{kAddressPrompt} << 1
        << "rs485" << rs485Ids << "ttyS5" << 57600 << 2;
    QTest::newRow("address 0 given counts as given")
        << "rs485"
        << "ttyS5" << 0 << 0 << ports << 1 << QStringList{"int:38400"} << QStringList{kBaudPrompt} << 1
        << "rs485" << rs485Ids << "ttyS5" << 38400 << 0;
    QTest::newRow("unknown select entries skipped")
        << "addr"
        << "" << 0 << -1 << ports << 1 << QStringList{"int:254"} << QStringList{kAddressPrompt} << 1
        << "rs485" << QStringList{"UART"} << "" << 0 << 254;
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
    request.baud = uint32_t(baud);
    request.address = address;
    auto window = makeWindow(request, kDatabase, answers, ports);
    QVERIFY(window);
    QSignalSpy executed(window.get(), &KXHidDFUMain::executeRequested);

    QCommandLinkButton *button = buttonFor(*window, type);
    QVERIFY(button);
    for (int i = 0; i < clicks; ++i)
        button->click();

    QCOMPARE(m_log, log);
    QCOMPARE(executed.count(), executions);
    if (executions > 0) {
        QCOMPARE(executed.last().at(0).toString(), transport);
        QStringList got = executed.last().at(1).toStringList();
        got.sort();
        QCOMPARE(got, products);
    }
    QCOMPARE(window->request().transport, transport);
    QCOMPARE(window->request().device, deviceAfter);
    QCOMPARE(int(window->request().baud), baudAfter);
    QCOMPARE(window->request().address, addressAfter);
}

void TestKXHidDFUMain::commandLineType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("clicked");

    QTest::newRow("known key") << "usb" << true;
    QTest::newRow("case differs") << "USB" << false;
    QTest::newRow("names no key") << "boot9" << false;
    QTest::newRow("absent") << "" << false;
}

void TestKXHidDFUMain::commandLineType()
{
    QFETCH(QString, type);
    QFETCH(bool, clicked);

    DfuRequest request;
    request.type = type;
    auto window = makeWindow(request, kDatabase);
    QVERIFY(window);
    QSignalSpy executed(window.get(), &KXHidDFUMain::executeRequested);

    if (clicked) {
        QVERIFY(executed.wait());
        QCOMPARE(executed.last().at(0).toString(), QStringLiteral("usb"));
    } else {
        QVERIFY(!executed.wait(200));
    }
    QVERIFY(m_log.isEmpty());
    QCOMPARE(window->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 0);
}

void TestKXHidDFUMain::commandLineProduct_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("transport");

    QTest::newRow("found in one type") << "B"
                                       << "usb";
    QTest::newRow("found in two types: first key") << "A"
                                                   << "can";
    QTest::newRow("found in no type") << "Q"
                                      << "";
}

void TestKXHidDFUMain::commandLineProduct()
{
    QFETCH(QString, product);
    QFETCH(QString, transport);

    DfuRequest request;
    request.product = product;
    request.type = "rs485"; // ignored when a product is given: no prompts may appear
    auto window = makeWindow(request, kDatabase);
    QVERIFY(window);
    QSignalSpy executed(window.get(), &KXHidDFUMain::executeRequested);

    QVERIFY(executed.wait());
    QCOMPARE(executed.first().at(0).toString(), transport);
    QCOMPARE(executed.first().at(1).toStringList(), QStringList());
    QVERIFY(!executed.wait(100));
    QCOMPARE(executed.count(), 1);
    QVERIFY(m_log.isEmpty());
}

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

void TestKXHidDFUMain::russianTranslation()
{
    // The translator removes itself when it goes out of scope.
    QTranslator translator;
    QVERIFY(translator.load(":/lang/kxhiddfu_ru.qm"));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    auto window = makeWindow(DfuRequest(), kDatabase);
    QVERIFY(window);

    QCOMPARE(window->findChild<QMenu *>("menuFile")->title(), QString::fromUtf8("Файл"));
    QCOMPARE(window->findChild<QAction *>("actionAbout")->text(), QString::fromUtf8("О программе"));
    QVERIFY(window->windowTitle().endsWith(" 0.3.0"));
    buttonFor(*window, "none")->click();
    QCOMPARE(m_log, QStringList{
                        QString::fromUtf8("critical|Устройство DFU|Для этого типа нет известных устройств")});
}

QTEST_MAIN(TestKXHidDFUMain)
#include "tst_kxhiddfumain.moc"
