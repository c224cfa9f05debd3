// The built kxdfu-sim serving the built kxdfu, as a person trying the programs without hardware
// runs them: over the RS485 bus it prints and over emulated USB, each with a fault, read through
// the exit statuses, the summary on stderr, the trace's summary events and the images.

#include "../cli/kxdfuprocess.h"
#include "simpackage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const quint32 kBoard = 0x00C0FFEE;

// The summary events of a trace, by device.
QMap<QString, QJsonObject> summaries(const QString &logFile)
{
    QMap<QString, QJsonObject> found;
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (!line.isEmpty() && event.isEmpty())
            qWarning("not a JSON object: %s", line.constData());
        if (event.value("event").toString() == "summary")
            found.insert(event.value("device").toString(), event);
    }
    return found;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestKxdfuSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rs485FlashAndFault();
    void rs485ProtocolViolation_data();
    void rs485ProtocolViolation();
    void usbFlashAndFault();
    void adaptivePacingFaults_data();
    void adaptivePacingFaults();
    void exitStatus_data();
    void exitStatus();
    void signalReachesTheCommand();

private:
    QProcessEnvironment environment() const;
    // Starts kxdfu-sim rs485 with `args` and waits until its link exists.
    bool startBus(QProcess &bus, const QString &link, const QStringList &args);
    // SIGINT to the bus, then its end.
    KxdfuRun stopBus(QProcess &bus);

    QString m_kxdfu;
    QString m_sim;
    QTemporaryDir m_dir;
    QString m_package;
    QByteArray m_body;
    QByteArray m_bodySha;
};

void TestKxdfuSim::initTestCase()
{
    m_kxdfu = qEnvironmentVariable("KXDFU");
    m_sim = qEnvironmentVariable("KXDFU_SIM");
    QVERIFY2(QFileInfo(m_kxdfu).isExecutable(), "KXDFU names the built kxdfu");
    QVERIFY2(QFileInfo(m_sim).isExecutable(), "KXDFU_SIM names the built kxdfu-sim");
    QVERIFY(m_dir.isValid());
    // Short enough for a quick flash at the protocol's pacing, long enough for 13 RS485 units.
    m_body = SimPackage::body(3000, 7);
    m_bodySha = QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex();
    m_package = m_dir.filePath("fw.dfu");
    QFile file(m_package);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(SimPackage::build(kBoard, "e2e", m_body)) > 0);
}

QProcessEnvironment TestKxdfuSim::environment() const
{
    // A home without settings: the bus is reached through its path alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_dir.path());
    env.insert("XDG_CONFIG_HOME", m_dir.filePath(".config"));
    return env;
}

bool TestKxdfuSim::startBus(QProcess &bus, const QString &link, const QStringList &args)
{
    bus.setProcessEnvironment(environment());
    bus.start(m_sim, QStringList{"rs485", "--link", link} + args);
    if (!bus.waitForStarted(10000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo(link).isSymLink() && bus.state() == QProcess::Running && waited.elapsed() < 10000)
        bus.waitForReadyRead(20);
    return QFileInfo(link).isSymLink();
}

KxdfuRun TestKxdfuSim::stopBus(QProcess &bus)
{
    KxdfuRun run;
    ::kill(pid_t(bus.processId()), SIGINT);
    run.finished = bus.waitForFinished(10000) && bus.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        bus.kill();
        bus.waitForFinished(5000);
    }
    run.status = bus.exitCode();
    run.out = bus.readAllStandardOutput();
    run.err = bus.readAllStandardError();
    return run;
}

