// The built program as a script runs it: one command line, no user, and an exit status to trust.
// Its devices are simulated bootloaders behind the umockdev test bed, so the child's own hidapi,
// libusb and Qt SerialPort reach them through the usual kernel interfaces and this process
// answers their traffic.

#include "simbootloader.h"
#include "simpackage.h"
#include "simrs485line.h"
#include "simtestbed.h"
#include "ptypair.h"
#include "testbed.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>
#include <sys/stat.h>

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
    void busAsksNothing_data();
    void busAsksNothing();
    void permissionDenied();
    void cleanupTestCase();

private:
    // What runProgram may change about the child's world.
    struct Setup {
        // Settings stored in the child's profile before it starts.
        QVariantHash settings;
        // A program (and its options) that starts the child.
        QStringList wrapper;
        // Another umockdev directory (an empty one: a machine without devices).
        QString umockdevDir;
    };
    // Runs the program with `args` in a fresh profile (its own home and settings) until it exits.
    Run runProgram(const QStringList &args, const Setup &setup = Setup());
    // A package file for `board` holding `body`, in the test's directory.
    QString package(quint32 board, const QByteArray &body, const QString &name);

    QString m_program;
    QTemporaryDir m_dir;
    std::unique_ptr<SimBootloader> m_usbDevice;
    std::unique_ptr<SimBootloader> m_otherUsbDevice;
    std::unique_ptr<SimBootloader> m_busDevice;
    // Kept for the test bed's life: its emulated device calls into it.
    std::unique_ptr<SimBootloader> m_lockedDevice;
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

