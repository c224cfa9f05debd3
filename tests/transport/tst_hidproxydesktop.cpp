/*
 * Tests HIDProxyDesktop against emulated USB devices registered once in initTestCase. The devices
 * are: two bootloader-like devices that share VID and PID and differ only by serial; one without a
 * serial; one with lower-case names; two whose serial descriptor is malformed in different ways;
 * and one with a non-ASCII product. Each test opens a device by its "vid:pid:serial" name. m_a and
 * m_b let a test inspect what the device recorded (output and feature reports, bulk URBs) and push
 * input into it. The bootloader behaviour answers feature, input and bulk IN requests from fixed
 * data and from the shared g_bulkIn queue. cleanupTestCase runs HIDProxyDesktop::cleanup before
 * Testbed::shutdown.
 */
#include "hidproxydesktop.h"
#include "testbed.h"

#include <QSignalSpy>
#include <QtTest>

#include <clocale>
#include <mutex>

namespace {

// All emulated devices share this vendor ID, which appears as "1d50" in device names.
const quint16 Vid = 0x1d50;

// Bytes a device returns on bulk IN, filled by the test, taken on umockdev's thread.
struct BulkInQueue {
    std::mutex mutex;
    QList<QByteArray> pending;

    void push(const QByteArray &data)
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.append(data);
    }
    // An empty queue gives nullopt. The bulkRead test below sees that as a device that does not
    // answer, and the transfer times out.
    std::optional<QByteArray> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (pending.isEmpty())
            return std::nullopt;
        return pending.takeFirst();
    }
};

// A1 and B2 both use bootloader(), so they draw from this one queue; only the open device's reads
// take from it.
BulkInQueue g_bulkIn;

// A report as read from a device with numbered reports: the ID byte, then the payload.
QByteArray numbered(int id, const QByteArray &payload)
{
    return QByteArray(1, char(id)) + payload;
}

// With bulk set, a vendor interface with 64-byte packets follows HID interface 0, making two
// interfaces. Without it the device has only the HID interface.
UsbDeviceDesc device(quint16 pid, const QString &manufacturer, const QString &product, const QString &serial,
                     bool bulk)
{
    UsbDeviceDesc desc;
    desc.vid = Vid;
    desc.pid = pid;
    desc.manufacturer = manufacturer;
    desc.product = product;
    desc.serial = serial;
    if (bulk)
        desc.extraInterfaces = {UsbInterfaceDesc::vendorBulk(64)};
    return desc;
}

// A bootloader-like device: feature report 3 is a 14-byte status, 4 a version text, 5 answers
// with no data; an input report read of ID 3 gives a different status.
UsbDeviceBehaviour bootloader()
{
    UsbDeviceBehaviour behaviour;
    behaviour.getFeature = [](quint8 id) -> std::optional<QByteArray> {
        if (id == 3)
            return QByteArray("\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3a\x3b\x3c\x3d", 14);
        if (id == 4)
            return QByteArray("v1.2.3");
        if (id == 5)
            return QByteArray();
        return std::nullopt;
    };
    // Only consulted under QUIRK_INPUT_VS_FEATURE. Its 14 bytes of 0xee make an input read easy to
    // tell apart from the feature status.
    behaviour.getInput = [](quint8 id) -> std::optional<QByteArray> {
        if (id == 3)
            return QByteArray(14, char(0xee));
        return std::nullopt;
    };
    // The endpoint and length are ignored. Whatever the test pushed comes back whole.
    behaviour.bulkIn = [](quint8, int) { return g_bulkIn.take(); };
    return behaviour;
}

// A device whose serial string descriptor comes back as the given raw bytes.
UsbDeviceBehaviour rawSerialDescriptor(const QByteArray &raw)
{
    UsbDeviceBehaviour behaviour;
    // Answers index 3 with the raw bytes for any language ID. Every other index gets nullopt.
    behaviour.stringDescriptor = [raw](quint8 index, quint16) -> std::optional<QByteArray> {
        if (index == 3)
            return raw;
        return std::nullopt;
    };
    return behaviour;
}

} // namespace

class TestHIDProxyDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void listsByPatterns_data();
    void listsByPatterns();
    void listsByIds();
    void setDevice_data();
    void setDevice();
    void closeWhenNeverOpenedEmitsNothing();
    void getFeature_data();
    void getFeature();
    void reportsBothWays();
    void pollingDeliversInput();
    void describesUsbDevice();
    void openUsbMatchesSerial();
    void serialStringDescriptors_data();
    void serialStringDescriptors();
    void bulkWrite_data();
    void bulkWrite();
    void bulkRead();

private:
    // The A1 and B2 devices, kept so tests can clear and read their records and push input
    // reports.
    EmulatedUsbDevice *m_a = nullptr;
    EmulatedUsbDevice *m_b = nullptr;
};

void TestHIDProxyDesktop::initTestCase()
{
    KX_REQUIRE_TESTBED();
    // As in a service started without LANG: the proxy must still read non-ASCII names.
    std::setlocale(LC_CTYPE, "C");
    Testbed *testbed = Testbed::instance();
    // Both share PID 0x6020 and names, and differ only by serial. Name matching and the
    // serial-based USB lookup depend on that pairing.
    m_a = testbed->addUsbDevice(device(0x6020, "Tavrin", "DFU Bootloader", "A1", true), bootloader());
    m_b = testbed->addUsbDevice(device(0x6020, "Tavrin", "DFU Bootloader", "B2", true), bootloader());
    QVERIFY(m_a && m_b);
    QVERIFY(testbed->addUsbDevice(device(0x6021, "Tavrin", "NoSerial", QString(), false)));
    QVERIFY(testbed->addUsbDevice(device(0x6022, "tavrin", "dfu bootloader", "D4", false)));
    // Some bootloaders send their serial as a plain byte string.
    QVERIFY(testbed->addUsbDevice(device(0x6023, "Tavrin", "Latin1", "SN0123", true),
                                  rawSerialDescriptor(QByteArray("\x08\x03SN0123", 8))));
    // The descriptor type byte is 5 instead of 3, so reading the string is rejected.
    QVERIFY(testbed->addUsbDevice(device(0x6024, "Tavrin", "WrongType", "F6", true),
                                  rawSerialDescriptor(QByteArray("\x06\x05"
                                                                 "F\0"
                                                                 "6\0",
                                                                 6))));
    QVERIFY(testbed->addUsbDevice(device(0x6025, "Tavrin", QStringLiteral("Загрузчик DFU"), "U8", false)));
}

void TestHIDProxyDesktop::cleanupTestCase()
{
    HIDProxyDesktop::cleanup();
    Testbed::shutdown();
}

// Patterns are regular expressions that must match the whole string and are case-sensitive, with
// empty matching everything. "DFU" alone does not match "DFU Bootloader". A device without a
// serial is named with "S/N" in the serial field. A pattern that fails to compile, such as "[",
// lists nothing.
void TestHIDProxyDesktop::listsByPatterns_data()
{
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("everything") << ""
                                << "" << QStringList{"1d50:6020:A1", "1d50:6020:B2",     "1d50:6021:S/N",
                                                     "1d50:6022:D4", "1d50:6023:SN0123", "1d50:6024:F6",
                                                     "1d50:6025:U8"};
    QTest::newRow("maker and product") << "Tavrin"
                                       << "DFU Bootloader" << QStringList{"1d50:6020:A1", "1d50:6020:B2"};
    QTest::newRow("whole string only") << "Tavrin"
                                       << "DFU" << QStringList{};
    QTest::newRow("patterns") << "Tav.*"
                              << "DFU.*" << QStringList{"1d50:6020:A1", "1d50:6020:B2"};
    QTest::newRow("case-sensitive") << "tavrin"
                                    << "dfu bootloader" << QStringList{"1d50:6022:D4"};
    QTest::newRow("no serial") << "Tavrin"
                               << "NoSerial" << QStringList{"1d50:6021:S/N"};
    QTest::newRow("non-ASCII product")
        << "Tavrin" << QStringLiteral("Загрузчик DFU") << QStringList{"1d50:6025:U8"};
    QTest::newRow("invalid pattern matches nothing") << "["
                                                     << "" << QStringList{};
}

