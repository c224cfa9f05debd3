// The built kxdfu as a script, a build pipeline or a person at a terminal runs it: a child
// process with its own home, read through its exit status, its JSON Lines on stdout and its
// text on stderr.

#include "kxdfuprocess.h"
#include "simbootloader.h"
#include "simpackage.h"
#include "simrs485line.h"
#include "simtestbed.h"
#include "testbed.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace {

// Board word written into every package the tests build; pack gets the same value as "--board
// c0ffee", inspect prints it as "0x00c0ffee", and a package built for kBoard + 1 is refused as
// meant for a different board.
const quint32 kBoard = 0x00C0FFEE;
// A line speed at which a bus scan (256 reply windows) takes about a second.
const char *const kFastBaud = "1000000";

// Every line of a JSON Lines stream as an object; a line that is not one fails the test.
QList<QJsonObject> jsonLines(const QByteArray &out)
{
    // Lines are split on '\n' and empty ones skipped, so the trailing newline after the last event
    // adds nothing. The first line that is not a JSON object, an array included, empties the whole
    // result, so callers that check the count or non-emptiness fail on it.
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (!doc.isObject()) {
            qWarning("not a JSON object: %s", line.constData());
            // The whole list is dropped, not just this line, so a stream with one bad line can
            // never pass a size check by luck.
            return {};
        }
        objects << doc.object();
    }
    return objects;
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase first and
// cleanupTestCase last, and feeds each slot the rows of its _data twin. The simulated devices live
// for the whole class, so a test's checks on transcripts, timelines and written bytes are taken
// relative to a count read just before its own run.
class TestKxdfu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Checks the program's linked libraries and that it runs with no display at all.
    void headless();
    void packThenInspect_data();
    void packThenInspect();
    void inspectReadsForeignPackages();
    void packageRefusals_data();
    void packageRefusals();
    void exitStatus_data();
    void exitStatus();
    void flash_data();
    void flash();
    void flashOptions();
    void list();
    void info();
    void commands_data();
    void commands();
    void signalStopsFlash_data();
    void signalStopsFlash();
    void terminalAndPipeSayTheSame();
    void quietAndVerbose();
    void permissionDenied();
    void cleanupTestCase();

private:
    // The events of a run, checked as a stream: every line JSON with an event and a device,
    // the last one the end event with the run's status.
    static void checkStream(const KxdfuRun &run, const QString &device);
    // Device path that `list --json` reports for a USB serial, or an empty string when none
    // matches.
    QString hidrawOf(const QString &serial);
    // Each call builds a fresh environment and uses runKxdfu's 60 s limit; `terminal` puts stderr
    // on a pseudo-terminal.
    KxdfuRun run(const QStringList &args, bool terminal = false);
    QProcessEnvironment environment() const;
    QString writeFile(const QString &name, const QByteArray &bytes);

    // Path of the built program, taken from the KXDFU environment variable in initTestCase.
    QString m_program;
    // Scratch directory for bodies and packages; writeFile reuses names, so a later write to the
    // same name replaces the earlier file.
    QTemporaryDir m_dir;
    // HOME and XDG directories of every child, holding the settings file written in initTestCase.
    QTemporaryDir m_home;

    // Simulated bootloaders behind the test bed. USB: a fast one with the bulk interface
    // (boot2), one without it that announces a storage and answers slowly (boot1), and one
    // whose first bulk transfer fails (boot1). RS485: one behind an emulated USB serial
    // adapter, two on a pseudo-terminal listed as a virtual port.
    std::unique_ptr<SimBootloader> m_bulk;
    std::unique_ptr<SimBootloader> m_report;
    // Kept for its hidraw node, which permissionDenied locks and then restores.
    EmulatedUsbDevice *m_reportUsb = nullptr;
    std::unique_ptr<SimBootloader> m_fallback;
    std::unique_ptr<SimBootloader> m_adapterDevice;
    std::unique_ptr<SimBootloader> m_ptyDevice;
    std::unique_ptr<SimBootloader> m_ptyDevice2;
    std::unique_ptr<SimRs485Line> m_adapterLine;
    std::unique_ptr<SimRs485Line> m_ptyLine;
    // Name of the emulated adapter's port; selectors pass it to --device and device ids read
    // "<port>@5".
    QString m_adapterPort;
};

void TestKxdfu::initTestCase()
{
    m_program = qEnvironmentVariable("KXDFU");
    QVERIFY2(QFileInfo(m_program).isExecutable(), "KXDFU names the built program");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_home.isValid());
    // Without a test bed every device member stays null, which is why exitStatus tests m_bulk
    // before reading it.
    if (!Testbed::instance())
        return; // the device tests skip

    // Default configuration with the serial "CLI-BULK", which hidrawOf and the list test look up.
    m_bulk = std::make_unique<SimBootloader>();
    QVERIFY(Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*m_bulk, "DFU HID Interface", "CLI-BULK"),
                                              SimTestbed::usbBehaviour(m_bulk.get())));
    // No vendor interface, so this board is reached through reports only; its version string is
    // what info expects back, both in JSON and in the text on stderr.
    SimDeviceConfig report;
    report.vendorInterface = false;
    report.version = "KXBL 2.1 S";
    report.writePolls = 2;
    m_report = std::make_unique<SimBootloader>(report);
    m_reportUsb = Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*m_report, "KX-WDT DFU", "CLI-REPORT"),
                                                    SimTestbed::usbBehaviour(m_report.get()));
    QVERIFY(m_reportUsb);
    // Its first bulk transfer stalls until the host gives up on it; the device never sees it.
    m_fallback = std::make_unique<SimBootloader>();
    UsbDeviceBehaviour stallsOnce = SimTestbed::usbBehaviour(m_fallback.get());
    // The flag sits in a shared pointer so every copy of the behaviour sees one flag;
    // exchange(false) returns true only on its first call, so exactly one non-empty transfer
    // stalls, and empty transfers neither stall nor use up the flag.
    stallsOnce.bulkOutStalls = [first = std::make_shared<std::atomic<bool>>(true)](quint8, const QByteArray &data) {
        return !data.isEmpty() && first->exchange(false);
    };
    // Reached in the fallback flash row through --type boot1 and its own path, since another boot1
    // board is present too.
    QVERIFY(Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*m_fallback, "KX-WDT2 DFU", "CLI-FALLBACK"),
                                              stallsOnce));

    // The line relays the adapter's bytes to m_adapterDevice through the read and write callbacks;
    // bus address 5 is the one the selectors name with --address 5.
    EmulatedSerialAdapter *adapter = Testbed::instance()->addSerialAdapter();
    QVERIFY(adapter);
    m_adapterPort = adapter->portName();
    m_adapterDevice = std::make_unique<SimBootloader>();
    m_adapterDevice->setBusAddress(5);
    m_adapterLine = std::make_unique<SimRs485Line>(
        m_adapterDevice.get(), [adapter] { return adapter->readAvailable(); },
        [adapter](const QByteArray &bytes) { return adapter->write(bytes); });
    QVERIFY(m_adapterLine->isValid());

    // Two devices share this line at addresses 7 and 9; the list test expects them in that order,
    // and the scanning flash row expects the one at 7.
    m_ptyLine = std::make_unique<SimRs485Line>();
    QVERIFY(m_ptyLine->isValid());
    m_ptyDevice = std::make_unique<SimBootloader>();
    m_ptyDevice->setBusName("KX-RS485 A");
    m_ptyLine->addDevice(7, m_ptyDevice.get());
    m_ptyDevice2 = std::make_unique<SimBootloader>();
    m_ptyDevice2->setBusName("KX-RS485 B");
    m_ptyLine->addDevice(9, m_ptyDevice2.get());

    // The settings the window would use too: the pty as a virtual port, and a line speed at
    // which a bus scan is short.
    QSettings settings(m_home.filePath(".config/kxdevices.example/KXHidDFU.conf"), QSettings::IniFormat);
    // Written before any test runs the program, so every child started with environment() reads
    // the pty as a virtual port and the fast line speed.
    settings.setValue("RS485/VirtualPorts", QStringList{m_ptyLine->portPath()});
    settings.setValue("RS485/Baud", kFastBaud);
    // The status check right after sync stops the run here if the file could not be written,
    // instead of leaving later bus tests to fail on a missing port.
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

