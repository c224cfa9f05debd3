// The built kxdfu as a script, a build pipeline or a person at a terminal runs it: a child
// process with its own home, read through its exit status, its JSON Lines on stdout and its
// text on stderr.

#include "kxdfuprocess.h"
#include "simpackage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const quint32 kBoard = 0x00C0FFEE;

// Every line of a JSON Lines stream as an object; a line that is not one fails the test.
QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (!doc.isObject()) {
            qWarning("not a JSON object: %s", line.constData());
            return {};
        }
        objects << doc.object();
    }
    return objects;
}

} // namespace

class TestKxdfu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void headless();
    void packThenInspect_data();
    void packThenInspect();
    void inspectReadsForeignPackages();
    void exitStatus_data();
    void exitStatus();

private:
    KxdfuRun run(const QStringList &args, bool terminal = false);
    QProcessEnvironment environment() const;
    QString writeFile(const QString &name, const QByteArray &bytes);

    QString m_program;
    QTemporaryDir m_dir;
    QTemporaryDir m_home;
};

void TestKxdfu::initTestCase()
{
    m_program = qEnvironmentVariable("KXDFU");
    QVERIFY2(QFileInfo(m_program).isExecutable(), "KXDFU names the built program");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_home.isValid());
}

QProcessEnvironment TestKxdfu::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_PRELOAD");
    env.insert("HOME", m_home.path());
    env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
    env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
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
    ldd.start("ldd", {m_program});
    QVERIFY(ldd.waitForFinished(10000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    QVERIFY2(libraries.contains("libQt5Core"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt5Gui"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt5Widgets"), libraries.constData());

    // And it runs with no display at all.
    const KxdfuRun version = run({"--version"});
    QVERIFY2(version.finished && version.status == 0, qPrintable(version.describe()));
    QCOMPARE(version.out, QByteArray("kxdfu 0.3.0\n"));
    const KxdfuRun help = run({"--help"});
    QVERIFY2(help.finished && help.status == 0, qPrintable(help.describe()));
    QVERIFY(help.out.contains("erase-storage"));
}

void TestKxdfu::packThenInspect_data()
{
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

void TestKxdfu::exitStatus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString good = writeFile("good.dfu", SimPackage::build(kBoard, "good", SimPackage::body(64)));
    const QString shortFile = writeFile("short.dfu", SimPackage::build(kBoard, "", "").left(15));
    const QString notPackage = writeFile("text.dfu", QByteArray("just some text, not a package\n"));
    const QString emptyBody = writeFile("empty.bin", QByteArray());
    const QString fifo = m_dir.filePath("fifo.dfu");
    mkfifo(QFile::encodeName(fifo).constData(), 0600);
    const QString missing = m_dir.filePath("missing.dfu");

    QTest::newRow("--help") << QStringList{"--help"} << 0 << "";
    QTest::newRow("help CMD") << QStringList{"help", "pack"} << 0 << "";
    QTest::newRow("inspect") << QStringList{"inspect", good} << 0 << "";
    QTest::newRow("usage: no command") << QStringList{} << 64 << "No command given";
    QTest::newRow("usage: unknown command") << QStringList{"frob"} << 64 << "Unknown command: frob";
    QTest::newRow("usage: unknown option") << QStringList{"inspect", good, "--frob"} << 64 << "Unknown option 'frob'";
    QTest::newRow("usage: bad --board") << QStringList{"pack", "--board", "xyz", good, "-o", "x"} << 64
                                        << "Invalid --board value: xyz";
    QTest::newRow("usage: bad --sha256") << QStringList{"flash", good, "-t", "boot1", "--sha256", "00"} << 64
                                         << "Invalid --sha256 value";
    QTest::newRow("usage: bad --address") << QStringList{"info", "-d", "ttyUSB9", "--address", "300"} << 64
                                          << "Invalid --address value: 300";
    QTest::newRow("usage: bad --baud") << QStringList{"info", "-d", "ttyUSB9", "--baud", "fast"} << 64
                                       << "Invalid --baud value: fast";
    QTest::newRow("usage: --info not Latin-1") << QStringList{"pack", "--board", "1", good, "-o", "x", "--info", "Ω"}
                                               << 64 << "Latin-1";
    QTest::newRow("refused: missing package") << QStringList{"inspect", missing} << 3 << "no such file";
    QTest::newRow("refused: directory") << QStringList{"inspect", m_dir.path()} << 3 << "is a directory";
    QTest::newRow("refused: FIFO") << QStringList{"inspect", fifo} << 3 << "is not a regular file";
    QTest::newRow("refused: too short") << QStringList{"inspect", shortFile} << 3 << "Firmware package is invalid";
    QTest::newRow("refused: not a package") << QStringList{"inspect", notPackage} << 3
                                            << "text.dfu is not a firmware package";
    QTest::newRow("pack: empty body") << QStringList{"pack", "--board", "1", emptyBody, "-o", m_dir.filePath("e.dfu")}
                                      << 4 << "needs a firmware image";
    QTest::newRow("pack: package under 16 bytes")
        << QStringList{"pack", "--board", "1", writeFile("3.bin", "abc"), "-o", m_dir.filePath("3.dfu")} << 4
        << "needs a body of at least 4 bytes";
    QTest::newRow("pack: body is a FIFO") << QStringList{"pack", "--board", "1", fifo, "-o", m_dir.filePath("f.dfu")}
                                          << 4 << "is not a regular file";
    QTest::newRow("pack: output not writable")
        << QStringList{"pack", "--board", "1", good, "-o", m_dir.filePath("no/such/dir/out.dfu")} << 1
        << "Cannot write";
}

void TestKxdfu::exitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);

    const KxdfuRun text = run(args);
    QVERIFY2(text.finished, qPrintable(text.describe()));
    QVERIFY2(text.status == status, qPrintable(text.describe()));
    QVERIFY2(QString::fromUtf8(text.err).contains(message), qPrintable(text.describe()));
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
    QVERIFY(end.contains("device"));
}

QTEST_GUILESS_MAIN(TestKxdfu)
#include "tst_kxdfu.moc"
