/*
 * Checks decodeStringDescriptor against a table of raw USB string-descriptor replies. Each row
 * gives the received bytes, whether decoding succeeds and the text expected. decodes() runs every
 * row through the same comparison.
 */
#include "usbstring.h"

#include <QtTest>

class TestUsbString : public QObject {
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
};

void TestUsbString::decodes_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    // The rows cover UTF-16LE text, Latin-1 byte strings, a wrong descriptor type, and lengths
    // that disagree with what was received.
    QTest::newRow("UTF-16LE") << QByteArray::fromHex("0a03410031004200320033") << true << "A1B2";
    QTest::newRow("accented UTF-16LE") << QByteArray::fromHex("06034100e900") << true << QStringLiteral("Aé");
    // A non-zero byte 3 marks a byte string, even when it is the high byte of a UTF-16 unit.
    QTest::newRow("first character beyond Latin-1")
        << QByteArray::fromHex("0603170430") << true << QString::fromLatin1("\x17\x04\x30");
    QTest::newRow("Latin-1 byte string") << QByteArray("\x08\x03SN0123", 8) << true << "SN0123";
    QTest::newRow("Latin-1 high bytes")
        << QByteArray("\x05\x03\xe9\xe8\xe0", 5) << true << QStringLiteral("éèà");
    QTest::newRow("wrong descriptor type") << QByteArray::fromHex("060541004200") << false << "";
    // These rows pin down the length rules: the shorter of bLength and the received size limits
    // the text, only whole two-byte units are decoded, and three bytes or fewer give empty text.
    QTest::newRow("bLength shorter than received") << QByteArray::fromHex("0603410042004300") << true << "AB";
    QTest::newRow("bLength beyond received") << QByteArray::fromHex("ff034100420043") << true << "AB";
    QTest::newRow("odd length drops the half unit") << QByteArray::fromHex("0503410042") << true << "A";
    QTest::newRow("three bytes or less") << QByteArray::fromHex("030341") << true << "";
    QTest::newRow("bLength zero") << QByteArray::fromHex("0003410042") << true << "";
    QTest::newRow("nothing received") << QByteArray() << true << "";
}

void TestUsbString::decodes()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, ok);
    QFETCH(QString, text);

    // ignoreMessage makes the row fail if the critical log line for a wrong type is missing or
    // worded differently.
    if (!ok)
        QTest::ignoreMessage(QtCriticalMsg, "getDescriptorString: invalid return type");
    // The output starts non-empty, so rows expecting "" prove that the output is overwritten, both
    // on failure and when there is nothing to decode.
    QString decoded(QStringLiteral("stale"));
    QCOMPARE(decodeStringDescriptor(received, decoded), ok);
    QCOMPARE(decoded, text);
}

QTEST_GUILESS_MAIN(TestUsbString)
#include "tst_usbstring.moc"