// Both lines are dropped before the test bed shuts down, since the adapter line reaches an adapter
// from the test bed through its callbacks.
void TestKxdfu::cleanupTestCase()
{
    m_adapterLine.reset();
    m_ptyLine.reset();
    Testbed::shutdown();
}

QString TestKxdfu::hidrawOf(const QString &serial)
{
    const KxdfuRun list = run({"list", "--json"});
    for (const QJsonObject &device : jsonLines(list.out)) {
        if (device.value("serial").toString() == serial)
            return device.value("path").toString();
    }
    return QString();
}

// Counting '\n' against the parsed events means the output ends in a newline and has no empty
// lines, because jsonLines skips empty lines.
void TestKxdfu::checkStream(const KxdfuRun &run, const QString &device)
{
    const QList<QJsonObject> events = jsonLines(run.out);
    QVERIFY2(!events.isEmpty(), qPrintable(run.describe()));
    QCOMPARE(events.size(), run.out.count('\n'));
    for (const QJsonObject &event : events) {
        QVERIFY2(event.contains("event"), qPrintable(run.describe()));
        QVERIFY2(event.value("device").isString(), qPrintable(run.describe()));
        // Device events are exempt only when `device` is empty, as in list, where each one names
        // its own device; every other event, end included, must carry `device`, so for list the
        // end event carries "".
        if (event.value("event").toString() != "device" || !device.isEmpty())
            QCOMPARE(event.value("device").toString(), device);
    }
    // The end event is last, and its status and ok must agree with the exit status of the process.
    const QJsonObject end = events.last();
    QCOMPARE(end.value("event").toString(), "end");
    QCOMPARE(end.value("status").toInt(), run.status);
    QCOMPARE(end.value("ok").toBool(), run.status == 0);
}

QProcessEnvironment TestKxdfu::environment() const
{
    // The test bed's environment carries what a child needs to see the emulated devices; without a
    // test bed the system environment is used and any LD_PRELOAD is removed from it.
    QProcessEnvironment env =
        Testbed::instance() ? Testbed::instance()->childEnvironment() : QProcessEnvironment::systemEnvironment();
    if (!Testbed::instance())
        env.remove("LD_PRELOAD");
    // Pointing HOME and the XDG directories into m_home makes the child read the settings written
    // in initTestCase and keeps it away from the user's own.
    env.insert("HOME", m_home.path());
    env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
    env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
    // A fixed UTF-8 C locale keeps the message text the tests compare the same on every machine.
    env.insert("LC_ALL", "C.UTF-8");
    // Nothing of a display: the program must not need one.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    return env;
}

KxdfuRun TestKxdfu::run(const QStringList &args, bool terminal)
{
    return runKxdfu(m_program, args, environment(), terminal);
}

