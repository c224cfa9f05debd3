/*
 * Tests the UART frame codec without any device. As the vectors show, a frame is marker 7e,
 * payload length, address, payload and one checksum byte, four bytes longer than its payload.
 * parseFrames takes its buffer by reference, returns the complete messages and leaves only a
 * trailing incomplete frame, so callers append new input to the same buffer between calls. Fixed
 * vectors cover building and parsing; seeded random streams check that parsing always ends and
 * gives the same messages however the input is split.
 */
#include "testbytes.h"
#include "uartframing.h"

#include <QRandomGenerator>
#include <QtTest>

using UARTFraming::buildFrame;
using UARTFraming::parseFrames;

Q_DECLARE_METATYPE(QList<UARTMessage>)

class TestUARTFraming : public QObject {
    Q_OBJECT
private slots:
    void buildsFrames_data();
    void buildsFrames();
    void refusesLongPayload();
    void parsesStream_data();
    void parsesStream();
    void frameSplitAcrossReads();
    void strayMarkerWaitsForAnnouncedLength();
    void roundTripOfEveryLength();
    void arbitraryBytesNeverHang();
    void chunkSplitsGiveTheSameFrames();
};

void TestUARTFraming::buildsFrames_data()
{
    QTest::addColumn<int>("addr");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    // The checksum is the low byte of the sum of all bytes before it: 7e + 01 + 05 + 03 = 87.
    QTest::newRow("one byte to 5") << 5 << bytes({0x03}) << bytes({0x7e, 0x01, 0x05, 0x03, 0x87});
    QTest::newRow("empty to broadcast") << 255 << QByteArray() << bytes({0x7e, 0x00, 0xff, 0x7d});
    // A marker inside the payload is sent as is, without escaping; 7e + 01 + 01 + 7e = fe.
    QTest::newRow("marker in payload") << 1 << bytes({0x7e}) << bytes({0x7e, 0x01, 0x01, 0x7e, 0xfe});
}

void TestUARTFraming::buildsFrames()
{
    QFETCH(int, addr);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    QCOMPARE(buildFrame(uint8_t(addr), payload).toHex(' '), frame.toHex(' '));
}

void TestUARTFraming::refusesLongPayload()
{
    // 255 payload bytes plus four bytes of framing give 259.
    QCOMPARE(buildFrame(1, QByteArray(255, 'x')).size(), 259);
    QVERIFY(buildFrame(1, QByteArray(256, 'x')).isEmpty());
}

void TestUARTFraming::parsesStream_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<UARTMessage>>("messages");
    QTest::addColumn<QByteArray>("left");

    const QByteArray good = bytes({0x7e, 0x01, 0x05, 0x03, 0x87});
    QTest::newRow("garbage before a marker") << bytes({0x00, 0x7e, 0x01, 0x05, 0x03, 0x87})
                                             << QList<UARTMessage>{{5, bytes({0x03})}} << QByteArray();
    // Only the last byte differs from a good frame: 88 instead of the sum 87.
    QTest::newRow("bad checksum dropped whole")
        << bytes({0x7e, 0x01, 0x05, 0x03, 0x88}) << QList<UARTMessage>{} << QByteArray();
    // Dropping only the marker of a bad frame would find the good frame inside its payload.
    QByteArray holder = buildFrame(1, good);
    // Flipping the low bit of the checksum spoils the outer frame, while the good frame in its
    // payload stays intact.
    holder[holder.size() - 1] = char(holder.at(holder.size() - 1) ^ 0x01);
    QTest::newRow("bad frame holding a good one dropped whole")
        << holder << QList<UARTMessage>{} << QByteArray();
    QTest::newRow("bad frame then good one") << bytes({0x7e, 0x01, 0x05, 0x03, 0x88}) + good
                                             << QList<UARTMessage>{{5, bytes({0x03})}} << QByteArray();
    QTest::newRow("two frames in one chunk")
        << good + bytes({0x7e, 0x00, 0xff, 0x7d})
        << QList<UARTMessage>{{5, bytes({0x03})}, {255, QByteArray()}} << QByteArray();
    QTest::newRow("marker inside a payload is data")
        << bytes({0x7e, 0x01, 0x01, 0x7e, 0xfe}) << QList<UARTMessage>{{1, bytes({0x7e})}} << QByteArray();
    QTest::newRow("only garbage") << bytes({0x01, 0x02, 0x03}) << QList<UARTMessage>{} << QByteArray();
    // The announced length 5 needs nine bytes, so these four are kept unchanged for the next call.
    QTest::newRow("incomplete frame kept")
        << bytes({0x7e, 0x05, 0x01, 0xaa}) << QList<UARTMessage>{} << bytes({0x7e, 0x05, 0x01, 0xaa});
    // Garbage before the marker is dropped even when the frame after it is incomplete.
    QTest::newRow("garbage then incomplete frame")
        << bytes({0x11, 0x22, 0x7e, 0x05}) << QList<UARTMessage>{} << bytes({0x7e, 0x05});
}

void TestUARTFraming::parsesStream()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<UARTMessage>, messages);
    QFETCH(QByteArray, left);

    QByteArray buffer = input;
    const QList<UARTMessage> parsed = parseFrames(buffer);
    QCOMPARE(parsed.size(), messages.size());
    for (int i = 0; i < parsed.size(); ++i) {
        QCOMPARE(parsed.at(i).addr, messages.at(i).addr);
        QCOMPARE(parsed.at(i).data.toHex(), messages.at(i).data.toHex());
    }
    // The remainder is what the next call would start from.
    QCOMPARE(buffer.toHex(' '), left.toHex(' '));
}

