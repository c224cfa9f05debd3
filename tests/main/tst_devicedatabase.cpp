/*
 * Checks the device database from bytes to loaded list. parseDeviceDatabase must give types sorted
 * by UTF-16 key and refuse broken, truncated or over-long documents with an error.
 * productTransport and findDeviceType must match names exactly. DeviceDatabaseLoader must prefer a
 * downloaded copy, delete one that is broken or too large, leave alone one that is not a regular
 * file, and report failures of the embedded copy through its status. typeProperties must drop keys
 * that name a declared property of the target class. Each file test writes its inputs into a fresh
 * temporary directory, so no row sees another's files.
 */
#include "devicedatabase.h"
#include "devicedatabaseloader.h"

#include <QCommandLinkButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the parser's order, so comparing the result checks the sort as well as the set.
QStringList keysOf(const DeviceTypes &types)
{
    QStringList keys;
    for (const DeviceType &type : types)
        keys.append(type.key);
    return keys;
}

// Succeeds only when every byte was written; a short write fails the row's QVERIFY instead of
// leaving a half file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A document listing `count` device types.
QByteArray typesDocument(int count)
{
    // For count 2 this builds {"devices": {"t0": {},"t1": {}}}; for count 0 it builds {"devices":
    // {}}.
    QByteArray json = R"({"devices": {)";
    for (int i = 0; i < count; ++i)
        json += (i ? ",\"t" : "\"t") + QByteArray::number(i) + "\": {}";
    return json + "}}";
}

// boot2 is written before boot1, so a loaded list of boot1, boot2 shows the parser sorted it.
const QByteArray kEmbedded = R"({"devices": {"boot2": {"name": "Boot B"}, "boot1": {"name": "Boot A"}}})";

} // namespace

class TestDeviceDatabase : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseNeverCrashesOnTruncatedInput();
    void productTransport_data();
    void productTransport();
    void typeLookupIsExact();
    void load_data();
    void load();
    void downloadedPathIsPerUser();
    void downloadedPathNotARegularFile_data();
    void downloadedPathNotARegularFile();
    void typeProperties_data();
    void typeProperties();
};

void TestDeviceDatabase::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("keys");

    // Keys are compared as strings, not numbers: "a10" sorts before "a9" because '1' is less than
    // '9'.
    QTest::newRow("keys sorted, not natural") << QByteArray(R"({"devices": {"b": {}, "a9": {}, "a10": {}}})")
                                              << true << QStringList{"a10", "a9", "b"};
    // U+1F600 is stored as the surrogate pair D83D DE00, which sorts before U+FFFD in UTF-16
    // although its code point is larger.
    QTest::newRow("UTF-16 code unit order")
        << QByteArray(R"({"devices": {"\ufffd": {}, "\ud83d\ude00": {}, "z": {}, "Z": {}}})") << true
        << QStringList{"Z", "z", QString::fromUtf8("\xF0\x9F\x98\x80"), QString(QChar(0xFFFD))};
    // A missing devices value, or one that is not an object, is accepted with no types.
    QTest::newRow("devices absent") << QByteArray(R"({"version": "0.1.0"})") << true << QStringList{};
    QTest::newRow("devices not an object")
        << QByteArray(R"({"devices": ["boot1"]})") << true << QStringList{};
    // A type whose value is not an object is still listed under its key.
    QTest::newRow("type not an object is still listed")
        << QByteArray(R"({"devices": {"x": 5}})") << true << QStringList{"x"};
    // Here the document itself fails, so ok is false and the error text must be set.
    QTest::newRow("top level array") << QByteArray(R"([{"devices": {}}])") << false << QStringList{};
    QTest::newRow("syntax error") << QByteArray(R"({"devices": {"a": {}})") << false << QStringList{};
    QTest::newRow("empty file") << QByteArray() << false << QStringList{};
    // Found by fuzzing: Qt's object keeps the last two keys side by side although they are equal.
    QTest::newRow("one key twice")
        << QByteArray("{\"devices\":{\"en\0,\":[],\"en\0\0\0\0\\\0sp_q_\":\"\",\"en\0\0\0\0\0sp_q_\": {}}}", 61)
        << true << QStringList{QString::fromLatin1("en\0\0\0\0\0sp_q_", 12), QString::fromLatin1("en\0,", 4)};
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\x7f{", 4) << false << QStringList{};

    // The names are sorted the same way the parser sorts them, so "t10" comes before "t2".
    QStringList most;
    for (int i = 0; i < MaxDeviceTypes; ++i)
        most << QStringLiteral("t%1").arg(i);
    most.sort();
    QTest::newRow("most types") << typesDocument(MaxDeviceTypes) << true << most;
    // One type over the limit refuses the whole document; the list is not cut short.
    QTest::newRow("one type too many") << typesDocument(MaxDeviceTypes + 1) << false << QStringList{};
}