// Returns an empty path when the file cannot be opened or is written short, so callers pass an
// empty argument instead of a stale file.
QString TestKxdfu::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestKxdfu::headless()
{
    // No Qt GUI library, not even through another library it loads.
    QProcess ldd;
    // ldd lists the shared libraries the program would load, including those pulled in by its own
    // libraries, so a GUI library reached indirectly also shows up.
    ldd.start("ldd", {m_program});
    QVERIFY(ldd.waitForFinished(10000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    QVERIFY2(libraries.contains("libQt5Core"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt5Gui"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt5Widgets"), libraries.constData());

    // And it runs with no display at all.
    const KxdfuRun version = run({"--version"});
    QVERIFY2(version.finished && version.status == 0, qPrintable(version.describe()));
    // The version goes to stdout with a newline, byte for byte.
    QCOMPARE(version.out, QByteArray("kxdfu 0.3.0\n"));
    const KxdfuRun help = run({"--help"});
    QVERIFY2(help.finished && help.status == 0, qPrintable(help.describe()));
    QVERIFY(help.out.contains("erase-storage"));
}

void TestKxdfu::packThenInspect_data()
{
    // Rows cover the edges of both fields: no --info at all, a one-byte body, non-ASCII Latin-1
    // text, and a body of 200 KiB plus 3 read in several blocks.
    QTest::addColumn<QString>("info");
    QTest::addColumn<int>("bodySize");

    QTest::newRow("no description, smallest body") << QString() << 4;
    QTest::newRow("one-character description, one byte") << "a" << 1;
    QTest::newRow("ASCII description") << "v1.2 rc" << 4096;
    QTest::newRow("Latin-1 description") << QString::fromUtf8("Grüße, 5 µs") << 5;
    QTest::newRow("long description, several read blocks") << QString(1000, 'x') << 200 * 1024 + 3;
}

void TestKxdfu::packThenInspect()
{
    QFETCH(QString, info);
    QFETCH(int, bodySize);

    const QByteArray body = SimPackage::body(bodySize, 11);
    const QString bodyPath = writeFile("body.bin", body);
    const QString out = m_dir.filePath("out.dfu");
    // Removed first so a file left by an earlier row cannot pass the byte comparison below.
    QFile::remove(out);

    QStringList args{"pack", "--board", "c0ffee", bodyPath, "-o", out, "--json"};
    if (!info.isEmpty())
        args << "--info" << info;
    const KxdfuRun pack = run(args);
    QVERIFY2(pack.finished && pack.status == 0, qPrintable(pack.describe()));

    // The documented layout, byte for byte (the test bed's own builder pads with 0xEE; Base64
    // needs no padding, so both agree).
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The test bed's builder takes the description as Latin-1 bytes, the same encoding the program
    // is expected to write.
    QCOMPARE(written.readAll(), SimPackage::build(kBoard, info.toLatin1(), body));

    const KxdfuRun inspect = run({"inspect", out, "--json"});
    QVERIFY2(inspect.finished && inspect.status == 0, qPrintable(inspect.describe()));
    const QList<QJsonObject> events = jsonLines(inspect.out);
    QCOMPARE(events.size(), 2);
    const QJsonObject package = events.at(0);
    QCOMPARE(package.value("event").toString(), "package");
    QCOMPARE(package.value("magic").toString(), "0x424210f0");
    QCOMPARE(package.value("board").toString(), "0x00c0ffee");
    QCOMPARE(package.value("description").toString(), info);
    QCOMPARE(package.value("bodyLength").toInt(), bodySize);
    // The header is three 32-bit words, 12 bytes, followed by the Base64 text: an empty
    // description gives offset 12, "a" encodes to 4 characters for 16, and the 7 bytes of "v1.2
    // rc" encode to 12 characters for 24.
    QCOMPARE(package.value("bodyOffset").toInt(), 12 + info.toLatin1().toBase64().size());
    QCOMPARE(package.value("sha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(events.at(1).value("event").toString(), "end");
    QCOMPARE(events.at(1).value("ok").toBool(), true);
    // pack said the same about what it wrote.
    QCOMPARE(jsonLines(pack.out), events);
}

void TestKxdfu::inspectReadsForeignPackages()
{
    // Padding after a description whose Base64 was cut to 5 bytes, and a NUL inside it: the
    // reader skips the 3 padding bytes and cuts the description at the NUL.
    const QByteArray head = QByteArray::fromHex("f010424234120000050000") + QByteArray(1, 0) + "QUJD" + "=" +
                            QByteArray(3, char(0xEE));
    const QString path = writeFile("foreign.dfu", head + SimPackage::body(100));

    const KxdfuRun inspect = run({"inspect", path, "--json"});
    QVERIFY2(inspect.finished && inspect.status == 0, qPrintable(inspect.describe()));
    // value(0) yields an empty object when there are no lines, so the field comparisons below fail
    // instead of the test crashing.
    const QJsonObject fields = jsonLines(inspect.out).value(0);
    QCOMPARE(fields.value("board").toString(), "0x00001234");
    QCOMPARE(fields.value("infoLength").toInt(), 5);
    QCOMPARE(fields.value("description").toString(), "ABC");
    QCOMPARE(fields.value("bodyOffset").toInt(), 20);
    QCOMPARE(fields.value("bodyLength").toInt(), 100);
    // The human text carries the same.
    QVERIFY(inspect.err.contains("0x00001234"));
    QVERIFY(inspect.err.contains("100 bytes at offset 20"));
}

void TestKxdfu::packageRefusals_data()
{
    // One row per way a package can be refused, each with the exact text inspect has to print.
    QTest::addColumn<QByteArray>("bytes");  // the file's contents
    QTest::addColumn<QString>("kind");      // "file", or what else stands at the path
    QTest::addColumn<QString>("refusal");   // the page's words; %1: the path, %2: the file's name

    // The header as on disk: magic, board, description length.
    const auto head = [](quint32 magic, quint32 infoLength) {
        QByteArray bytes;
        for (const quint32 word : {magic, kBoard, infoLength})
            for (int shift = 0; shift < 32; shift += 8)
                bytes.append(char(word >> shift));
        return bytes;
    };
    const QByteArray body = SimPackage::body(64);
    // Twelve header bytes and three of body make 15, one short of the 16 that a header and a body
    // of at least 4 bytes need.
    QTest::newRow("15 bytes") << head(0x424210F0, 0) + "abc" << "file" << "Firmware package is invalid";
    QTest::newRow("empty file") << QByteArray() << "file" << "Firmware package is invalid";
    QTest::newRow("other magic") << head(0x424210F1, 0) + body << "file" << "%2 is not a firmware package";
    // 0xF0104242 written low byte first puts the magic's bytes on disk in reverse order, which has
    // to be refused as a foreign file rather than read.
    QTest::newRow("magic in the wrong byte order") << head(0xF0104242, 0) + body << "file"
                                                   << "%2 is not a firmware package";
    QTest::newRow("text") << QByteArray("just some text, not a package\n") << "file" << "%2 is not a firmware package";
    QTest::newRow("description length over 64 KiB") << head(0x424210F0, 64 * 1024 + 1) + body << "file"
                                                     << "%2 is not a firmware package";
    // The 18-character description encodes to 24 Base64 characters, so the header and description
    // need 36 bytes, while only 24 remain.
    QTest::newRow("ends inside its description") << SimPackage::build(kBoard, "a long description", "x").left(24)
                                                 << "file"
                                                 << "Firmware package %2 is incomplete: it ends inside its description";
    // Five description bytes need three padding bytes after them; only two are there, so the file
    // ends inside its description.
    QTest::newRow("padding cut off") << head(0x424210F0, 5) + "QUJD=" + QByteArray(2, char(0xEE)) << "file"
                                     << "Firmware package %2 is incomplete: it ends inside its description";
    QTest::newRow("no body after the description") << SimPackage::build(kBoard, "only text", QByteArray()) << "file"
                                                   << "Firmware package %2 contains no firmware";
    QTest::newRow("missing") << QByteArray() << "missing" << "Cannot read firmware file %1: No such file or directory";
    QTest::newRow("directory") << QByteArray() << "directory" << "%1 is not a regular file";
    QTest::newRow("FIFO") << QByteArray() << "fifo" << "%1 is not a regular file";
    QTest::newRow("not readable by this user") << head(0x424210F0, 0) + body << "unreadable"
                                               << "Cannot read firmware file %1: Permission denied";
}

void TestKxdfu::packageRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QFETCH(QString, refusal);

    // Each row gets its own directory, so a directory or FIFO left at pkg.dfu by one row cannot
    // meet the next row.
    QTemporaryDir dir(m_dir.filePath("refusal-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("pkg.dfu");
    QStringList wrapper; // what runs the program
    if (kind == "directory") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind != "missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        if (kind == "unreadable") {
            // Without setpriv the row is skipped, since a program running as root could otherwise
            // still read the file.
            if (QStandardPaths::findExecutable("setpriv").isEmpty())
                QSKIP("needs setpriv (util-linux) to run the program without root's file access");
            QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
            // As root without the capability to override file permissions: as a user would.
            wrapper = QStringList{"setpriv", "--bounding-set=-dac_override,-dac_read_search"};
        }
    }
    // The placeholders become the full path and the bare file name, so the expected text matches
    // the program's output exactly.
    const QString expected = QString(refusal).replace("%1", path).replace("%2", "pkg.dfu");
    const auto runAs = [&](const QStringList &args) {
        if (wrapper.isEmpty())
            return run(args);
        // setpriv and its option come first, then the program and its arguments, all in the same
        // environment as run().
        return runKxdfu(wrapper.first(), wrapper.mid(1) + QStringList{m_program} + args, environment());
    };

    // inspect says exactly what the page says, and nothing else; flash refuses the same way
    // before it looks for a device (none is named that could be found).
    const KxdfuRun inspect = runAs({"inspect", path});
    // A FIFO with no writer would block a plain open for reading; requiring finished means the
    // program refused it without hanging until the 60 s limit.
    QVERIFY2(inspect.finished && inspect.status == 3, qPrintable(inspect.describe()));
    QCOMPARE(QString::fromUtf8(inspect.err), expected + '\n');
    QVERIFY(inspect.out.isEmpty());
    // flash names a serial no device has, so status 3 instead of 2 shows the package is judged
    // before any device is looked for.
    for (const QStringList &args : {QStringList{"inspect", "--json", path},
                                    QStringList{"flash", "--json", path, "--type", "boot1", "--serial", "NONE"}}) {
        const KxdfuRun json = runAs(args);
        QVERIFY2(json.finished && json.status == 3, qPrintable(json.describe()));
        const QList<QJsonObject> events = jsonLines(json.out);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().value("event").toString(), "end");
        QCOMPARE(events.first().value("status").toInt(), 3);
        // In JSON the only line is the end event, and its error carries the same text as the human
        // line, without the newline.
        QCOMPARE(events.first().value("error").toString(), expected);
    }
}

void TestKxdfu::exitStatus_data()
{
    // The exit status codes used below: 0 success, 64 usage, 3 package refused, 4 not started or
    // pack refused, 1 output not written, 2 no device, 7 ambiguous selection.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    // The message only has to appear somewhere in stderr, not match it in full.
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("devices"); // the row needs the test bed's devices

    const QString good = writeFile("good.dfu", SimPackage::build(kBoard, "good", SimPackage::body(64)));
    const QString emptyBody = writeFile("empty.bin", QByteArray());
    const QString fifo = m_dir.filePath("fifo.dfu");
    // Created while the rows are built, so the FIFO row of pack finds it in place.
    mkfifo(QFile::encodeName(fifo).constData(), 0600);
    const QString missing = m_dir.filePath("missing.dfu");

    QTest::newRow("--help") << QStringList{"--help"} << 0 << "" << false;
    QTest::newRow("help CMD") << QStringList{"help", "pack"} << 0 << "" << false;
    QTest::newRow("inspect") << QStringList{"inspect", good} << 0 << "" << false;
    QTest::newRow("usage: no command") << QStringList{} << 64 << "No command given" << false;
    QTest::newRow("usage: unknown command") << QStringList{"frob"} << 64 << "Unknown command: frob" << false;
    QTest::newRow("usage: unknown option") << QStringList{"inspect", good, "--frob"} << 64 << "Unknown option 'frob'" << false;
    QTest::newRow("usage: bad --board") << QStringList{"pack", "--board", "xyz", good, "-o", "x"} << 64
                                        << "Invalid --board value: xyz" << false;
    QTest::newRow("usage: bad --sha256") << QStringList{"flash", good, "-t", "boot1", "--sha256", "00"} << 64
                                         << "Invalid --sha256 value" << false;
    QTest::newRow("usage: bad --address") << QStringList{"info", "-d", "ttyUSB9", "--address", "300"} << 64
                                          << "Invalid --address value: 300" << false;
    QTest::newRow("usage: bad --pacing") << QStringList{"flash", good, "-t", "boot1", "--pacing", "foo"} << 64
                                         << "Invalid --pacing value: foo (fixed or adaptive)" << false;
    QTest::newRow("usage: bad --baud") << QStringList{"info", "-d", "ttyUSB9", "--baud", "fast"} << 64
                                       << "Invalid --baud value: fast" << false;
    QTest::newRow("usage: --baud below the range") << QStringList{"flash", good, "-d", "ttyUSB9", "--baud", "300"} << 64
                                                   << "Invalid --baud value: 300 (a line speed of 1200 to 4000000 Bd)"
                                                   << false;
    QTest::newRow("usage: --info not Latin-1") << QStringList{"pack", "--board", "1", good, "-o", "x", "--info", "Ω"}
                                               << 64 << "Latin-1" << false;
    // Every refusal of a package alone: packageRefusals.
    QTest::newRow("refused: missing package") << QStringList{"inspect", missing} << 3 << "No such file or directory" << false;
    QTest::newRow("pack: empty body") << QStringList{"pack", "--board", "1", emptyBody, "-o", m_dir.filePath("e.dfu")}
                                      << 4 << "needs a firmware image" << false;
    // A 3-byte body would make a 15-byte package, below the 16-byte least that a header and a
    // 4-byte body need.
    QTest::newRow("pack: package under 16 bytes")
        << QStringList{"pack", "--board", "1", writeFile("3.bin", "abc"), "-o", m_dir.filePath("3.dfu")} << 4
        << "needs a body of at least 4 bytes" << false;
    QTest::newRow("pack: body is a FIFO") << QStringList{"pack", "--board", "1", fifo, "-o", m_dir.filePath("f.dfu")}
                                          << 4 << "is not a regular file" << false;
    // The directory does not exist, so writing fails with status 1, not the pack refusal status 4.
    QTest::newRow("pack: output not writable")
        << QStringList{"pack", "--board", "1", good, "-o", m_dir.filePath("no/such/dir/out.dfu")} << 1
        << "Cannot write" << false;

    // With devices: the selection and the package checks against a device.
    const QString otherBoard = writeFile("other.dfu", SimPackage::build(kBoard + 1, "", SimPackage::body(64)));
    // The body is one byte over 128 KiB, the space the simulated boards report, so the refusal
    // says 1 byte too many: 131073 - 131072 = 1.
    const QString tooLarge = writeFile("large.dfu", SimPackage::build(kBoard, "", SimPackage::body(128 * 1024 + 1)));
    QTest::newRow("flash") << QStringList{"flash", good, "-p", "DFU HID Interface", "--no-launch"} << 0 << "" << true;
    // Both CLI-REPORT and CLI-FALLBACK are boot1, so the type alone matches two boards and status
    // 7 asks for a serial or path.
    QTest::newRow("ambiguous: two of a type") << QStringList{"info", "--type", "boot1"} << 7
                                              << "pick one with --serial SN or --path P" << true;
    QTest::newRow("no device: serial") << QStringList{"info", "--type", "boot1", "--serial", "NOPE"} << 2
                                       << "No DFU capable USB device available" << true;
    // Only address 5 answers on the adapter's line, so address 100 finds no device and gives
    // status 2.
    QTest::newRow("no device: nobody at the address")
        << QStringList{"info", "--device", m_adapterPort, "--baud", kFastBaud, "--address", "100"} << 2
        << "No DFU device answered at address 100" << true;
    QTest::newRow("no device: port not listed") << QStringList{"info", "--device", "/dev/null"} << 2
                                                << "Cannot open serial port /dev/null" << true;
    QTest::newRow("not started: unknown product") << QStringList{"launch", "--product", "Toaster"} << 4
                                                  << "Unknown product: Toaster" << true;
    QTest::newRow("not started: unknown type") << QStringList{"launch", "--type", "boot9"} << 4
                                               << "Unknown device type: boot9 (known: boot1, boot2, boot3)" << true;
    // boot3 is the RS485 type, as in the scanning flash row, so it needs a port.
    QTest::newRow("not started: RS485 type without port") << QStringList{"info", "--type", "boot3"} << 4
                                                          << "give its port with --device" << true;
    QTest::newRow("refused: other board") << QStringList{"flash", otherBoard, "-p", "DFU HID Interface"} << 3
                                          << "designed for a different board" << true;
    QTest::newRow("refused: too large") << QStringList{"flash", tooLarge, "-p", "DFU HID Interface"} << 3
                                        << "it is 1 bytes bigger than maximum" << true;
}

void TestKxdfu::exitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, devices);
    // Rows without devices run even when no test bed is present.
    if (devices)
        KX_REQUIRE_TESTBED();
    // Read before the run so a refusal can be shown to have written nothing to the bulk board.
    const int writtenBefore = m_bulk ? m_bulk->writtenBytes() : 0;

    const KxdfuRun text = run(args);
    QVERIFY2(text.finished, qPrintable(text.describe()));
    QVERIFY2(text.status == status, qPrintable(text.describe()));
    QVERIFY2(QString::fromUtf8(text.err).contains(message), qPrintable(text.describe()));
    // A refusal writes nothing.
    if (status != 0 && m_bulk)
        QCOMPARE(m_bulk->writtenBytes(), writtenBefore);
    // Rows with no command word (none, or an option first such as --help) and help are checked
    // only as text.
    if (args.isEmpty() || args.first().startsWith("-") || args.first() == "help")
        return;

    // With --json: the same status in the end event, which is the last line; nothing else on
    // stdout but JSON.
    const KxdfuRun json = run(QStringList{"--json"} + args);
    QCOMPARE(json.status, status);
    const QList<QJsonObject> events = jsonLines(json.out);
    QVERIFY2(!events.isEmpty(), qPrintable(json.describe()));
    const QJsonObject end = events.last();
    QCOMPARE(end.value("event").toString(), "end");
    QCOMPARE(end.value("status").toInt(), status);
    QCOMPARE(end.value("ok").toBool(), status == 0);
    QVERIFY(end.value("error").toString().contains(message));
    // Even when no device was chosen, the end event carries a device key.
    QVERIFY(end.contains("device"));
}