void TestUARTFraming::frameSplitAcrossReads()
{
    const QByteArray frame = buildFrame(1, bytes({0xaa, 0xbb, 0xcc, 0xdd, 0xee}));
    QByteArray buffer = frame.left(4);
    // Only the header and the first payload byte are present, so nothing is complete yet.
    QVERIFY(parseFrames(buffer).isEmpty());
    buffer += frame.mid(4, 3);
    QVERIFY(parseFrames(buffer).isEmpty());
    // The last two bytes, ee and the checksum, complete the frame.
    buffer += frame.mid(7);
    const QList<UARTMessage> parsed = parseFrames(buffer);
    QCOMPARE(parsed.size(), 1);
    QCOMPARE(parsed.first().data, bytes({0xaa, 0xbb, 0xcc, 0xdd, 0xee}));
    QVERIFY(buffer.isEmpty());
}

void TestUARTFraming::strayMarkerWaitsForAnnouncedLength()
{
    // A stray 7E FF announces a 259-byte frame: a good frame behind it is recognised only
    // once 259 bytes have gathered and the bogus frame has been dropped.
    const QByteArray good = buildFrame(9, bytes({0x42}));
    QByteArray buffer = bytes({0x7e, 0xff}) + good;
    QVERIFY(parseFrames(buffer).isEmpty());
    // Nothing is consumed while fewer than 259 bytes stand from the stray marker on.
    QCOMPARE(buffer.size(), 2 + good.size());

    // Zero padding brings the buffer to exactly 259 bytes.
    buffer += QByteArray(259 - buffer.size(), '\0');
    QVERIFY(parseFrames(buffer).isEmpty()); // the bogus frame's checksum fails
    QVERIFY(buffer.isEmpty());

    // On its own the same good frame parses, so it was lost only because it lay inside the bogus
    // frame.
    buffer = good;
    QCOMPARE(parseFrames(buffer).size(), 1);
}

void TestUARTFraming::roundTripOfEveryLength()
{
    QByteArray stream;
    // Payloads made only of markers, with the address equal to the length, exercise the parser at
    // every length from 0 to 255.
    for (int n = 0; n <= 255; ++n)
        stream += buildFrame(uint8_t(n), QByteArray(n, char(0x7e)));
    const QList<UARTMessage> parsed = parseFrames(stream);
    QCOMPARE(parsed.size(), 256);
    for (int n = 0; n <= 255; ++n) {
        QCOMPARE(int(parsed.at(n).addr), n);
        QCOMPARE(parsed.at(n).data, QByteArray(n, char(0x7e)));
    }
}

void TestUARTFraming::arbitraryBytesNeverHang()
{
    // Whatever arrives, each call ends, and what stays is at most one incomplete frame that
    // starts at a marker.
    QRandomGenerator random(20240501);
    for (int round = 0; round < 2000; ++round) {
        QByteArray buffer;
        const int size = int(random.bounded(600));
        for (int i = 0; i < size; ++i)
            buffer.append(random.bounded(4) == 0 ? char(0x7e) : char(random.bounded(256)));
        parseFrames(buffer);
        if (!buffer.isEmpty()) {
            QCOMPARE(buffer.at(0), char(0x7e));
            // Either the header is not complete yet or fewer bytes are present than the announced
            // length plus four.
            QVERIFY(buffer.size() < 4 || buffer.size() < uint8_t(buffer.at(1)) + 4);
        }
    }
}

void TestUARTFraming::chunkSplitsGiveTheSameFrames()
{
    // A stream of good frames, frames with a bad checksum, stray markers with long announced
    // lengths and noise, parsed in one call and in random pieces, must give the same messages and
    // leave the same bytes.
    QRandomGenerator random(77);
    for (int round = 0; round < 200; ++round) {
        QByteArray stream;
        while (stream.size() < 4000) {
            QByteArray payload(int(random.bounded(12)), '\0');
            for (char &c : payload)
                c = random.bounded(3) == 0 ? char(0x7e) : char(random.bounded(256));
            QByteArray frame = buildFrame(uint8_t(random.bounded(256)), payload);
            // Cases 0 to 2 spoil the frame with a flipped checksum bit, a stray marker with a
            // random length, or one noise byte; cases 3 and 4 keep the good frame.
            switch (random.bounded(5)) {
            case 0:
                frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x01);
                break;
            case 1:
                frame = bytes({0x7e, uint8_t(random.bounded(256))});
                break;
            case 2:
                frame = QByteArray(1, char(random.bounded(256)));
                break;
            }
            stream += frame;
        }

        QByteArray whole = stream;
        // Parsing the whole stream in one call gives the reference messages and remainder.
        const QList<UARTMessage> expected = parseFrames(whole);

        QByteArray buffer;
        QList<UARTMessage> pieces;
        for (int at = 0; at < stream.size();) {
            // Pieces are 1 to 299 bytes long; the last may reach past the end, where mid returns
            // only what is left.
            const int length = int(random.bounded(1, 300));
            buffer += stream.mid(at, length);
            at += length;
            pieces += parseFrames(buffer);
        }
        QCOMPARE(pieces.size(), expected.size());
        // The message lists must match in order, not just in count.
        QVERIFY(pieces == expected);
        // Both ways must leave the same incomplete tail.
        QCOMPARE(buffer.toHex(), whole.toHex());
    }
}

QTEST_GUILESS_MAIN(TestUARTFraming)
#include "tst_uartframing.moc"