void TestDeviceDatabase::parse()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QStringList, keys);

    const DeviceDatabaseParse parsed = parseDeviceDatabase(json);
    QCOMPARE(parsed.ok, ok);
    QCOMPARE(keysOf(parsed.types), keys);
    QCOMPARE(parsed.error.isEmpty(), ok);
}

void TestDeviceDatabase::parseNeverCrashesOnTruncatedInput()
{
    const QByteArray full =
        R"({"devices": {"boot3": {"name": "Boot C", "id": ["UART", "RS485"], "select": ["serial"]}}})";
    // Every proper prefix is tried, from the empty one up to one byte short. Each must be refused
    // without a crash, and the full text must then parse, so the refusals come from the truncation
    // alone.
    for (int length = 0; length < full.size(); ++length) {
        const DeviceDatabaseParse parsed = parseDeviceDatabase(full.left(length));
        QVERIFY2(!parsed.ok, qPrintable(QString::number(length)));
    }
    QVERIFY(parseDeviceDatabase(full).ok);
}

void TestDeviceDatabase::productTransport_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("transport");

    // Keys sort "a" before "b", so "Shared" takes a's rs485 although b is written first. "Solo"
    // appears only in b's list. c's id is a bare string, and the "unknown" row expects no match
    // through it.
    QTest::newRow("in two types: first key wins") << "Shared"
                                                  << "rs485";
    QTest::newRow("only in the later type") << "Solo"
                                            << "usb";
    QTest::newRow("case-sensitive") << "shared"
                                    << "";
    QTest::newRow("unknown") << "Nothing"
                             << "";
    QTest::newRow("empty product") << ""
                                   << "";
}

void TestDeviceDatabase::productTransport()
{
    QFETCH(QString, product);
    QFETCH(QString, transport);

    const DeviceDatabaseParse parsed = parseDeviceDatabase(R"({"devices": {
        "b": {"transport": "usb", "id": ["Shared", "Solo"]},
        "a": {"transport": "rs485", "id": ["Shared"]},
        "c": {"transport": "usb", "id": "Nothing"}}})");
    QVERIFY(parsed.ok);
    QCOMPARE(::productTransport(parsed.types, product), transport);
}

void TestDeviceDatabase::typeLookupIsExact()
{
    // Sorted keys put boot3 at index 1. The lookup then misses on a case change, a prefix, or a
    // null key.
    const DeviceTypes types = parseDeviceDatabase(R"({"devices": {"boot1": {}, "boot3": {}}})").types;
    QCOMPARE(findDeviceType(types, "boot3"), 1);
    QCOMPARE(findDeviceType(types, "Boot3"), -1);
    QCOMPARE(findDeviceType(types, "boot"), -1);
    QCOMPARE(findDeviceType(types, QString()), -1);
}

