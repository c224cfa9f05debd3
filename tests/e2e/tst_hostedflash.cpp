// An unattended run inside one process: the main window opens the DFU page for a command-line
// product, the page flashes the simulated bootloader through its HIDProxy subclass, and the
// window ends the event loop with the status a script would see.

#include "devicedatabaseloader.h"
#include "hiddfu.h"
#include "kxhiddfumain.h"
#include "pageprompts.h"
#include "prompts.h"
#include "simbootloader.h"
#include "simhidproxy.h"
#include "simpackage.h"

#include <QFile>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The only device in the database lists "KX Bootloader" as its id, the same string the request
// names as its product.
const QByteArray kDatabase = R"({"devices": {
    "sim": {"name": "Simulated", "transport": "usb", "id": ["KX Bootloader"]}}})";

// Keeps the page's boxes as "timeout|text" (0 for a plain warning) and answers No.
class PageBoxes : public PagePrompts {
public:
    // Appends to a list the test owns, which must outlive the page.
    explicit PageBoxes(QStringList *log) : m_log(log) {}
    void warning(QWidget *, const QString &, const QString &text, const QString &) override
    {
        // Plain warnings have no timeout and are logged with 0, so every box has the same format.
        m_log->append(QStringLiteral("0|") + text);
    }
    void autoCloseWarning(int timeout, QWidget *, const QString &, const QString &text, const QString &) override
    {
        m_log->append(QStringLiteral("%1|%2").arg(timeout).arg(text));
    }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        m_log->append(QStringLiteral("question|") + text);
        // Every question is answered No, so the test sees what the page does on a refusal.
        return QMessageBox::No;
    }

private:
    QStringList *m_log;
};

// Any prompt of the window would wait for a user: it is logged and cancelled.
class WindowBoxes : public Prompts {
public:
    explicit WindowBoxes(QStringList *log) : m_log(log) {}
    // Logs only the title and cancels through *ok, so any item prompt shows up in windowLog.
    QString getItem(QWidget *, const QString &title, const QString &, const QStringList &, int, bool,
                    bool *ok) override
    {
        m_log->append(title);
        *ok = false;
        return QString();
    }
    int getInt(QWidget *, const QString &title, const QString &, int value, int, int, int, bool *ok) override
    {
        m_log->append(title);
        *ok = false;
        return value;
    }
    void warning(QWidget *, const QString &, const QString &text) override { m_log->append(text); }
    void critical(QWidget *, const QString &, const QString &text) override { m_log->append(text); }
    void about(QWidget *, const QString &title, const QString &) override { m_log->append(title); }

private:
    QStringList *m_log;
};

} // namespace

class TestHostedFlash : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void unattendedRun_data();
    void unattendedRun();
};

void TestHostedFlash::initTestCase()
{
    // Set before any QSettings use, so settings go to this application's store, with Updates/Auto
    // already false before a window is built.
    QCoreApplication::setOrganizationName("kxdevices.example");
    QCoreApplication::setApplicationName("KXHidDFU");
    QSettings().setValue("Updates/Auto", false);
}

void TestHostedFlash::unattendedRun_data()
{
    QTest::addColumn<quint32>("board");
    QTest::addColumn<bool>("missingFile");
    QTest::addColumn<int>("failUnit");
    QTest::addColumn<bool>("refuseLaunch");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("pageBox"); // expected start of the only box, empty: none

    // board is the board written into the package; failUnit -1 fails no unit, as the successful
    // row shows.
    QTest::newRow("flashed and launched") << 0x00C0FFEEu << false << -1 << false << 0 << "";
    // The status 3 rows are also checked at the end for no erase and no written byte.
    QTest::newRow("other board") << 0x0BADB0A2u << false << -1 << false << 3
                                 << "10|Incompatible hardware detected.\npkg.dfu firmware package";
    QTest::newRow("package missing") << 0x00C0FFEEu << true << -1 << false << 3
                                     << "10|Cannot read firmware file";
    // failUnit 1 together with failStatus 0x05 below should end in status 1 and an internal-error
    // box.
    QTest::newRow("write fails") << 0x00C0FFEEu << false << 1 << false << 1
                                 << "10|Error flasing new firmware. Internal error:";
    // Written but not started: the device stays in its bootloader, so the run failed.
    QTest::newRow("launch cannot be sent")
        << 0x00C0FFEEu << false << -1 << true << 1 << "10|Communication error: launch";
}