void TestKxdfuSim::rs485FlashAndFault()
{
    const QString link = m_dir.filePath("ttyBUS");
    const QString images = m_dir.filePath("rs485-images");
    const QString log = m_dir.filePath("rs485.jsonl");
    QProcess bus;
    // A slow line's reply windows (0.4 s a status request at 9600 Bd) keep a loaded machine's
    // scheduling from passing for a silent device; a pseudo-terminal is as fast at any speed.
    QVERIFY(startBus(bus, link,
                     {"--baud", "9600", "--image", images, "--log", log, "address=5", "address=7,unit-status=6@10"}));

    const KxdfuRun good =
        runKxdfu(m_kxdfu, {"flash", m_package, "--device", link, "--baud", "9600", "--address", "5"}, environment());
    QVERIFY2(good.finished && good.status == 0, qPrintable(good.describe()));
    // Data unit 10 (the eleventh after the erase) ends with status 6: the flash fails there.
    const KxdfuRun failed =
        runKxdfu(m_kxdfu, {"flash", m_package, "--device", link, "--baud", "9600", "--address", "7"}, environment());
    QVERIFY2(failed.finished && failed.status == 1, qPrintable(failed.describe()));

    const KxdfuRun sim = stopBus(bus);
    QVERIFY2(sim.finished && sim.status == 0, qPrintable(sim.describe()));
    QVERIFY2(sim.err.contains("kxdfu flash PKG --device " + link.toUtf8() + " --baud 9600 --address 5,7"),
             sim.err.constData());
    QVERIFY2(sim.err.contains("VirtualPorts=" + link.toUtf8()), sim.err.constData());
    QVERIFY2(sim.err.contains("SHA-256 " + m_bodySha), sim.err.constData());
    QVERIFY(!QFileInfo(link).isSymLink());

    const QMap<QString, QJsonObject> summary = summaries(log);
    const QJsonObject five = summary.value(link + "@5");
    QCOMPARE(five.value("sha256").toString().toUtf8(), m_bodySha);
    QCOMPARE(five.value("status").toInt(), 0);
    QCOMPARE(five.value("violations").toInt(), 0);
    QCOMPARE(fileBytes(images + "/rs485-5.bin"), m_body);
    const QJsonObject seven = summary.value(link + "@7");
    QCOMPARE(seven.value("status").toInt(), 6);
    QCOMPARE(seven.value("units").toInt(), 11);
    QCOMPARE(seven.value("violations").toInt(), 0);
    QVERIFY(fileBytes(images + "/rs485-7.bin") != m_body);
}

void TestKxdfuSim::rs485ProtocolViolation_data()
{
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<QString>("says");

    // Bytes outside a frame are what a program that breaks the line protocol sends; a program
    // set to another speed than the bus's is not understood at all.
    QTest::newRow("bytes outside a frame") << true << "byte 0x01 outside a frame";
    QTest::newRow("another line speed") << false << "a frame at 19200 Bd on a bus at 9600 Bd, not understood";
}

void TestKxdfuSim::rs485ProtocolViolation()
{
    QFETCH(bool, garbage);
    QFETCH(QString, says);

    const QString link = m_dir.filePath(QStringLiteral("ttyV%1").arg(garbage));
    const QString log = m_dir.filePath(QStringLiteral("violation%1.jsonl").arg(garbage));
    QProcess bus;
    QVERIFY(startBus(bus, link, {"--baud", "9600", "--log", log}));
    if (garbage) {
        const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "\x01\x02", 2), ssize_t(2));
        ::close(fd);
    } else {
        const KxdfuRun run = runKxdfu(m_kxdfu, {"info", "--device", link, "--baud", "19200", "--address", "1"},
                                      environment());
        QVERIFY2(run.finished && run.status == 2, qPrintable(run.describe()));
    }
    // The responder reads on its own thread; the trace shows when it has seen the bytes.
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(log).contains("\"event\":\"violation\""), 10000);
    const KxdfuRun sim = stopBus(bus);
    QVERIFY2(sim.finished, qPrintable(sim.describe()));
    QVERIFY2(sim.err.contains("framing violation"), qPrintable(sim.describe()));
    QVERIFY2(sim.err.contains(says.toUtf8()), qPrintable(sim.describe()));
    QCOMPARE(sim.status, 1);
}

void TestKxdfuSim::usbFlashAndFault()
{
    // Two boards: one flashes, the other's erase fails with status 2; kxdfu flashes both at
    // once and ends with 8 (some failed), which kxdfu-sim passes on.
    const QString images = m_dir.filePath("usb-images");
    const QString log = m_dir.filePath("usb.jsonl");
    const KxdfuRun run = runKxdfu(m_sim,
                                  {"usb", "--image", images, "--log", log, "serial=GOOD", "serial=BAD,erase-status=2",
                                   "--", m_kxdfu, "flash", m_package, "--product", "DFU HID Interface", "--all"},
                                  environment());
    QVERIFY2(run.finished && run.status == 8, qPrintable(run.describe()));
    QVERIFY2(run.err.contains("1 of 2 devices were flashed"), qPrintable(run.describe()));
    QVERIFY2(run.err.contains("SHA-256 " + m_bodySha), qPrintable(run.describe()));

    const QMap<QString, QJsonObject> summary = summaries(log);
    QCOMPARE(summary.size(), 2);
    QCOMPARE(summary.value("/dev/hidraw0").value("sha256").toString().toUtf8(), m_bodySha);
    QCOMPARE(summary.value("/dev/hidraw0").value("violations").toInt(), 0);
    QCOMPARE(summary.value("/dev/hidraw1").value("status").toInt(), 2);
    QCOMPARE(summary.value("/dev/hidraw1").value("bytes").toInt(), 0);
    QCOMPARE(fileBytes(images + "/usb-GOOD.bin"), m_body);
    QVERIFY(QFileInfo(images + "/usb-BAD.bin").exists());
    QCOMPARE(QFileInfo(images + "/usb-BAD.bin").size(), 0);
}