void TestDeviceDatabase::load_data()
{
    // A null downloaded copy means no file; a null embedded copy means an unreadable resource.
    QTest::addColumn<QByteArray>("downloaded");
    QTest::addColumn<QByteArray>("embedded");
    QTest::addColumn<bool>("forceInternal");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("downloadedKept");

    // Statuses travel as int because the data column is declared as int.
    const int loaded = int(DeviceDatabaseLoader::Status::Loaded);
    const int invalid = int(DeviceDatabaseLoader::Status::EmbeddedInvalid);
    const int unreadable = int(DeviceDatabaseLoader::Status::EmbeddedUnreadable);
    const QByteArray own = R"({"devices": {"mine": {"name": "Mine"}}})";

    // A null downloaded array means no file is written; downloadedKept then stays false, and
    // downloadedDiscarded must stay false too.
    QTest::newRow("no downloaded copy")
        << QByteArray() << kEmbedded << false << loaded << QStringList{"boot1", "boot2"} << false;
    QTest::newRow("downloaded copy replaces the embedded list")
        << own << kEmbedded << false << loaded << QStringList{"mine"} << true;
    QTest::newRow("forced internal ignores and keeps the downloaded copy")
        << own << kEmbedded << true << loaded << QStringList{"boot1", "boot2"} << true;
    QTest::newRow("downloaded syntax error: deleted, embedded loaded")
        << QByteArray(R"({"devices": )") << kEmbedded << false << loaded << QStringList{"boot1", "boot2"}
        << false;
    QTest::newRow("downloaded top level not an object: deleted")
        << QByteArray("[1, 2]") << kEmbedded << false << loaded << QStringList{"boot1", "boot2"} << false;
    // Trailing spaces keep the JSON valid, so only the size decides. MaxFileSize + 1 bytes gets
    // the copy deleted, while exactly MaxFileSize bytes still loads "mine".
    QByteArray huge = own;
    huge.append(int(DeviceDatabaseLoader::MaxFileSize) + 1 - huge.size(), ' ');
    QTest::newRow("downloaded over the size limit: deleted")
        << huge << kEmbedded << false << loaded << QStringList{"boot1", "boot2"} << false;
    QTest::newRow("downloaded at the size limit")
        << huge.left(int(DeviceDatabaseLoader::MaxFileSize)) << kEmbedded << false << loaded
        << QStringList{"mine"} << true;
    QTest::newRow("downloaded with too many types: deleted")
        << typesDocument(MaxDeviceTypes + 1) << kEmbedded << false << loaded << QStringList{"boot1", "boot2"}
        << false;
    // A valid document without devices still wins over the embedded one: no types, and the file is
    // kept.
    QTest::newRow("downloaded without devices: no types, kept")
        << QByteArray(R"({"version": "9"})") << kEmbedded << false << loaded << QStringList{} << true;
    QTest::newRow("embedded not JSON")
        << QByteArray() << QByteArray("nope") << false << invalid << QStringList{} << false;
    QTest::newRow("embedded unreadable")
        << QByteArray() << QByteArray() << false << unreadable << QStringList{} << false;
    // A broken downloaded copy is deleted even when the embedded one then cannot be read.
    QTest::newRow("broken downloaded and unreadable embedded")
        << QByteArray("{") << QByteArray() << false << unreadable << QStringList{} << false;
}

void TestDeviceDatabase::load()
{
    QFETCH(QByteArray, downloaded);
    QFETCH(QByteArray, embedded);
    QFETCH(bool, forceInternal);
    QFETCH(int, status);
    QFETCH(QStringList, keys);
    QFETCH(bool, downloadedKept);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString downloadedPath = dir.filePath("variables.json");
    const QString embeddedPath = dir.filePath("embedded.json");
    // Checked with isNull, not isEmpty, so only the rows that pass QByteArray() leave the path
    // without a file.
    if (!downloaded.isNull())
        QVERIFY(writeFile(downloadedPath, downloaded));
    if (!embedded.isNull())
        QVERIFY(writeFile(embeddedPath, embedded));

    const DeviceDatabaseLoader loader(downloadedPath, embeddedPath);
    const DeviceDatabaseLoader::Result result = loader.load(forceInternal);
    QCOMPARE(int(result.status), status);
    QCOMPARE(keysOf(result.types), keys);
    QCOMPARE(QFile::exists(downloadedPath), downloadedKept);
    // A copy counts as discarded exactly when a file was written and is gone after loading.
    QCOMPARE(result.downloadedDiscarded, !downloaded.isNull() && !downloadedKept);
}