void TestHostedFlash::unattendedRun()
{
    QFETCH(quint32, board);
    QFETCH(bool, missingFile);
    QFETCH(int, failUnit);
    QFETCH(bool, refuseLaunch);
    QFETCH(int, status);
    QFETCH(QString, pageBox);

    SimDeviceConfig config;
    config.failUnit = failUnit;
    config.failStatus = 0x05;
    config.refuseLaunch = refuseLaunch;
    SimBootloader device(config);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The database is written into the temporary dir and handed to the loader as its embedded
    // copy.
    const QString embedded = dir.filePath("variables.json");
    QFile db(embedded);
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write(kDatabase);
    db.close();

    const QByteArray body = SimPackage::body(3000);
    const QString path = dir.filePath("pkg.dfu");
    // When missingFile is set the package is never written, and request.file names a path that
    // does not exist.
    if (!missingFile) {
        QFile package(path);
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(SimPackage::build(board, "hosted", body));
    }

    DfuRequest request;
    request.product = "KX Bootloader";
    request.file = path;
    request.accept = true;
    KXHidDFUMain window(request);
    QStringList windowLog;
    QStringList pageLog;
    QList<int> quits;
    // The first path names a file that is never created, leaving the written database as the one
    // on disk.
    window.setDatabaseLoader(DeviceDatabaseLoader(dir.filePath("absent.json"), embedded));
    window.setPrompts(std::make_unique<WindowBoxes>(&windowLog));
    // Records exit codes instead of ending the process, so the test can compare them.
    window.setQuitHandler([&quits](int code) { quits.append(code); });
    // Runs for each DFU page the window builds: the page's boxes go into pageLog, and its proxies
    // talk to this test's SimBootloader.
    window.setPageSetup([&](HIDDfu *page) {
        page->setPrompts(std::make_unique<PageBoxes>(&pageLog));
        page->setProxyFactory([&device] { return new SimHidProxy(&device); });
    });

    // Waits up to 20 s until the quit codes are exactly one entry, the expected status.
    QTRY_COMPARE_WITH_TIMEOUT(quits, QList<int>{status}, 20000);
    // Any window prompt would mean the unattended run stopped to ask for input.
    QVERIFY2(windowLog.isEmpty(), qPrintable(windowLog.join('\n')));
    QVERIFY2(device.violations().isEmpty(), qPrintable(device.violations().join('\n')));
    QVERIFY(window.dfuPage());
    QCOMPARE(window.findChild<QStackedWidget *>("stackedWidget")->currentWidget(), window.dfuPage());
    // The quit status equals the page's result mapped through exitStatus.
    QCOMPARE(int(KXHidDFUMain::exitStatus(window.dfuPage()->result())), status);

    // Success means no page box, the full body in the device image, and launch as the last
    // command.
    if (pageBox.isEmpty()) {
        QVERIFY2(pageLog.isEmpty(), qPrintable(pageLog.join('\n')));
        QCOMPARE(device.image(body.size()), body);
        QCOMPARE(device.transcript().last(), QStringLiteral("launch"));
        return;
    }
    // Failure means exactly one box, starting with the expected text, and no launch.
    QCOMPARE(pageLog.size(), 1);
    QVERIFY2(pageLog.first().startsWith(pageBox), qPrintable(pageLog.first()));
    QVERIFY(!device.transcript().contains(QStringLiteral("launch")));
    // Status 3 rows leave the device untouched: no byte written and eraseLength still -1.
    if (status == 3) {
        QCOMPARE(device.writtenBytes(), 0);
        QCOMPARE(device.eraseLength(), qint64(-1));
    }
}

QTEST_MAIN(TestHostedFlash)
#include "tst_hostedflash.moc"