void TestKxdfu::flash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bodySize");
    // Transcript entries read "<kind> <length>@<offset>": bulk units are 512 bytes, report units
    // 56 and RS485 units 248.
    QTest::addColumn<QString>("expectedUnit"); // an entry the device's transcript must show
    // Rows without --pacing are held to the same 50 ms lower bound as fixed pacing on USB, so the
    // default has to pace like fixed.
    QTest::addColumn<QString>("pacing");       // --pacing; empty: not given

    QTest::newRow("USB bulk") << "bulk" << 16 * 1024 << "bulk 512@512" << "";
    QTest::newRow("USB reports") << "report" << 2 * 1024 << "data 56@56" << "";
    QTest::newRow("USB bulk failing, reports instead") << "fallback" << 2 * 1024 << "data 56@56" << "";
    QTest::newRow("RS485, USB serial adapter, addressed") << "adapter" << 2 * 1024 << "data 248@248" << "";
    QTest::newRow("RS485, virtual port, bus scan") << "pty" << 2 * 1024 << "data 248@248" << "";
    QTest::newRow("USB bulk, adaptive pacing") << "bulk" << 16 * 1024 << "bulk 512@512" << "adaptive";
    QTest::newRow("USB reports, adaptive pacing") << "report" << 2 * 1024 << "data 56@56" << "adaptive";
    QTest::newRow("RS485, USB serial adapter, adaptive pacing")
        << "adapter" << 2 * 1024 << "data 248@248" << "adaptive";
    QTest::newRow("USB reports, fixed pacing") << "report" << 2 * 1024 << "data 56@56" << "fixed";
}