void TestKxdfuSim::adaptivePacingFaults_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("exact");

    // The devices a user tries adaptive pacing against before trusting it with a board: one
    // whose write offset never moves (the flash goes on at the fixed pauses), one that skips a
    // unit (the flash ends, nothing written twice), and one whose busy flag comes late (the
    // offset still tells the program when a unit was taken).
    QTest::newRow("offset stays") << "offset=stays,unit-ms=1" << 0 << "does not report its write offset: fixed pacing"
                                  << true;
    QTest::newRow("offset jumps") << "offset-jump=3" << 1 << "flash again with fixed pacing" << false;
    QTest::newRow("late busy") << "unit-ms=3,late-busy=1" << 0 << "" << true;
}

void TestKxdfuSim::adaptivePacingFaults()
{
    QFETCH(QString, device);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(bool, exact);

    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    const QString images = m_dir.filePath("pacing-" + tag);
    const QString log = m_dir.filePath("pacing-" + tag + ".jsonl");
    const KxdfuRun run = runKxdfu(m_sim,
                                  {"usb", "--image", images, "--log", log, "serial=P1," + device, "--", m_kxdfu,
                                   "flash", m_package, "--product", "DFU HID Interface", "--pacing", "adaptive"},
                                  environment());
    QVERIFY2(run.finished && run.status == status, qPrintable(run.describe()));
    QVERIFY2(run.err.contains(says.toUtf8()), qPrintable(run.describe()));
    const QJsonObject summary = summaries(log).value("/dev/hidraw0");
    QCOMPARE(summary.value("violations").toInt(), 0);
    QCOMPARE(fileBytes(images + "/usb-P1.bin") == m_body, exact);
}

void TestKxdfuSim::exitStatus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");

    QTest::newRow("help") << QStringList{"--help"} << 0 << "";
    QTest::newRow("usage") << QStringList{"rs485", "address=300"} << 64 << "bad value for address";
    QTest::newRow("the command's status") << QStringList{"usb", "--", "sh", "-c", "exit 3"} << 3 << "Running: sh -c";
    QTest::newRow("a command that does not start") << QStringList{"usb", "--", "/nonexistent/program"} << 127
                                                   << "cannot run /nonexistent/program";
    QTest::newRow("a command killed by a signal") << QStringList{"usb", "--", "sh", "-c", "kill -TERM $$"} << 143
                                                  << "Summary:";
    QTest::newRow("rs485: the command's status") << QStringList{"rs485", "--", "sh", "-c", "exit 5"} << 5
                                                 << "Running: sh -c";
    QTest::newRow("a link over a file") << QStringList{"rs485", "--link", "fw.dfu"} << 4 << "is no symbolic link";
}

void TestKxdfuSim::exitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);

    for (QString &arg : args) {
        if (arg == "fw.dfu")
            arg = m_package;
    }
    const KxdfuRun run = runKxdfu(m_sim, args, environment());
    QVERIFY2(run.finished, qPrintable(run.describe()));
    QCOMPARE(run.status, status);
    QVERIFY2(run.err.contains(says.toUtf8()), qPrintable(run.describe()));
}

void TestKxdfuSim::signalReachesTheCommand()
{
    // SIGTERM to kxdfu-sim alone (not to its process group) reaches the command, whose end
    // ends the run with the command's status.
    const KxdfuRun run = runKxdfu(m_sim, {"usb", "--", "sleep", "30"}, environment(), false, 20000, [](QProcess &sim) {
        QElapsedTimer waited;
        waited.start();
        // Signalled once it has said that it runs the command.
        while (!sim.readAllStandardError().contains("Running:") && waited.elapsed() < 10000)
            sim.waitForReadyRead(50);
        ::kill(pid_t(sim.processId()), SIGTERM);
    });
    QVERIFY2(run.finished, qPrintable(run.describe()));
    QCOMPARE(run.status, 143);
}

QTEST_GUILESS_MAIN(TestKxdfuSim)
#include "tst_kxdfusim.moc"
