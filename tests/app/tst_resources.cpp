/*
 * Checks the resources built into the application. Each listed path must hold data, and the icon
 * files must decode into square frames at the expected sizes. The device database must have its
 * expected fields, and the public key must be PEM-wrapped DSA. The one udev rule file must hold
 * exactly the expected rules, and the translation and SVG must load. The two helpers read a
 * resource into bytes and turn a JSON array into strings; each test slot stands alone and shares
 * no state with the others.
 */
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSvgRenderer>
#include <QTranslator>
#include <QtTest>

namespace {

// Returns an empty array both when the path cannot be opened and when the file is empty, so
// callers cannot tell the two apart; present() treats both as missing.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A value that is not an array gives an empty list, and non-string elements become empty strings,
// so an absent key such as "select" yields zero entries rather than an error.
QStringList strings(const QJsonValue &array)
{
    QStringList list;
    for (const QJsonValue &value : array.toArray())
        list << value.toString();
    return list;
}

} // namespace

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void present_data();
    void present();
    void icons_data();
    void icons();
    void deviceDatabase();
    void publicKey();
    void udevRules();
    void translation();
    void firmwarePicture();
};

// Each row is named by its path, so a failure shows which resource is absent.
void TestResources::present_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path :
         {":/dfu/data/variables.json", ":/dfu/images/firmware.svg", ":/dfu/images/dfu_icon.ico",
          ":/qtmf/src_v48/MaterialIcons-Regular.ttf", ":/qtmf/src_v48/codepoints",
          ":/upd/tavrin_dsa_win_pub.pem", ":/lang/kxhiddfu_ru.qm", ":/images/kxhiddfu.ico",
          ":/images/images/software-update-available.ico"})
        QTest::newRow(path) << QString(path);
}

void TestResources::present()
{
    QFETCH(QString, path);
    QVERIFY2(!contents(path).isEmpty(), qPrintable(path));
}

void TestResources::icons_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("application") << ":/images/kxhiddfu.ico";
    QTest::newRow("DFU page") << ":/dfu/images/dfu_icon.ico";
    QTest::newRow("update") << ":/images/images/software-update-available.ico";
}

void TestResources::icons()
{
    QFETCH(QString, path);
    // The comparison below checks that the reader recognised the data as ICO, not merely that the
    // file exists.
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("ico"));
    // Six frames is the fewest that could carry the six sizes checked at the end; the actual count
    // is printed on failure.
    QVERIFY2(reader.imageCount() >= 6, qPrintable(QString::number(reader.imageCount())));

    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        // Frames must be square because only the width is recorded in sizes; for a 16 px frame the
        // centre check below reads pixel (8, 8).
        QCOMPARE(image.width(), image.height());
        // Something is drawn: the centre is not transparent.
        QVERIFY(qAlpha(image.pixel(image.width() / 2, image.height() / 2)) > 0);
        sizes << image.width();
    }
    // Every one of these widths must appear among the frames; extra sizes are allowed, and
    // repeated sizes count once.
    for (int size : {16, 24, 32, 48, 64, 256})
        QVERIFY2(sizes.contains(size), qPrintable(QString("no %1 px image").arg(size)));
}

void TestResources::deviceDatabase()
{
    QJsonParseError error;
    // A parse failure leaves the document not an object and the parser's message is printed; a
    // missing resource gives empty input and also fails here.
    const QJsonDocument document = QJsonDocument::fromJson(contents(":/dfu/data/variables.json"), &error);
    QVERIFY2(document.isObject(), qPrintable(error.errorString()));
    const QJsonObject root = document.object();
    QCOMPARE(root["version"].toString(), QString("0.1.0"));
    QCOMPARE(root["date"].toString(), QString("2019.08.23 12:56"));
    QVERIFY(root["url"].toString().endsWith("/software/kxhiddfu/updates/variables.json"));

    const QJsonObject devices = root["devices"].toObject();
    // QJsonObject keeps its keys sorted, so this checks that exactly these three devices exist,
    // whatever their order in the file.
    QCOMPARE(devices.keys(), QStringList({"boot1", "boot2", "boot3"}));
    const QJsonObject boot1 = devices["boot1"].toObject();
    QCOMPARE(boot1["name"].toString(), QString("Boot A"));
    QCOMPARE(boot1["transport"].toString(), QString("usb"));
    QCOMPARE(strings(boot1["id"]).size(), 2);
    // Only the serial device type carries a select list; the USB types must not.
    QVERIFY(!boot1.contains("select"));

    const QJsonObject boot2 = devices["boot2"].toObject();
    QCOMPARE(boot2["name"].toString(), QString("Boot B"));
    QCOMPARE(boot2["descr"].toString(), QString("Medium-size devices (programmable controllers)"));
    QCOMPARE(boot2["transport"].toString(), QString("usb"));
    QCOMPARE(strings(boot2["id"]).size(), 3);
    QVERIFY(strings(boot2["id"]).contains("DFU HID Interface"));

    const QJsonObject boot3 = devices["boot3"].toObject();
    QCOMPARE(boot3["name"].toString(), QString("Boot C"));
    QCOMPARE(boot3["descr"].toString(), QString("Devices with UART/RS485 interface"));
    QCOMPARE(boot3["transport"].toString(), QString("rs485"));
    // For the serial type the product strings are checked in order, not just counted.
    QCOMPARE(strings(boot3["id"]), QStringList({"UART", "RS485"}));
    QCOMPARE(strings(boot3["select"]), QStringList({"serial", "address", "speed"}));

    // A product string names one device type only.
    QStringList all = strings(boot1["id"]) + strings(boot2["id"]) + strings(boot3["id"]);
    // The seven strings (2 + 3 + 2) must all differ: one repeat, within a type or across types,
    // would leave six and fail.
    all.removeDuplicates();
    QCOMPARE(all.size(), 7);
}