void TestKxdfu::flash()
{
    QFETCH(QString, path);
    QFETCH(int, bodySize);
    QFETCH(QString, expectedUnit);
    QFETCH(QString, pacing);
    KX_REQUIRE_TESTBED();

    SimBootloader *device = nullptr;
    QStringList selector;
    QString id;
    if (path == "bulk") {
        device = m_bulk.get();
        selector = QStringList{"--product", "DFU HID Interface"};
        id = hidrawOf("CLI-BULK");
    } else if (path == "report") {
        device = m_report.get();
        selector = QStringList{"--type", "boot1", "--serial", "CLI-REPORT"};
        id = hidrawOf("CLI-REPORT");
    } else if (path == "fallback") {
        device = m_fallback.get();
        id = hidrawOf("CLI-FALLBACK");
        selector = QStringList{"--type", "boot1", "--path", id};
    } else if (path == "adapter") {
        device = m_adapterDevice.get();
        selector = QStringList{"--device", m_adapterPort, "--baud", "115200", "--address", "5"};
        id = m_adapterPort + "@5";
    } else {
        // The selector names only the type and the port, with no address, so the program scans the
        // bus and takes the device at 7.
        device = m_ptyDevice.get(); // the first to answer the scan
        selector = QStringList{"--type", "boot3", "--device", m_ptyLine->portPath()};
        id = m_ptyLine->portPath() + "@7";
    }
    // An empty id means hidrawOf found no such serial; a leading '@' means the port name was
    // empty.
    QVERIFY(!id.isEmpty() && !id.startsWith('@'));

    const QByteArray body = SimPackage::body(bodySize, 5);
    const QString package = writeFile("flash.dfu", SimPackage::build(kBoard, "flash test", body));
    // Timelines keep growing across tests, so only this run's stamps, from this index on, are
    // measured.
    const int heardBefore = device->timeline().size();
    const KxdfuRun flash = run(QStringList{"flash", package, "--json"} + selector +
                               (pacing.isEmpty() ? QStringList() : QStringList{"--pacing", pacing}));
    QVERIFY2(flash.finished && flash.status == 0, qPrintable(flash.describe()));

    // The RS485 responder takes the last frames from the line on its own thread.
    QTRY_COMPARE(device->transcript().last(), QStringLiteral("launch"));
    // Only the first body.size() bytes of the image are compared, which is as far as this package
    // writes.
    QCOMPARE(device->image(body.size()), body);
    QVERIFY2(device->transcript().contains(expectedUnit), qPrintable(device->transcript().join(' ')));
    QVERIFY2(device->violations().isEmpty(), qPrintable(device->violations().join('\n')));
    // Fixed pacing waits 50 ms before the status request after every unit; adaptive pacing
    // asks at once, so some unit at least is followed by its request far sooner. (An RS485
    // responder may read a unit late, which shortens the gap it sees: fixed pacing is checked
    // on USB, where the device stamps a unit before the host's call returns.)
    const QList<SimBootloader::Stamp> heard = device->timeline().mid(heardBefore);
    qint64 shortestGapUs = std::numeric_limits<qint64>::max();
    for (int i = 0; i + 1 < heard.size(); ++i) {
        // A pair counts only when the stamp straight after a unit is a status request; for
        // example, a bulk unit stamped at 1000 us and its status at 51200 us give a gap of 50200
        // us, which meets the fixed bound of 50000.
        if (heard[i].what.startsWith(expectedUnit.section(' ', 0, 0)) && heard[i + 1].what == "status")
            shortestGapUs = qMin(shortestGapUs, heard[i + 1].us - heard[i].us);
    }
    const QString gapText =
        QStringLiteral("shortest gap from a unit to its status request: %1 us").arg(shortestGapUs);
    if (pacing == "adaptive")
        QVERIFY2(shortestGapUs < 25000, qPrintable(gapText));
    else if (path != "adapter" && path != "pty")
        QVERIFY2(shortestGapUs >= 50000, qPrintable(gapText));

    // The stream, event by event: begin, messages, progress up to 100 % with its bytes, end.
    checkStream(flash, id);
    const QList<QJsonObject> events = jsonLines(flash.out);
    QCOMPARE(events.first().value("event").toString(), "message");
    QVERIFY(events.first().value("text").toString().contains("flash test"));
    int percent = -1;
    bool begun = false;
    // Every event but the last, which checkStream already held to be the end event.
    for (const QJsonObject &event : events.mid(0, events.size() - 1)) {
        const QString kind = event.value("event").toString();
        if (kind == "begin") {
            QVERIFY(!begun);
            begun = true;
            QCOMPARE(event.value("operation").toString(), "flash");
            QCOMPARE(event.value("bytes").toInt(), bodySize);
        } else if (kind == "progress") {
            QVERIFY(begun);
            // Percents strictly increase; with the 2048-byte body, 33 % must carry 2048 * 33 / 100
            // = 675 bytes after integer division.
            QVERIFY(event.value("percent").toInt() > percent);
            percent = event.value("percent").toInt();
            QCOMPARE(event.value("total").toInt(), bodySize);
            QCOMPARE(event.value("bytes").toInt(), bodySize * percent / 100);
        } else {
            QCOMPARE(kind, QStringLiteral("message"));
            QVERIFY(!event.value("text").toString().isEmpty());
        }
    }
    QCOMPARE(percent, 100);
    // Waits up to 5 s for the test bed's connection count to reach zero, so the next test does not
    // start with an open handle.
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

void TestKxdfu::flashOptions()
{
    KX_REQUIRE_TESTBED();
    const QByteArray body = SimPackage::body(1024, 9);
    const QString package = writeFile("options.dfu", SimPackage::build(kBoard, "", body));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    const QStringList selector{"--product", "DFU HID Interface"};

    // A body other than the one named is refused before the device hears anything.
    const int heard = m_bulk->timeline().size();
    // Sixty-four zeros are a well-formed digest that no body here has, so the refusal comes from
    // the comparison, not from parsing.
    const KxdfuRun wrong = run(QStringList{"flash", package, "--sha256", QString(64, '0')} + selector);
    QVERIFY2(wrong.finished && wrong.status == 3, qPrintable(wrong.describe()));
    // The error names the body's actual digest in lower-case hex.
    QVERIFY(wrong.err.contains(sha.toLatin1()));
    // An unchanged timeline shows the check happens before the program opens the device.
    QCOMPARE(m_bulk->timeline().size(), heard);

    // The right one is written; --no-launch leaves the bootloader running.
    const KxdfuRun right = run(QStringList{"flash", package, "--sha256", sha.toUpper(), "--no-launch"} + selector);
    QVERIFY2(right.finished && right.status == 0, qPrintable(right.describe()));
    QCOMPARE(m_bulk->image(body.size()), body);
    QVERIFY(m_bulk->transcript().last() != "launch");
    QVERIFY(m_bulk->violations().isEmpty());
}

void TestKxdfu::list()
{
    KX_REQUIRE_TESTBED();
    const KxdfuRun usb = run({"list", "--json"});
    QVERIFY2(usb.finished && usb.status == 0, qPrintable(usb.describe()));
    checkStream(usb, QString());
    // A map keyed by serial sorts its keys, so the comparison does not depend on the order of
    // enumeration.
    QMap<QString, QJsonObject> bySerial;
    for (const QJsonObject &device : jsonLines(usb.out)) {
        if (device.value("event").toString() == "device")
            bySerial.insert(device.value("serial").toString(), device);
    }
    QCOMPARE(bySerial.keys(), (QStringList{"CLI-BULK", "CLI-FALLBACK", "CLI-REPORT"}));
    const QJsonObject bulk = bySerial.value("CLI-BULK");
    QCOMPARE(bulk.value("product").toString(), "DFU HID Interface");
    QCOMPARE(bulk.value("type").toString(), "boot2");
    QCOMPARE(bulk.value("bulk").toBool(), true);
    QCOMPARE(bulk.value("openable").toBool(), true);
    QVERIFY(bulk.value("path").toString().startsWith("/dev/hidraw"));
    // For a USB device the device id is its hidraw path.
    QCOMPARE(bulk.value("device").toString(), bulk.value("path").toString());
    QCOMPARE(bySerial.value("CLI-REPORT").value("bulk").toBool(), false);
    QCOMPARE(bySerial.value("CLI-REPORT").value("type").toString(), "boot1");

    // Narrowed by type; and the text says the same.
    const KxdfuRun boot1 = run({"list", "--type", "boot1"});
    QVERIFY2(boot1.finished && boot1.status == 0, qPrintable(boot1.describe()));
    QVERIFY(boot1.err.contains("CLI-REPORT") && boot1.err.contains("CLI-FALLBACK"));
    QVERIFY(!boot1.err.contains("CLI-BULK"));

    // A bus scan lists every device that answered, in order.
    const KxdfuRun bus = run({"list", "--json", "--device", m_ptyLine->portPath()});
    QVERIFY2(bus.finished && bus.status == 0, qPrintable(bus.describe()));
    const QList<QJsonObject> found = jsonLines(bus.out);
    // Two device events and the end event.
    QCOMPARE(found.size(), 3);
    QCOMPARE(found.at(0).value("address").toInt(), 7);
    QCOMPARE(found.at(0).value("name").toString(), "KX-RS485 A");
    QCOMPARE(found.at(0).value("device").toString(), m_ptyLine->portPath() + "@7");
    QCOMPARE(found.at(1).value("address").toInt(), 9);
    QCOMPARE(found.at(1).value("name").toString(), "KX-RS485 B");

    // One address asked.
    const KxdfuRun one = run({"list", "--json", "--device", m_ptyLine->portPath(), "--address", "9"});
    QVERIFY2(one.finished && one.status == 0, qPrintable(one.describe()));
    // One device event and the end event.
    QCOMPARE(jsonLines(one.out).size(), 2);
    QCOMPARE(jsonLines(one.out).first().value("address").toInt(), 9);
}

void TestKxdfu::info()
{
    KX_REQUIRE_TESTBED();
    const KxdfuRun usb = run({"info", "--json", "--product", "KX-WDT DFU"});
    QVERIFY2(usb.finished && usb.status == 0, qPrintable(usb.describe()));
    const QString id = hidrawOf("CLI-REPORT");
    checkStream(usb, id);
    const QJsonObject record = jsonLines(usb.out).first();
    QCOMPARE(record.value("event").toString(), "device");
    QCOMPARE(record.value("board").toString(), "0x00c0ffee");
    // 128 KiB is the space the oversize package in exitStatus goes beyond by one byte.
    QCOMPARE(record.value("space").toInt(), 128 * 1024);
    QCOMPARE(record.value("version").toString(), "KXBL 2.1 S");
    QCOMPARE(record.value("status").toInt(), 0);
    QCOMPARE(record.value("statusText").toString(), "no error");
    QCOMPARE(record.value("flags").toString(), "0x00");
    QVERIFY(record.contains("writeAddress"));
    QVERIFY(usb.err.contains("KXBL 2.1 S"));

    const KxdfuRun bus = run({"info", "--json", "--device", m_adapterPort, "--baud", "115200", "--address", "5"});
    QVERIFY2(bus.finished && bus.status == 0, qPrintable(bus.describe()));
    checkStream(bus, m_adapterPort + "@5");
    // The adapter board keeps its default configuration, whose version the test expects to read
    // "KXBL 2.1 SPI".
    QCOMPARE(jsonLines(bus.out).first().value("version").toString(), "KXBL 2.1 SPI");
    QVERIFY(m_adapterLine->violations().isEmpty());
}

void TestKxdfu::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("status");
    // For erase-storage on the bulk board the command is refused with status 4 and no entry may
    // appear, since that board announces no storage.
    QTest::addColumn<QString>("entry"); // the device's last transcript entry, empty: none new

    QTest::newRow("launch, USB") << "launch" << "report" << 0 << "launch";
    QTest::newRow("restart, USB") << "restart" << "report" << 0 << "restart";
    QTest::newRow("restart, RS485") << "restart" << "adapter" << 0 << "restart";
    QTest::newRow("erase-storage, announced") << "erase-storage" << "report" << 0 << "storage-erase";
    QTest::newRow("erase-storage, not announced") << "erase-storage" << "bulk" << 4 << "";
}

