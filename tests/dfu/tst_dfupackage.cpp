/*
 * Checks readDfuPackage on table rows built by hand and by SimPackage, on 3000 random byte
 * sequences, and on sparse files of 4 GiB and more. It also checks that dfuBodyExcess keeps those
 * lengths in 64 bits. rawPackage writes a 12-byte little-endian header of magic, board and
 * description length, so a row can announce a length that the bytes behind it do not hold.
 */
#include "dfupackage.h"
#include "simpackage.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

namespace {
// Rows built here carry this board, and read() compares it with the parsed header.
constexpr quint32 Board = 0x0B0A0D01;

// A header with an explicit info length, followed by `rest` as it stands.
QByteArray rawPackage(quint32 infoLength, const QByteArray &rest, quint32 magic = 0x424210F0)
{
    QByteArray bytes(12, 0);
    auto *p = reinterpret_cast<uchar *>(bytes.data());
    qToLittleEndian<quint32>(magic, p);
    qToLittleEndian<quint32>(Board, p + 4);
    qToLittleEndian<quint32>(infoLength, p + 8);
    return bytes + rest;
}
} // namespace

class TestDfuPackage : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void arbitraryBytes();
    void hugeBody_data();
    void hugeBody();
};

void TestDfuPackage::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("description");
    QTest::addColumn<qint64>("bodyOffset");
    QTest::addColumn<qint64>("bodyLength");

    // These two rows mark the size boundary: 15 bytes are refused and 16 are accepted, giving a
    // 4-byte body at offset 12.
    QTest::newRow("15 bytes") << rawPackage(0, "abc") << int(DfuPackage::TooShort) << QString() << 0ll << 0ll;
    QTest::newRow("16 bytes, no description")
        << rawPackage(0, "abcd") << int(DfuPackage::Ok) << QString() << 12ll << 4ll;
    QTest::newRow("wrong magic") << rawPackage(0, "abcdefgh", 0x424210F1) << int(DfuPackage::NotPackage)
                                 << QString() << 0ll << 0ll;
    QTest::newRow("magic in the wrong byte order")
        << rawPackage(0, "abcdefgh", 0xF0104242) << int(DfuPackage::NotPackage) << QString() << 0ll << 0ll;
    // The description is padded to a multiple of four. Here 12 + 5 + 3 padding gives body offset
    // 20, the same as the unpadded L = 8 row.
    QTest::newRow("L = 5, three padding bytes")
        << rawPackage(5, "QUJD=\xEE\xEE\xEE"
                         "body")
        << int(DfuPackage::Ok) << QStringLiteral("ABC") << 20ll << 4ll;
    QTest::newRow("L = 8, no padding")
        << rawPackage(8, "SGVsbG8=body") << int(DfuPackage::Ok) << QStringLiteral("Hello") << 20ll << 4ll;
    QTest::newRow("NUL inside the description")
        << SimPackage::build(Board, QByteArray("abc\0def", 7), "BODY") << int(DfuPackage::Ok)
        << QStringLiteral("abc") << 24ll << 4ll;
    QTest::newRow("Latin-1 description")
        << SimPackage::build(Board, "Fw \xE9t\xE9", "B") << int(DfuPackage::Ok)
        << QStringLiteral("Fw \u00E9t\u00E9") << 20ll << 1ll;
    QTest::newRow("invalid Base64 characters are skipped")
        << rawPackage(8, "SGV*sbG8body") << int(DfuPackage::Ok) << QStringLiteral("Hello") << 20ll << 4ll;
    // A download cut short, or a package without firmware, must be refused: nothing in them
    // can be written, and the device would be left erased.
    QTest::newRow("description past the end")
        << rawPackage(1000, "SGVsbG8=") << int(DfuPackage::Truncated) << QString() << 0ll << 0ll;
    QTest::newRow("16 bytes announcing a 100-byte description")
        << QByteArray::fromHex("f0104242eeffc0006400000051554a44") << int(DfuPackage::Truncated) << QString()
        << 0ll << 0ll;
    // With only two of the three padding bytes present, the reader refuses the package instead of
    // starting the body early.
    QTest::newRow("padding cut off") << rawPackage(5, "QUJD=\xEE\xEE") << int(DfuPackage::Truncated) << QString()
                                     << 0ll << 0ll;
    QTest::newRow("empty body") << SimPackage::build(Board, "only text", QByteArray())
                                << int(DfuPackage::EmptyBody) << QString() << 0ll << 0ll;
    // 64 KiB is the largest description accepted, so the body starts at 12 + 65536. One byte more
    // gives InfoTooLong even though the bytes are all present.
    QTest::newRow("description of 64 KiB")
        << rawPackage(64 * 1024, QByteArray(64 * 1024, 'A') + "body") << int(DfuPackage::Ok)
        << QString() << qint64(12 + 64 * 1024) << 4ll;
    QTest::newRow("description of 64 KiB + 1")
        << rawPackage(64 * 1024 + 1, QByteArray(64 * 1024 + 4, 'A') + "body") << int(DfuPackage::InfoTooLong)
        << QString() << 0ll << 0ll;
    // A length near 4 GiB must be refused for its size before the reader tries to read that much.
    QTest::newRow("largest description length")
        << rawPackage(0xFFFFFFFF, "QUJDRA==") << int(DfuPackage::InfoTooLong) << QString() << 0ll << 0ll;
}

