// The built program as a script runs it: one command line, no user, and an exit status to trust.
// Its devices are simulated bootloaders behind the umockdev test bed, so the child's own hidapi,
// libusb and Qt SerialPort reach them through the usual kernel interfaces and this process
// answers their traffic.

#include "simbootloader.h"
#include "simpackage.h"
#include "simrs485line.h"
#include "simtestbed.h"
#include "testbed.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const quint32 kBoard = 0x00C0FFEE;
const quint8 kBusAddress = 5;

struct Run {
    bool finished = false;
    int status = -1;
    qint64 ms = 0;
    QString output;
};

} // namespace

class TestUnattended : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void flash_data();
    void flash();
    void otherBoardWritesNothing();
    void cleanupTestCase();

private:
    // Runs the program with `args` in a fresh profile (its own home and settings) until it exits.
    Run runProgram(const QStringList &args);
    // A package file for `board` holding `body`, in the test's directory.
    QString package(quint32 board, const QByteArray &body, const QString &name);

    QString m_program;
    QTemporaryDir m_dir;
    std::unique_ptr<SimBootloader> m_usbDevice;
    std::unique_ptr<SimBootloader> m_otherUsbDevice;
    std::unique_ptr<SimBootloader> m_busDevice;
    std::unique_ptr<SimRs485Line> m_line;
    QString m_busPort;
    int m_bodySize = 16 * 1024;
};

void TestUnattended::initTestCase()
{
    m_program = qEnvironmentVariable("KXHIDDFU");
    QVERIFY2(QFileInfo(m_program).isExecutable(), "KXHIDDFU names the built program");
    QVERIFY(m_dir.isValid());
    // KX_E2E_BODY=65536 measures the flash of a 64 KiB package.
    if (qEnvironmentVariableIntValue("KX_E2E_BODY") > 0)
        m_bodySize = qEnvironmentVariableIntValue("KX_E2E_BODY");
    if (!Testbed::instance())
        return; // every test function skips

    m_usbDevice = std::make_unique<SimBootloader>();
    QVERIFY(
        Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*m_usbDevice, "DFU HID Interface", "E2E0001"),
                                          SimTestbed::usbBehaviour(m_usbDevice.get())));
    m_otherUsbDevice = std::make_unique<SimBootloader>();
    QVERIFY(
        Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*m_otherUsbDevice, "KX-PLC2 DFU", "E2E0002"),
                                          SimTestbed::usbBehaviour(m_otherUsbDevice.get())));

    EmulatedSerialAdapter *adapter = Testbed::instance()->addSerialAdapter();
    QVERIFY(adapter);
    m_busPort = adapter->portName();
    m_busDevice = std::make_unique<SimBootloader>();
    m_busDevice->setBusAddress(kBusAddress);
    m_line = std::make_unique<SimRs485Line>(
        m_busDevice.get(), [adapter] { return adapter->readAvailable(); },
        [adapter](const QByteArray &bytes) { return adapter->write(bytes); });
    QVERIFY(m_line->isValid());
}

QString TestUnattended::package(quint32 board, const QByteArray &body, const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(SimPackage::build(board, "e2e", body)) < 0)
        return QString();
    return path;
}

Run TestUnattended::runProgram(const QStringList &args)
{
    Run run;
    QTemporaryDir home;
    if (!home.isValid())
        return run;
    // No update check may leave the machine.
    QSettings settings(home.filePath(".config/kxdevices.example/KXHidDFU.conf"), QSettings::IniFormat);
    settings.setValue("Updates/Auto", false);
    settings.sync();

    QProcessEnvironment env = Testbed::instance()->childEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer elapsed;
    elapsed.start();
    process.start(m_program, args);
    run.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    run.ms = elapsed.elapsed();
    if (!run.finished)
        process.kill();
    run.status = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

void TestUnattended::flash_data()
{
    QTest::addColumn<bool>("rs485");

    QTest::newRow("USB, bulk interface") << false;
    QTest::newRow("RS485, USB serial adapter") << true;
}

void TestUnattended::flash()
{
    QFETCH(bool, rs485);
    KX_REQUIRE_TESTBED();

    SimBootloader *device = rs485 ? m_busDevice.get() : m_usbDevice.get();
    const QByteArray body = SimPackage::body(m_bodySize, rs485 ? 7 : 3);
    const QString path = package(kBoard, body, rs485 ? "bus.dfu" : "usb.dfu");
    QVERIFY(!path.isEmpty());

    const QStringList args = rs485
                                 ? QStringList{"--type", "boot3",  "--device",  m_busPort,
                                               "--baud", "115200", "--address", QString::number(kBusAddress),
                                               "--file", path,     "--accept"}
                                 : QStringList{"--product", "DFU HID Interface", "--file", path, "--accept"};
    const Run run = runProgram(args);
    qInfo("%s: %d-byte body, program ran %lld ms from start to exit", QTest::currentDataTag(), m_bodySize,
          run.ms);
    // KX_E2E_VERBOSE=1 shows what the program printed.
    if (qEnvironmentVariableIsSet("KX_E2E_VERBOSE"))
        qInfo("%s", qPrintable(run.output));

    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.status == 0, qPrintable(QString("status %1\n%2").arg(run.status).arg(run.output)));
    QCOMPARE(device->image(body.size()), body);
    QCOMPARE(device->transcript().last(), QStringLiteral("launch"));
    QCOMPARE(device->transcript().contains(QStringLiteral("bulk 512@512")), !rs485);
    QStringList violations = device->violations();
    if (rs485)
        violations += m_line->violations();
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

void TestUnattended::otherBoardWritesNothing()
{
    KX_REQUIRE_TESTBED();
    const QString path = package(kBoard + 1, SimPackage::body(4096), "other.dfu");
    QVERIFY(!path.isEmpty());

    // The refusal's warning closes itself after 10 s: nobody is there to click.
    const Run run = runProgram({"--product", "KX-PLC2 DFU", "--file", path, "--accept"});
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.status == 3, qPrintable(QString("status %1\n%2").arg(run.status).arg(run.output)));
    QCOMPARE(m_otherUsbDevice->writtenBytes(), 0);
    QCOMPARE(m_otherUsbDevice->eraseLength(), qint64(-1));
    QVERIFY(!m_otherUsbDevice->transcript().contains(QStringLiteral("launch")));
    QVERIFY(m_otherUsbDevice->statusReads() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

void TestUnattended::cleanupTestCase()
{
    m_line.reset();
    Testbed::shutdown();
}

QTEST_GUILESS_MAIN(TestUnattended)
#include "tst_unattended.moc"