void TestKxdfu::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, device);
    QFETCH(int, status);
    QFETCH(QString, entry);
    KX_REQUIRE_TESTBED();

    SimBootloader *model = device == "report" ? m_report.get() : device == "bulk" ? m_bulk.get() : m_adapterDevice.get();
    const QStringList selector = device == "report"  ? QStringList{"--serial", "CLI-REPORT", "--type", "boot1"}
                                 : device == "bulk" ? QStringList{"--product", "DFU HID Interface"}
                                                    : QStringList{"--device", m_adapterPort, "--address", "5"};
    const int before = model->transcript().size();
    const KxdfuRun result = run(QStringList{command, "--json"} + selector);
    QVERIFY2(result.finished && result.status == status, qPrintable(result.describe()));
    // A refusal leaves the transcript as it was; a command adds exactly one entry, waited for
    // because the RS485 responder records on its own thread.
    if (entry.isEmpty()) {
        QCOMPARE(model->transcript().size(), before);
    } else {
        QTRY_COMPARE(model->transcript().size(), before + 1);
        QCOMPARE(model->transcript().last(), entry);
    }
    QVERIFY(model->violations().isEmpty());
}

void TestKxdfu::signalStopsFlash_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("status");

    // 130 is 128 + 2 for SIGINT and 143 is 128 + 15 for SIGTERM, the statuses a shell reports for
    // those signals.
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void TestKxdfu::signalStopsFlash()
{
    QFETCH(int, signalNumber);
    QFETCH(int, status);
    KX_REQUIRE_TESTBED();

    // About 8 s of report units: the signal arrives well inside them.
    const QByteArray body = SimPackage::body(8 * 1024, 13);
    const QString package = writeFile("signal.dfu", SimPackage::build(kBoard, "", body));
    int heardAtEnd = -1;
    const KxdfuRun stopped = runKxdfu(
        m_program, {"flash", package, "--json", "--type", "boot1", "--serial", "CLI-REPORT"}, environment(), false,
        60000, [&](QProcess &process) {
            QByteArray out;
            bool signalled = false;
            // Reads stdout as it arrives and sends the signal once, at the first progress event
            // that matches.
            while (process.state() == QProcess::Running && process.waitForReadyRead(20000)) {
                out += process.readAllStandardOutput();
                if (!signalled && out.contains("\"percent\":5")) {
                    ::kill(pid_t(process.processId()), signalNumber);
                    signalled = true;
                }
                if (out.contains("\"event\":\"end\"")) {
                    // The runner has stopped the operation: from here on the device hears nothing.
                    heardAtEnd = m_report->timeline().size();
                    break;
                }
            }
            // Waits for the exit so that runKxdfu finds the process ended by itself.
            process.waitForFinished(10000);
        });
    QVERIFY2(stopped.finished, qPrintable(stopped.describe()));
    QCOMPARE(stopped.status, status);
    QVERIFY(heardAtEnd > 0);
    QCOMPARE(m_report->timeline().size(), heardAtEnd);
    // Earlier tests may already have launched this board, so the check accepts an old launch as
    // long as it is not the last entry.
    QVERIFY(!m_report->transcript().contains("launch") || m_report->transcript().last() != "launch");
    // Fewer bytes written than the body shows the signal cut the flash short.
    QVERIFY(m_report->writtenBytes() < body.size());
    QVERIFY2(stopped.err.contains("may need to be flashed again"), qPrintable(stopped.describe()));
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

void TestKxdfu::terminalAndPipeSayTheSame()
{
    KX_REQUIRE_TESTBED();
    const QByteArray body = SimPackage::body(16 * 1024, 17);
    const QString package = writeFile("same.dfu", SimPackage::build(kBoard, "same", body));
    const QStringList args{"flash", package, "--product", "DFU HID Interface", "--no-launch"};

    // Same arguments twice: stderr a pipe, then stderr the slave of a pseudo-terminal.
    const KxdfuRun piped = run(args);
    const KxdfuRun terminal = run(args, true);
    QVERIFY2(piped.finished && piped.status == 0, qPrintable(piped.describe()));
    QVERIFY2(terminal.finished && terminal.status == 0, qPrintable(terminal.describe()));

    // Lines of text apart from the progress, and the progress reports themselves.
    const auto split = [](const QByteArray &err, QStringList &lines, QStringList &progress) {
        // Carriage returns count as line breaks, since a terminal redraws its progress line in
        // place.
        for (QString line : QString::fromUtf8(err).split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts)) {
            // Erase-to-end-of-line sequences are removed so terminal lines compare equal to piped
            // ones.
            line.remove("\x1b[K");
            const int at = line.indexOf(QRegularExpression("\\d+ % \\("));
            if (at >= 0)
                progress << line.mid(at).section(',', 0, 0); // percent and bytes; rate and time vary
            else
                lines << line;
        }
    };
    QStringList pipedLines, pipedProgress, terminalLines, terminalProgress;
    split(piped.err, pipedLines, pipedProgress);
    split(terminal.err, terminalLines, terminalProgress);

    QCOMPARE(terminalLines, pipedLines);
    QCOMPARE(pipedProgress.size(), 10); // one line per 10 %
    QCOMPARE(pipedProgress.last(), "100 % (16.0 of 16.0 KiB");
    // The terminal may redraw more often, but every step the pipe printed has to be among its
    // redraws.
    QVERIFY(terminalProgress.size() >= pipedProgress.size());
    for (const QString &step : qAsConst(pipedProgress))
        QVERIFY2(terminalProgress.contains(step), qPrintable(step));
    // The bar is drawn on the terminal only, and nothing goes to stdout without --json.
    QVERIFY(terminal.err.contains("[#####"));
    QVERIFY(!piped.err.contains("[#####"));
    QVERIFY(piped.out.isEmpty() && terminal.out.isEmpty());
}