void TestHIDProxyDesktop::listsByPatterns()
{
    QFETCH(QString, manufacturer);
    QFETCH(QString, product);
    QFETCH(QStringList, names);

    HIDProxyDesktop proxy;
    QStringList listed = proxy.devices(manufacturer, product);
    // Sorted because the enumeration order is not part of what is checked.
    listed.sort();
    QCOMPARE(listed, names);
}

void TestHIDProxyDesktop::listsByIds()
{
    HIDProxyDesktop proxy;
    QStringList listed = proxy.devices(Vid, 0x6020, QString());
    listed.sort();
    QCOMPARE(listed, (QStringList{"1d50:6020:A1", "1d50:6020:B2"}));
    QCOMPARE(proxy.devices(Vid, 0x6020, QStringLiteral("Other")), QStringList{});
    // A VID of -1 matches any vendor. The "Other" call shows that a non-empty third argument that
    // fits no device empties the list.
    QCOMPARE(proxy.devices(-1, 0x6021, QString()), QStringList{"1d50:6021:S/N"});
}

// A name needs hex VID, hex PID and a non-empty serial that exists. Upper-case hex opens the
// device, but device() reports lower case. The "S/N" placeholder cannot be opened.
void TestHIDProxyDesktop::setDevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("opened");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("empty serial part") << "1d50:6020:"
                                       << "";
    QTest::newRow("no serial part") << "1d50:6020"
                                    << "";
    QTest::newRow("not hex") << "1x50:6020:A1"
                             << "";
    QTest::newRow("unknown serial") << "1d50:6020:Z9"
                                    << "";
    QTest::newRow("S/N names no real serial") << "1d50:6021:S/N"
                                              << "";
    QTest::newRow("exact name") << "1d50:6020:B2"
                                << "1d50:6020:B2";
    QTest::newRow("upper-case hex") << "1D50:6020:A1"
                                    << "1d50:6020:A1";
    QTest::newRow("other device") << "1d50:6022:D4"
                                  << "1d50:6022:D4";
}

void TestHIDProxyDesktop::setDevice()
{
    QFETCH(QString, name);
    QFETCH(QString, opened);

    HIDProxyDesktop proxy;
    QVERIFY(proxy.setDevice(QStringLiteral("1d50:6020:A1")));
    // The spy starts after A1 is open, so it sees only what the second setDevice emits.
    QSignalSpy changed(&proxy, &HIDProxy::deviceChanged);

    // Whatever the name, the open device is closed first.
    QCOMPARE(proxy.setDevice(name), !opened.isEmpty());
    QCOMPARE(proxy.isOpen(), !opened.isEmpty());
    QCOMPARE(proxy.device(), opened);
    QVERIFY(changed.size() >= 1);
    QCOMPARE(changed.first().first().toString(), QString());
    if (!opened.isEmpty()) {
        QCOMPARE(changed.size(), 2);
        // On success the signal carries the name as given, even in upper case, while device()
        // above returns the lower-case form.
        QCOMPARE(changed.at(1).first().toString(), name);
    }
}

// On a proxy that never opened, close stays silent. Every query returns empty or zero, and
// getFeature fails and empties its output buffer.
void TestHIDProxyDesktop::closeWhenNeverOpenedEmitsNothing()
{
    HIDProxyDesktop proxy;
    QSignalSpy changed(&proxy, &HIDProxy::deviceChanged);
    proxy.close();
    QCOMPARE(changed.size(), 0);
    QCOMPARE(proxy.device(), QString());
    QByteArray data("x");
    QVERIFY(!proxy.getFeature(14, data, 3));
    QVERIFY(data.isEmpty());
    QVERIFY(!proxy.send(QByteArray("x"), 1));
    QCOMPARE(proxy.interfaceCount(), 0);
}