void TestDeviceDatabase::downloadedPathIsPerUser()
{
    QCoreApplication::setOrganizationName("kxdevices.example");
    QCoreApplication::setApplicationName("KXHidDFU");
    const QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // Without a separate data home, the expected path would point into the real user's profile.
    if (dataHome.isEmpty())
        QSKIP("needs the isolated XDG_DATA_HOME of the test runner");
    QCOMPARE(DeviceDatabaseLoader::defaultDownloadedPath(),
             QDir(dataHome).filePath("kxdevices.example/KXHidDFU/variables.json"));
}

void TestDeviceDatabase::downloadedPathNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("directory") << "directory";
}

void TestDeviceDatabase::downloadedPathNotARegularFile()
{
    // Opening a FIFO for reading waits for a writer: the loader must neither block on it nor
    // delete it, and falls back to the embedded copy.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString downloadedPath = dir.filePath("variables.json");
    const QString embeddedPath = dir.filePath("embedded.json");
    QVERIFY(writeFile(embeddedPath, kEmbedded));
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(downloadedPath).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(downloadedPath));

    DeviceDatabaseLoader::Result result;
    // Loading runs on its own thread so that a loader stuck opening the FIFO shows up as a timeout
    // instead of hanging the test. result is read only after wait() has returned.
    QThread *loading = QThread::create([&] { result = DeviceDatabaseLoader(downloadedPath, embeddedPath).load(false); });
    loading->start();
    const bool ended = loading->wait(10000);
    if (!ended && kind == "fifo") {
        // Release a reader stuck in open() so that the test can report instead of hanging.
        const int writer = ::open(QFile::encodeName(downloadedPath).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        loading->wait(10000);
    }
    delete loading;
    // The verdict comes after the thread is joined and deleted, so a failure still cleans up.
    QVERIFY2(ended, "the loader blocked on the downloaded path");
    QCOMPARE(int(result.status), int(DeviceDatabaseLoader::Status::Loaded));
    QCOMPARE(keysOf(result.types), (QStringList{"boot1", "boot2"}));
    // "Ignored" differs from "discarded": the path is skipped but stays on disk, as the next check
    // confirms.
    QVERIFY(result.downloadedIgnored);
    QVERIFY(!result.downloadedDiscarded);
    QVERIFY(QFileInfo::exists(downloadedPath));
}

void TestDeviceDatabase::typeProperties_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QStringList>("applied");

    // name and descr do not appear among the applied keys. The rest come back in QVariantMap's
    // sorted key order.
    QTest::newRow("the type's own keys")
        << QByteArray(R"({"name": "N", "descr": "D", "transport": "usb", "id": ["P"], "select": ["serial"],
                          "colour": "red"})")
        << QStringList{"colour", "id", "select", "transport"};
    // Every key here except transport names a declared property of QCommandLinkButton or one of
    // its base classes, so all of them are dropped.
    QTest::newRow("declared properties of the button")
        << QByteArray(R"({"transport": "usb", "enabled": false, "visible": false, "styleSheet": "*{}",
                          "text": "T", "toolTip": "<img>", "description": "d", "objectName": "o",
                          "checkable": true, "geometry": [0, 0, 1, 1]})")
        << QStringList{"transport"};
    // Only "Enabled" survives, because property names are matched case-sensitively. The test
    // expects the other near-miss keys to be dropped as well.
    QTest::newRow("names that reach another property")
        << QByteArray(R"({"enabled\u0000x": false, "\u0165ext": "T", "": 1, "_q_styleSheetWidgetFont": 1,
                          "Enabled": false})")
        << QStringList{"Enabled"};
}

void TestDeviceDatabase::typeProperties()
{
    QFETCH(QByteArray, type);
    QFETCH(QStringList, applied);

    // Wraps the type's object as the only entry of a document, under the key "t".
    const DeviceTypes types = parseDeviceDatabase(R"({"devices": {"t": )" + type + "}}").types;
    QCOMPARE(types.size(), 1);
    const QVariantMap properties = ::typeProperties(types.first(), QCommandLinkButton::staticMetaObject);
    QCOMPARE(properties.keys(), applied);
    // Each applied value must equal the JSON value converted by toVariant, unchanged.
    for (const QString &key : applied)
        QCOMPARE(properties.value(key), types.first().object.value(key).toVariant());
}

QTEST_GUILESS_MAIN(TestDeviceDatabase)
#include "tst_devicedatabase.moc"