Run TestUnattended::runProgram(const QStringList &args, const Setup &setup)
{
    Run run;
    QTemporaryDir home;
    if (!home.isValid())
        return run;
    // No update check may leave the machine.
    QSettings settings(home.filePath(".config/kxdevices.example/KXHidDFU.conf"), QSettings::IniFormat);
    settings.setValue("Updates/Auto", false);
    for (auto it = setup.settings.cbegin(); it != setup.settings.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();

    QProcessEnvironment env = Testbed::instance()->childEnvironment();
    if (!setup.umockdevDir.isEmpty())
        env.insert("UMOCKDEV_DIR", setup.umockdevDir);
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
    if (setup.wrapper.isEmpty())
        process.start(m_program, args);
    else
        process.start(setup.wrapper.first(), setup.wrapper.mid(1) + QStringList{m_program} + args);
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
    QTest::addColumn<bool>("adaptive"); // --pacing adaptive

    QTest::newRow("USB, bulk interface") << false << false;
    QTest::newRow("RS485, USB serial adapter") << true << false;
    QTest::newRow("USB, bulk interface, adaptive pacing") << false << true;
}

void TestUnattended::flash()
{
    QFETCH(bool, rs485);
    QFETCH(bool, adaptive);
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
    const int heardBefore = device->timeline().size();
    const Run run = runProgram(adaptive ? args + QStringList{"--pacing", "adaptive"} : args);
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
    // Fixed pacing leaves 50 ms between a unit and its status request; adaptive pacing asks
    // at once, so some unit at least is followed by its request far sooner.
    if (!rs485) {
        const QList<SimBootloader::Stamp> heard = device->timeline().mid(heardBefore);
        qint64 shortestGapUs = std::numeric_limits<qint64>::max();
        for (int i = 0; i + 1 < heard.size(); ++i) {
            if (heard[i].what.startsWith("bulk") && heard[i + 1].what == "status")
                shortestGapUs = qMin(shortestGapUs, heard[i + 1].us - heard[i].us);
        }
        QVERIFY2(adaptive ? shortestGapUs < 25000 : shortestGapUs >= 50000,
                 qPrintable(QStringLiteral("shortest gap from a unit to its status request: %1 us")
                                .arg(shortestGapUs)));
    }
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

void TestUnattended::busAsksNothing_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("ports"); // listed besides the adapter's: -1 none at all, 1 one more
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // what the program says on its error output

    const QStringList port{"--device", "ttyUSB0"};
    // Nobody answers a question: no address scans the bus, no speed takes the stored one,
    // the only port is taken.
    QTest::newRow("port given, nothing else") << port << 0 << 0 << "";
    QTest::newRow("address -1") << port + QStringList{"--address", "-1"} << 0 << 0 << "";
    QTest::newRow("address 255") << port + QStringList{"--address", "255"} << 0 << 0 << "";
    QTest::newRow("address 5, speed given")
        << port + QStringList{"--address", "5", "--baud", "1000000"} << 0 << 0 << "";
    QTest::newRow("speed that does not parse") << port + QStringList{"--baud", "fast"} << 0 << 0 << "";
    QTest::newRow("no port, one listed") << QStringList{} << 0 << 0 << "";
    QTest::newRow("no port, two listed")
        << QStringList{} << 1 << 4 << "This dfu type requires a serial device, and 2 were found: ";
    QTest::newRow("no port, none listed")
        << QStringList{} << -1 << 4 << "This dfu type requires a serial device, but none found";
    QTest::newRow("speed out of range")
        << port + QStringList{"--baud", "5000000"} << 0 << 4
        << "The baud rate 5000000 is not supported: use 1200 to 4000000.";
    QTest::newRow("port that does not open")
        << QStringList{"--device", "ttyUSB7"} << 0 << 2 << "Cannot open serial port ttyUSB7: ";
}

void TestUnattended::busAsksNothing()
{
    QFETCH(QStringList, options);
    QFETCH(int, ports);
    QFETCH(int, status);
    QFETCH(QString, message);
    KX_REQUIRE_TESTBED();

    const QByteArray body = SimPackage::body(2048, 11);
    const QString path = package(kBoard, body, "matrix.dfu");
    QVERIFY(!path.isEmpty());
    Setup setup;
    // A fast stored speed keeps each bus scan short (256 reply windows of 5 ms).
    setup.settings.insert("RS485/Baud", 1000000);
    PtyPair other;
    QTemporaryDir empty;
    if (ports > 0)
        setup.settings.insert("RS485/VirtualPorts", QStringList{other.slavePath()});
    if (ports < 0) {
        QVERIFY(QDir(empty.path()).mkpath("sys"));
        QVERIFY(QDir(empty.path()).mkpath("dev"));
        setup.umockdevDir = empty.path();
    }
    const int framesBefore = m_line->framesReceived();

    const Run run = runProgram(QStringList{"--type", "boot3", "--file", path, "--accept"} + options, setup);
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.status == status, qPrintable(QString("status %1\n%2").arg(run.status).arg(run.output)));
    QVERIFY2(run.output.contains(message), qPrintable(run.output));
    if (status == 0) {
        QCOMPARE(m_busDevice->image(body.size()), body);
        QCOMPARE(m_busDevice->transcript().last(), QStringLiteral("launch"));
    } else {
        QCOMPARE(m_line->framesReceived(), framesBefore);
    }
    QStringList violations = m_busDevice->violations() + m_line->violations();
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

void TestUnattended::permissionDenied()
{
    KX_REQUIRE_TESTBED();
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("needs setpriv (util-linux) to run the program without root's file access");
    auto device = std::make_unique<SimBootloader>();
    EmulatedUsbDevice *usb = Testbed::instance()->addUsbDevice(
        SimTestbed::usbDesc(*device, "KX-WDT DFU", "E2E0003"), SimTestbed::usbBehaviour(device.get()));
    QVERIFY(usb);
    // No device rules: the node is root's alone, and the program runs as root without the
    // capability to override file permissions, as an ordinary user would.
    const QByteArray node = QFile::encodeName(Testbed::instance()->rootDir() + usb->hidrawNode());
    QCOMPARE(::chmod(node.constData(), 0), 0);
    Setup setup;
    setup.wrapper = QStringList{"setpriv", "--bounding-set=-dac_override,-dac_read_search"};
    const QString path = package(kBoard, SimPackage::body(1024), "locked.dfu");

    const Run run = runProgram({"--product", "KX-WDT DFU", "--file", path, "--accept"}, setup);
    ::chmod(node.constData(), 0600);
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.status == 6, qPrintable(QString("status %1\n%2").arg(run.status).arg(run.output)));
    QVERIFY2(run.output.contains("but it cannot be opened: permission denied. Install the device rules"),
             qPrintable(run.output));
    QVERIFY(device->transcript().isEmpty());
    QCOMPARE(device->statusReads(), 0);
    m_lockedDevice = std::move(device);
}

void TestUnattended::cleanupTestCase()
{
    m_line.reset();
    Testbed::shutdown();
}

QTEST_GUILESS_MAIN(TestUnattended)
#include "tst_unattended.moc"