// Each row gives the arguments to getFeature(length, data, reportId). The quirk reads input report
// 3 instead of the feature. A short length truncates, and a longer one returns only the 6 bytes
// the device sent. Lengths from 0 to 63 are accepted, with 0 reading nothing, while -1 and 64 are
// refused. ID 4 has no input report, so it fails under the quirk.
void TestHIDProxyDesktop::getFeature_data()
{
    QTest::addColumn<int>("reportId");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("quirk");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("data");

    const QByteArray status("\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3a\x3b\x3c\x3d", 14);
    QTest::newRow("feature status") << 3 << 14 << false << true << status;
    QTest::newRow("input report under the quirk") << 3 << 14 << true << true << QByteArray(14, char(0xee));
    QTest::newRow("short buffer truncates") << 3 << 4 << false << true << status.left(4);
    QTest::newRow("text longer than asked") << 4 << 63 << false << true << QByteArray("v1.2.3");
    QTest::newRow("answer without data") << 5 << 14 << false << true << QByteArray();
    QTest::newRow("refused") << 9 << 14 << false << false << QByteArray();
    QTest::newRow("refused input report") << 4 << 14 << true << false << QByteArray();
    QTest::newRow("nothing asked") << 3 << 0 << false << true << QByteArray();
    QTest::newRow("negative length") << 3 << -1 << false << false << QByteArray();
    QTest::newRow("more than 63 bytes refused") << 3 << 64 << false << false << QByteArray();
}

void TestHIDProxyDesktop::getFeature()
{
    QFETCH(int, reportId);
    QFETCH(int, length);
    QFETCH(bool, quirk);
    QFETCH(bool, ok);
    QFETCH(QByteArray, data);

    HIDProxyDesktop proxy;
    QVERIFY(proxy.setDevice(QStringLiteral("1d50:6020:A1")));
    proxy.setQuirks(quirk ? HIDProxy::QUIRK_INPUT_VS_FEATURE : HIDProxy::QUIRK_NONE);
    // Starts non-empty so the checks show the output is replaced, and emptied on failure.
    QByteArray read("stale");
    QCOMPARE(proxy.getFeature(length, read, reportId), ok);
    QCOMPARE(read.toHex(), data.toHex());
}

void TestHIDProxyDesktop::reportsBothWays()
{
    HIDProxyDesktop proxy;
    QVERIFY(proxy.setDevice(QStringLiteral("1d50:6020:A1")));
    // Records from earlier tests on the same device would otherwise count here.
    m_a->clearRecords();

    // Five bytes with ID 1 become one 64-byte output report: 01, the data, then zero padding.
    QVERIFY(proxy.send("\x05\x00\x00\x00\x00", 5, 1));
    QCOMPARE(m_a->outputReports().size(), 1);
    const QByteArray report = m_a->outputReports().first();
    QCOMPARE(report.size(), 64);
    QCOMPARE(report.left(6), QByteArray("\x01\x05\x00\x00\x00\x00", 6));

    // A feature report is sent as the ID byte plus the data, with no padding: 3 bytes.
    QVERIFY(proxy.sendFeature(QByteArray("\x07\x08", 2), 6));
    QCOMPARE(m_a->featureReportsSet().last(), QByteArray("\x06\x07\x08", 3));

    // With property ID 2, waitInput strips the 02 byte, so "answer" gives length 6.
    proxy.setReportID(2);
    m_a->pushInputReport(numbered(2, "answer"));
    const int length = proxy.waitInput(2000);
    QCOMPARE(length, 6);
    QCOMPARE(proxy.inputData(length), QByteArray("answer"));

    // Nothing waiting: a timeout, and the device stays open.
    QCOMPARE(proxy.waitInput(50), -1);
    QVERIFY(proxy.isOpen());
}