void TestResources::publicKey()
{
    // Trimming drops a trailing newline so the end marker can be matched at the very end.
    const QByteArray pem = contents(":/upd/tavrin_dsa_win_pub.pem").trimmed();
    QVERIFY(pem.startsWith("-----BEGIN PUBLIC KEY-----\n"));
    QVERIFY(pem.endsWith("\n-----END PUBLIC KEY-----"));
    QVERIFY(!pem.contains("PRIVATE"));
    // The header with its newline is 27 characters and the footer with its leading newline is 25,
    // so the slice is the base64 body; its inner newlines are removed before decoding.
    const QByteArray body = pem.mid(27, pem.size() - 27 - 25).replace('\n', "");
    // Any character outside the base64 alphabet makes the result's status fail, which the next
    // check reads through its bool conversion.
    const auto der = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(der);
    // SubjectPublicKeyInfo whose algorithm is DSA (OID 1.2.840.10040.4.1).
    QVERIFY((*der).contains(QByteArray::fromHex("06072a8648ce380401")));
}

void TestResources::udevRules()
{
    // The listing is sorted by name, and exactly one file is allowed in the directory.
    QDir dir(":/unix");
    const QStringList files = dir.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // The uaccess tag is only acted on by a rule file that sorts before the seat rules.
    QVERIFY2(files.first() < QLatin1String("73-seat-late.rules"), qPrintable(files.first()));

    QStringList rules;
    // Blank and comment lines are dropped; kept lines stay untrimmed, so stray spaces around a
    // rule fail the comparison.
    const QStringList lines = QString::fromUtf8(contents(dir.filePath(files.first()))).split('\n');
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith('#'))
            rules << line;
    }
    const QString hidraw = R"(KERNEL=="hidraw*", ATTRS{idVendor}=="0483", ATTRS{idProduct}=="%1", )";
    const QString usb = R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="0483", )"
                        R"(ATTR{idProduct}=="%1", )";
    // For each product and node: the seat tag, and on a line of its own (newer udev drops a line
    // whose group is not a system group, tag included) the group; never access for every user.
    QStringList expected;
    // Three products times two device nodes times two lines gives twelve rules, which must appear
    // in exactly this order: product outermost, the hidraw node before the usb one, and the tag
    // line before the group line.
    for (const char *product : {"a26e", "a26d", "a26a"}) {
        for (const QString &node : {hidraw, usb}) {
            expected << node.arg(product) + R"(TAG+="uaccess")";
            expected << node.arg(product) + R"(MODE="0660", GROUP="plugdev")";
        }
    }
    QCOMPARE(rules, expected);
}

void TestResources::translation()
{
    QTranslator translator;
    // Loading fails if the file is missing or is not a translation file; an empty translator would
    // mean no messages were stored.
    QVERIFY(translator.load(":/lang/kxhiddfu_ru.qm"));
    QVERIFY(!translator.isEmpty());
    // language() reports the language recorded in the file, not the locale of the machine running
    // the test.
    QCOMPARE(translator.language(), QString("ru_RU"));
}

void TestResources::firmwarePicture()
{
    QSvgRenderer svg(QString(":/dfu/images/firmware.svg"));
    QVERIFY(svg.isValid());
    // A picture without a usable default size would lay out at zero width or height.
    QVERIFY(!svg.defaultSize().isEmpty());
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