void TestKxdfu::quietAndVerbose()
{
    KX_REQUIRE_TESTBED();
    const QString package = writeFile("levels.dfu", SimPackage::build(kBoard, "levels", SimPackage::body(1024, 3)));
    const QStringList flash{"flash", package, "--product", "DFU HID Interface", "--no-launch"};
    // The protocol step lines on stderr start with the device path followed by ": opening ".
    const QString opening = hidrawOf("CLI-BULK") + ": opening "; // a protocol step

    // -q: nothing on stderr while all goes well; an error is still said.
    const KxdfuRun quiet = run(QStringList{"-q"} + flash);
    QVERIFY2(quiet.finished && quiet.status == 0, qPrintable(quiet.describe()));
    QVERIFY2(quiet.err.isEmpty(), qPrintable(quiet.describe()));
    const KxdfuRun quietFailure = run({"-q", "info", "--type", "boot1", "--serial", "NOPE"});
    QCOMPARE(quietFailure.status, 2);
    // On failure -q still prints the error, and nothing else, as one line.
    QCOMPARE(quietFailure.err, QByteArray("No DFU capable USB device available\n"));

    // Default: the operation's log and progress, not the protocol steps; -v adds them, also as
    // message events in JSON.
    const KxdfuRun normal = run(flash);
    const KxdfuRun verbose = run(QStringList{"-v"} + flash);
    const KxdfuRun verboseJson = run(QStringList{"-v", "--json"} + flash);
    for (const KxdfuRun *r : {&normal, &verbose, &verboseJson})
        QVERIFY2(r->finished && r->status == 0, qPrintable(r->describe()));
    QVERIFY2(normal.err.contains("levels") && normal.err.contains("100 %"), qPrintable(normal.describe()));
    QVERIFY2(!normal.err.contains(opening.toUtf8()), qPrintable(normal.describe()));
    QVERIFY2(verbose.err.contains(opening.toUtf8()) && verbose.err.contains("board 0x00c0ffee"),
             qPrintable(verbose.describe()));
    QVERIFY(verbose.err.size() > normal.err.size());
    bool stepEvent = false;
    for (const QJsonObject &event : jsonLines(verboseJson.out))
        stepEvent = stepEvent || (event.value("event") == "message" && event.value("text").toString().startsWith("opening "));
    QVERIFY2(stepEvent, qPrintable(verboseJson.describe()));
}