void TestHIDProxyDesktop::pollingDeliversInput()
{
    HIDProxyDesktop proxy;
    // A 5 ms poll interval keeps the QTRY wait short. The lambda connects before any input is
    // pushed, so both reports are caught.
    proxy.setPollInterval(5);
    QVERIFY(proxy.setDevice(QStringLiteral("1d50:6020:B2")));
    // The signal carries a view of the input buffer: keep copies.
    QList<QByteArray> replies;
    connect(&proxy, &HIDProxy::processInRequest, this, [&replies](const QByteArray &data) {
        replies.append(QByteArray(data.constData(), data.size()));
    });
    m_b->pushInputReport(numbered(2, "one"));
    m_b->pushInputReport(numbered(2, "two"));
    QTRY_COMPARE(replies.size(), 2);
    QCOMPARE(replies.at(0), numbered(2, "one"));
    // Input arrives in push order and keeps its ID byte.
    QCOMPARE(replies.at(1), numbered(2, "two"));
}

void TestHIDProxyDesktop::describesUsbDevice()
{
    HIDProxyDesktop proxy;
    // Before any open, an interface query returns zeros rather than failing.
    QCOMPARE(proxy.interfaceClass(1), USBClass());
    QVERIFY(proxy.setDevice(QStringLiteral("1d50:6020:A1")));

    QCOMPARE(proxy.deviceClass(), USBClass());
    QCOMPARE(proxy.interfaceCount(), 2);
    // Interface 0 is the HID class 3. Interface 1 is the vendor class 0xff, with bulk IN and OUT
    // endpoints and hence 2, against one for HID.
    QCOMPARE(proxy.interfaceClass(0), (USBClass{3, 0, 0}));
    QCOMPARE(proxy.interfaceClass(1), (USBClass{0xff, 0, 0}));
    QCOMPARE(proxy.endpointCount(0), 1);
    QCOMPARE(proxy.endpointCount(1), 2);
    // Beyond the count, or negative: zeros.
    QCOMPARE(proxy.interfaceClass(5), USBClass());
    QCOMPARE(proxy.interfaceClass(-1), USBClass());
    QCOMPARE(proxy.endpointCount(2), 0);

    // Closing drops the interface description, so the count falls back to 0.
    proxy.close();
    QCOMPARE(proxy.interfaceCount(), 0);
}

void TestHIDProxyDesktop::openUsbMatchesSerial()
{
    // Two devices share VID and PID: the USB side must be the one whose serial matches.
    m_a->clearRecords();
    m_b->clearRecords();
    HIDProxyDesktop proxy;
    QVERIFY(proxy.setDevice(QStringLiteral("1d50:6020:B2")));
    QVERIFY(proxy.bulkWrite(1, QByteArray(100, 'b'), 1000));
    QCOMPARE(m_b->bulkOutUrbs().size(), 1);
    QCOMPARE(m_a->bulkOutUrbs().size(), 0);

    // setDevice closes B2 first. B's count stays at 1, showing the second write reached only A.
    QVERIFY(proxy.setDevice(QStringLiteral("1d50:6020:A1")));
    QVERIFY(proxy.bulkWrite(1, QByteArray(10, 'a'), 1000));
    QCOMPARE(m_a->bulkOutUrbs().size(), 1);
    QCOMPARE(m_b->bulkOutUrbs().size(), 1);
}

void TestHIDProxyDesktop::serialStringDescriptors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("interfaces");
    QTest::addColumn<bool>("invalidType");

    // The expected counts follow from the bulk flag: 2 with the vendor interface, 1 without. The
    // wrong descriptor type gives a critical message and no interfaces.
    QTest::newRow("UTF-16LE") << "1d50:6020:A1" << 2 << false;
    QTest::newRow("Latin-1 byte string") << "1d50:6023:SN0123" << 2 << false;
    QTest::newRow("wrong descriptor type") << "1d50:6024:F6" << 0 << true;
    QTest::newRow("no serial string") << "1d50:6022:D4" << 1 << false;
}

