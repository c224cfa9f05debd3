/*
 * Checks the DFU status texts, the decoding of the 14-byte device info record, and queryDeviceInfo
 * over a simulated HID proxy. The record tests call decodeDeviceInfo directly on a byte array. The
 * USB tests build a SimBootloader from a SimDeviceConfig, wrap it in a SimHidProxy and open it
 * with setDevice before querying. They then check the decoded fields, the quirks the proxy ends
 * with and how many feature reads it made.
 */
#include "dfuprotocol.h"
#include "simbootloader.h"
#include "simhidproxy.h"

#include <QtTest>

class TestDfuProtocol : public QObject {
    Q_OBJECT

private slots:
    void statusText_data();
    void statusText();
    void decodeRecord();
    void usbSpace_data();
    void usbSpace();
    void usbInputReportRetry();
    void usbFailureWithQuirkSet();
    void usbClosedProxy();
};

void TestDfuProtocol::statusText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const char *texts[] = {"no error",
                           "flash operation",
                           "busy",
                           "invalid address",
                           "alignment error",
                           "write to non-erased area",
                           "read/write protected",
                           "crc error",
                           "overrun"};
    for (int code = 0; code < 9; ++code)
        QTest::addRow("%d", code) << code << QString::fromLatin1(texts[code]);
    // Codes past the table, 9 and the byte maximum 255, fall back to the generic text.
    QTest::newRow("9") << 9 << QStringLiteral("unknown error");
    QTest::newRow("255") << 255 << QStringLiteral("unknown error");
}

void TestDfuProtocol::statusText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(::statusText(quint8(code)), text);
}

void TestDfuProtocol::decodeRecord()
{
    // Little-endian record: flags 0x13, status 5, then the address, space and board words, 14
    // bytes in all.
    const QByteArray wire = QByteArray::fromHex("1305"
                                                "78563412"
                                                "00000108"
                                                "efbeadde");
    DfuDeviceInfo info;
    QVERIFY(decodeDeviceInfo(wire.constData(), wire.size(), false, info));
    QCOMPARE(info.flags, quint8(0x13));
    QCOMPARE(info.status, quint8(5));
    QCOMPARE(info.address, 0x12345678u);
    QCOMPARE(info.space, 0x08010000u);
    QCOMPARE(info.board, 0xDEADBEEFu);
    // With the USB flag set, space 0x08010000 lies above the flash base 0x08000000 and becomes the
    // offset 0x00010000.
    QVERIFY(decodeDeviceInfo(wire.constData(), wire.size(), true, info));
    QCOMPARE(info.space, 0x00010000u);
    // One byte short of the record, so decoding fails.
    QVERIFY(!decodeDeviceInfo(wire.constData(), 13, false, info));
}

void TestDfuProtocol::usbSpace_data()
{
    QTest::addColumn<quint32>("reported");
    QTest::addColumn<quint32>("space");
    // The base itself is not above the base, so it is kept as reported; one above it becomes
    // offset 1.
    QTest::newRow("base itself") << 0x08000000u << 0x08000000u;
    QTest::newRow("base + 1") << 0x08000001u << 1u;
    QTest::newRow("64 KiB") << 65536u << 65536u;
    // 0xFFFFFFFF minus 0x08000000 gives 0xF7FFFFFF.
    QTest::newRow("largest") << 0xFFFFFFFFu << 0xF7FFFFFFu;
}

// Over USB a space word above the flash base is taken as an offset from it.
void TestDfuProtocol::usbSpace()
{
    QFETCH(quint32, reported);
    QFETCH(quint32, space);
    SimDeviceConfig config;
    config.reportedSpace = reported;
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    DfuDeviceInfo info;
    QVERIFY(queryDeviceInfo(&proxy, info));
    QCOMPARE(info.space, space);
    QCOMPARE(info.board, config.board);
}

// A 13-byte feature report is retried once as an input report, and the proxy keeps reading
// that way.
void TestDfuProtocol::usbInputReportRetry()
{
    SimDeviceConfig config;
    config.shortFeature = true;
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    DfuDeviceInfo info;
    QVERIFY(queryDeviceInfo(&proxy, info));
    QCOMPARE(proxy.quirks(), int(HIDProxy::QUIRK_INPUT_VS_FEATURE));
    // The first query counts two reads: the short feature read and its retry as an input report.
    QCOMPARE(proxy.featureReads(), 2);
    QVERIFY(queryDeviceInfo(&proxy, info));
    // With the quirk kept on the proxy, the next query takes a single read.
    QCOMPARE(proxy.featureReads(), 3);
}

void TestDfuProtocol::usbFailureWithQuirkSet()
{
    SimDeviceConfig config;
    config.vanishAfterUnits = 0;
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    proxy.setQuirks(HIDProxy::QUIRK_INPUT_VS_FEATURE);
    // A data unit makes the device vanish.
    QVERIFY(proxy.send(QByteArray(63, 0), 2));
    DfuDeviceInfo info;
    // With the quirk already set, the failed read is not retried, so one read in all.
    QVERIFY(!queryDeviceInfo(&proxy, info));
    QCOMPARE(proxy.featureReads(), 1);
}

void TestDfuProtocol::usbClosedProxy()
{
    SimBootloader sim;
    SimHidProxy proxy(&sim);
    DfuDeviceInfo info;
    // A proxy never opened with setDevice fails without reading, as does a null proxy.
    QVERIFY(!queryDeviceInfo(&proxy, info));
    QVERIFY(!queryDeviceInfo(static_cast<HIDProxy *>(nullptr), info));
    QCOMPARE(proxy.featureReads(), 0);
}

QTEST_GUILESS_MAIN(TestDfuProtocol)
#include "tst_dfuprotocol.moc"