// The reader leaves the source at the body, whatever the description looks like.
void TestDfuPackage::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(QString, description);
    QFETCH(qint64, bodyOffset);
    QFETCH(qint64, bodyLength);

    QBuffer source(&bytes);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const DfuPackage package = readDfuPackage(source);
    QCOMPARE(int(package.result), result);
    // Refused packages are checked only for their result code, and their other fields are left
    // unchecked.
    if (result != DfuPackage::Ok)
        return;
    QCOMPARE(package.header.magic, DFU_PACKAGE_MAGIC);
    QCOMPARE(package.header.board, Board);
    QCOMPARE(package.description, description);
    QCOMPARE(package.bodyOffset, bodyOffset);
    QCOMPARE(package.bodyLength, bodyLength);
    // The source position must equal the body offset, so a caller can read the body straight on
    // from here.
    QCOMPARE(source.pos(), bodyOffset);
}

// Any byte sequence gives a result with a body inside the source.
void TestDfuPackage::arbitraryBytes()
{
    // The fixed seed makes every run see the same 3000 sequences, so a failure can be reproduced.
    QRandomGenerator random(4711);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes(int(random.bounded(64)), 0);
        for (char &c : bytes)
            c = char(random.bounded(256));
        // Odd rounds with room for a header get the real magic and a description length below 80,
        // which reaches past the 63-byte maximum size.
        if (round % 2 && bytes.size() >= 12) {
            // Mostly valid headers with wild lengths, so the description path is exercised.
            qToLittleEndian<quint32>(DFU_PACKAGE_MAGIC, bytes.data());
            qToLittleEndian<quint32>(random.generate() % 80, bytes.data() + 8);
        }
        QBuffer source(&bytes);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const DfuPackage package = readDfuPackage(source);
        if (package.result != DfuPackage::Ok)
            continue;
        // Any accepted package, however odd its bytes, must put its body after the header and run
        // it exactly to the end of the source.
        QVERIFY(package.bodyOffset >= 12);
        QCOMPARE(package.bodyOffset + package.bodyLength, qint64(bytes.size()));
        QCOMPARE(source.pos(), package.bodyOffset);
    }
}

void TestDfuPackage::hugeBody_data()
{
    QTest::addColumn<qint64>("bodyLength");
    QTest::addColumn<quint32>("space");
    QTest::addColumn<qint64>("excess");
    QTest::newRow("fits exactly") << 1024ll << quint32(1024) << 0ll;
    QTest::newRow("one byte over") << 1025ll << quint32(1024) << 1ll;
    // The excess is bodyLength minus space: 0x100000004 − 1024 = 0xFFFFFC04. If the length were
    // cut to 32 bits, 4 bytes would fit.
    QTest::newRow("4 GiB + 4 on a 1 KiB device") << 0x100000004ll << quint32(1024) << 0xFFFFFC04ll;
    // 0x100000000 − 0xFFFFFFFF leaves one byte over even on the largest device.
    QTest::newRow("4 GiB on the largest device") << 0x100000000ll << quint32(0xFFFFFFFF) << 1ll;
}

// A body of 4 GiB or more must not wrap into something small enough to fit: the length of a
// sparse file of that size goes through the reader into the size check.
void TestDfuPackage::hugeBody()
{
    QFETCH(qint64, bodyLength);
    QFETCH(quint32, space);
    QFETCH(qint64, excess);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("huge.dfu")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // SimPackage::build writes 20 bytes of header and description, so the body length is the file
    // size minus 20.
    QCOMPARE(file.write(SimPackage::build(Board, "QUJD", QByteArray())), qint64(20));
    // Resizing makes a sparse file, so a 4 GiB body costs no disk space.
    QVERIFY(file.resize(20 + bodyLength));
    // The reader must start at the header, and the write left the position after it.
    QVERIFY(file.seek(0));
    const DfuPackage package = readDfuPackage(file);
    QCOMPARE(int(package.result), int(DfuPackage::Ok));
    QCOMPARE(package.bodyLength, bodyLength);
    QCOMPARE(dfuBodyExcess(package.bodyLength, space), excess);
}

QTEST_GUILESS_MAIN(TestDfuPackage)
#include "tst_dfupackage.moc"