void TestHIDProxyDesktop::serialStringDescriptors()
{
    QFETCH(QString, name);
    QFETCH(int, interfaces);
    QFETCH(bool, invalidType);

    HIDProxyDesktop proxy;
    QVERIFY(proxy.setDevice(name));
    // Registered after setDevice succeeds, so the message is expected during the interfaceCount
    // call.
    if (invalidType)
        QTest::ignoreMessage(QtCriticalMsg, "getDescriptorString: invalid return type");
    QCOMPARE(proxy.interfaceCount(), interfaces);
}

void TestHIDProxyDesktop::bulkWrite_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("interface");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("urbs");

    // Endpoint packets are 64 bytes. A transfer that is a whole multiple of 64 (64, 128, 512) ends
    // with a zero-length packet, while 100 bytes end with a short one. Interface 0 has no bulk
    // endpoint, and 5 and -1 are out of range, so those write nothing and fail.
    QTest::newRow("128 bytes end with a zero-length packet") << 128 << 1 << true << QList<int>{128, 0};
    QTest::newRow("64 bytes end with a zero-length packet") << 64 << 1 << true << QList<int>{64, 0};
    QTest::newRow("100 bytes end with a short packet") << 100 << 1 << true << QList<int>{100};
    QTest::newRow("512 bytes") << 512 << 1 << true << QList<int>{512, 0};
    QTest::newRow("HID interface has no bulk endpoint") << 10 << 0 << false << QList<int>{};
    QTest::newRow("interface beyond the count") << 10 << 5 << false << QList<int>{};
    QTest::newRow("negative interface") << 10 << -1 << false << QList<int>{};
}

void TestHIDProxyDesktop::bulkWrite()
{
    QFETCH(int, size);
    QFETCH(int, interface);
    QFETCH(bool, ok);
    QFETCH(QList<int>, urbs);

    HIDProxyDesktop proxy;
    QVERIFY(proxy.setDevice(QStringLiteral("1d50:6020:A1")));
    m_a->clearRecords();
    QByteArray data(size, '\0');
    // Numbered bytes, wrapping after 255, so a reordered or shifted transfer would not compare
    // equal.
    for (int i = 0; i < size; ++i)
        data[i] = char(i);
    QCOMPARE(proxy.bulkWrite(interface, data, 1000), ok);

    const QList<QPair<quint8, QByteArray>> sent = m_a->bulkOutUrbs();
    QCOMPARE(sent.size(), urbs.size());
    for (int i = 0; i < sent.size(); ++i) {
        // Every URB goes to bulk OUT endpoint 0x02, and the first carries the whole buffer.
        QCOMPARE(int(sent.at(i).first), 0x02);
        QCOMPARE(sent.at(i).second.size(), urbs.at(i));
    }
    if (!sent.isEmpty())
        QCOMPARE(sent.first().second, data);
}

void TestHIDProxyDesktop::bulkRead()
{
    HIDProxyDesktop proxy;
    QVERIFY(proxy.setDevice(QStringLiteral("1d50:6020:A1")));
    bool ok = false;

    // Queued before the read, so the device's bulkIn callback returns it at once.
    g_bulkIn.push(QByteArray("status"));
    QCOMPARE(proxy.bulkRead(1, 64, 1000, &ok), QByteArray("status"));
    QVERIFY(ok);

    // The device does not answer: the transfer times out.
    QCOMPARE(proxy.bulkRead(1, 64, 30, &ok), QByteArray());
    QVERIFY(!ok);

    // Reset to true so the check below shows the failed read of interface 5 sets it to false.
    ok = true;
    QCOMPARE(proxy.bulkRead(5, 64, 30, &ok), QByteArray());
    QVERIFY(!ok);
    // A null ok pointer is accepted; only the empty result is returned.
    QCOMPARE(proxy.bulkRead(1, 64, 30, nullptr), QByteArray());
}

QTEST_GUILESS_MAIN(TestHIDProxyDesktop)
#include "tst_hidproxydesktop.moc"