void TestKxdfu::permissionDenied()
{
    KX_REQUIRE_TESTBED();
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("needs setpriv (util-linux) to run the program without root's file access");
    // No device rules: the node is root's alone, and the program runs as root without the
    // capability to override file permissions, as an ordinary user would.
    const QByteArray node = QFile::encodeName(Testbed::instance()->rootDir() + m_reportUsb->hidrawNode());
    struct stat before{};
    QCOMPARE(::stat(node.constData(), &before), 0);
    // Mode 0 leaves the node open to nobody without the capability that setpriv removes.
    QCOMPARE(::chmod(node.constData(), 0), 0);
    const auto asUser = [this](const QStringList &args) {
        return runKxdfu("setpriv", QStringList{"--bounding-set=-dac_override,-dac_read_search", m_program} + args,
                        environment());
    };
    const QString id = m_reportUsb->hidrawNode();
    const QString package = writeFile("locked.dfu", SimPackage::build(kBoard, "", SimPackage::body(1024)));
    const int heard = m_report->timeline().size();

    const KxdfuRun flash = asUser({"flash", package, "--type", "boot1", "--serial", "CLI-REPORT"});
    const KxdfuRun json = asUser({"info", "--json", "--type", "boot1", "--serial", "CLI-REPORT"});
    // All three runs happen before the mode is restored on the next line, so a failed check, which
    // leaves the function, cannot leave the node locked.
    const KxdfuRun list = asUser({"list", "--json", "--type", "boot1"});
    ::chmod(node.constData(), before.st_mode & 07777);

    // Status 6 and what to do about it, the group for those not at the machine's own seat.
    QVERIFY2(flash.finished && flash.status == 6, qPrintable(flash.describe()));
    const QString text = QString::fromUtf8(flash.err);
    QVERIFY2(text.contains("Found KX-WDT DFU, but it cannot be opened: permission denied."), qPrintable(text));
    QVERIFY2(text.contains("Install the device rules") && text.contains("plugdev"), qPrintable(text));
    QVERIFY2(json.finished && json.status == 6, qPrintable(json.describe()));
    // No device was opened, so every event, the end included, carries an empty device.
    checkStream(json, QString());
    QVERIFY(jsonLines(json.out).last().value("error").toString().contains("plugdev"));
    // The device heard nothing.
    QCOMPARE(m_report->timeline().size(), heard);

    // list still lists it, as not openable and why.
    QVERIFY2(list.finished && list.status == 0, qPrintable(list.describe()));
    bool listed = false;
    for (const QJsonObject &device : jsonLines(list.out)) {
        if (device.value("serial").toString() != "CLI-REPORT")
            continue;
        listed = true;
        QCOMPARE(device.value("path").toString(), id);
        QCOMPARE(device.value("openable").toBool(), false);
        // "ermission denied" matches the reason whether it starts with an upper or a lower case P.
        QVERIFY2(device.value("reason").toString().contains("ermission denied"),
                 qPrintable(device.value("reason").toString()));
    }
    QVERIFY2(listed, qPrintable(list.describe()));
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestKxdfu)
#include "tst_kxdfu.moc"
