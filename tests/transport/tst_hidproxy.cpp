/*
 * Tests the transport-independent logic of HIDProxy through ScriptedProxy, which replaces only the
 * device primitives. writeReport records the output buffer, sendFeature records feature bytes, and
 * readReport copies the next scripted entry into the input buffer. The tests drive the public
 * send, request, processInput and waitInput paths, then check four things: the report ID byte and
 * padding written, the one-reply-at-a-time request queue with its reply timeout, input filtering
 * by report ID, and how read errors close the device and emit disconnected.
 */
#include "hidproxy.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

// A proxy whose device is a script: written reports are recorded, reads come from a list
// (Idle: nothing waiting; ReadError: the read fails).
// A report with its ID byte first.
QByteArray numbered(int id, const QByteArray &payload)
{
    // Example: numbered(1, "A") gives the two bytes 01 41.
    return QByteArray(1, char(id)) + payload;
}

// Non-null but empty: readReport copies nothing and returns 0, the same as a device with no input
// waiting.
const QByteArray Idle("");
// Default-constructed, hence null: readReport returns -1 for it, like a failed read.
const QByteArray ReadError;

// Lifts processInput and the QByteArray sendFeature overload into public scope so the tests can
// call them directly. The real device I/O is replaced by lists.
class ScriptedProxy : public HIDProxy {
public:
    using HIDProxy::processInput;
    using HIDProxy::sendFeature;

    // One entry per writeReport call, holding exactly the length bytes HIDProxy put in m_output.
    QList<QByteArray> written;
    QList<QByteArray> featuresSent;
    // Consumed front-first by readReport. A null entry is a read error, an empty entry means
    // nothing waiting, and an exhausted list also reads as nothing waiting.
    QList<QByteArray> reads;
    bool open = false;

    QStringList devices(int, int, const QString &) override { return {}; }
    QStringList devices(const QString &, const QString &) override { return {}; }
    // The name is fixed while open and does not depend on what setDevice was given.
    QString device() override { return open ? QStringLiteral("0001:0002:x") : QString(); }
    // Closes first, so reopening an open proxy emits an empty name before the new one. Polling
    // starts before deviceChanged announces the name.
    bool setDevice(const QString &name) override
    {
        close();
        if (name.isEmpty())
            return false;
        open = true;
        startPolling();
        emit deviceChanged(name);
        return true;
    }
    USBClass deviceClass() override { return {}; }
    int interfaceCount() override { return 0; }
    USBClass interfaceClass(int) override { return {}; }
    int endpointCount(int) override { return 0; }
    bool isOpen() override { return open; }
    bool isSupported() override { return true; }
    // resetTraffic runs even when nothing is open. The empty name is only announced on a real
    // open-to-closed change.
    void close() override
    {
        resetTraffic();
        if (!open)
            return;
        open = false;
        emit deviceChanged(QString());
    }
    int quirks() override { return 0; }
    void setQuirks(int) override {}
    bool getFeature(int, QByteArray &data, int) override
    {
        data.clear();
        return false;
    }
    bool bulkWrite(int, const QByteArray &, int) override { return false; }
    QByteArray bulkRead(int, int, int, bool *ok) override
    {
        if (ok)
            *ok = false;
        return {};
    }

    // Reads the next scripted input into the input buffer, as the device would.
    int readReport() override
    {
        if (!open)
            return -1;
        if (reads.isEmpty())
            return 0;
        const QByteArray next = reads.takeFirst();
        if (next.isNull())
            return -1;
        const int n = std::min(next.size(), reportSize() + 1);
        std::memcpy(m_input, next.constData(), size_t(n));
        return n;
    }

protected:
    bool writeReport(int length) override
    {
        if (!open)
            return false;
        written.append(QByteArray(m_output, length));
        return true;
    }
    bool sendFeature(const char *data, int length) override
    {
        if (!open)
            return false;
        featuresSent.append(QByteArray(data, length));
        return true;
    }
};

class TestHIDProxy : public QObject {
    Q_OBJECT
private slots:
    void sendReportIdAndSize_data();
    void sendReportIdAndSize();
    void reportSizeStaysWithinBuffer_data();
    void reportSizeStaysWithinBuffer();
    void sendFeatureLayout_data();
    void sendFeatureLayout();
    void requestQueueAndReplyTimeout();
    void queuedRequestKeepsReportId_data();
    void queuedRequestKeepsReportId();
    void inputFilteredByReportId();
    void pollingDeliversAndReadErrorDisconnects();
    void waitInputReturnsPayload_data();
    void waitInputReturnsPayload();
    void waitInputTimesOutAndStaysOpen();
    void waitInputReadErrorCloses();
    void delayRunsEventLoop();
};

// Rules traced by these rows for send. An ID of 0 or more puts its low byte first. -1 uses the
// property ID, or writes no ID byte when that is -1 too. -2 never writes an ID byte. The data is
// padded with zeros or cut to 63 bytes. Example: five bytes with ID 1 give 1 + 5 + 58 = 64 bytes.
void TestHIDProxy::sendReportIdAndSize_data()
{
    QTest::addColumn<int>("propertyId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("reportId");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray five("\x10\x11\x12\x13\x14", 5);
    QByteArray hundred;
    for (int i = 0; i < 100; ++i)
        hundred.append(char(i));

    QTest::newRow("id 1: 64 bytes, ID first")
        << -1 << five << 1 << QByteArray("\x01", 1) + five + QByteArray(58, '\0');
    QTest::newRow("-2: 63 bytes from the data's first byte")
        << 5 << five << -2 << five + QByteArray(58, '\0');
    QTest::newRow("-1 without property ID: no ID byte") << -1 << five << -1 << five + QByteArray(58, '\0');
    QTest::newRow("-1 takes the property ID")
        << 7 << five << -1 << QByteArray("\x07", 1) + five + QByteArray(58, '\0');
    QTest::newRow("100 bytes cut to 63") << -1 << hundred << -1 << hundred.left(63);
    QTest::newRow("100 bytes with ID cut to 63")
        << -1 << hundred << 2 << QByteArray("\x02", 1) + hundred.left(63);
    QTest::newRow("low byte of the ID")
        << -1 << five << 0x103 << QByteArray("\x03", 1) + five + QByteArray(58, '\0');
    // ID 0 is a report ID like any other: without its zero byte first, the device would take
    // the payload's first byte for the ID.
    const QByteArray zeroFirst = QByteArray(1, '\0') + five + QByteArray(58, '\0');
    QTest::newRow("id 0: zero byte first") << -1 << five << 0 << zeroFirst;
    QTest::newRow("0x100: low byte 0") << -1 << five << 0x100 << zeroFirst;
    QTest::newRow("-1 takes property ID 0") << 0 << five << -1 << zeroFirst;
    QTest::newRow("id 0 over the property ID") << 7 << five << 0 << zeroFirst;
}

void TestHIDProxy::sendReportIdAndSize()
{
    QFETCH(int, propertyId);
    QFETCH(QByteArray, data);
    QFETCH(int, reportId);
    QFETCH(QByteArray, expected);

    ScriptedProxy proxy;
    // The property ID is set before opening, so the first send already sees it.
    proxy.setReportID(propertyId);
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));
    QVERIFY(proxy.send(data, reportId));
    QCOMPARE(proxy.written.size(), 1);
    QCOMPARE(proxy.written.first().toHex(), expected.toHex());
}

// setReportSize clamps into 0..63. A send with an ID byte then writes the kept size plus one, even
// from 200 bytes of data. For example, -5 keeps 0 and the write is the ID byte alone.
void TestHIDProxy::reportSizeStaysWithinBuffer_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("kept");
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("63") << 63 << 63;
    QTest::newRow("64 clamps") << 64 << 63;
    QTest::newRow("1000 clamps") << 1000 << 63;
    QTest::newRow("negative clamps") << -5 << 0;
}

void TestHIDProxy::reportSizeStaysWithinBuffer()
{
    QFETCH(int, requested);
    QFETCH(int, kept);

    ScriptedProxy proxy;
    proxy.setReportSize(requested);
    QCOMPARE(proxy.reportSize(), kept);
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));
    QVERIFY(proxy.send(QByteArray(200, 'a'), 1));
    QCOMPARE(proxy.written.first().size(), kept + 1);
}

// Feature reports follow different rules from send. -1 without a property ID still writes ID 0,
// and -2 also takes the property ID. The data is never padded. Up to 63 data bytes are accepted,
// and anything longer is refused without touching the device.
void TestHIDProxy::sendFeatureLayout_data()
{
    QTest::addColumn<int>("propertyId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("reportId");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("explicit ID") << -1 << QByteArray("ab") << 4 << true << numbered(4, "ab");
    QTest::newRow("-1 without property: ID 0") << -1 << QByteArray("ab") << -1 << true << numbered(0, "ab");
    QTest::newRow("-2 acts like -1") << 6 << QByteArray("ab") << -2 << true << numbered(6, "ab");
    QTest::newRow("explicit ID 0 over the property")
        << 6 << QByteArray("ab") << 0 << true << numbered(0, "ab");
    QTest::newRow("63 bytes fit") << -1 << QByteArray(63, 'x') << 3 << true
                                  << QByteArray("\x03", 1) + QByteArray(63, 'x');
    QTest::newRow("64 bytes refused") << -1 << QByteArray(64, 'x') << 3 << false << QByteArray();
}

void TestHIDProxy::sendFeatureLayout()
{
    QFETCH(int, propertyId);
    QFETCH(QByteArray, data);
    QFETCH(int, reportId);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, expected);

    ScriptedProxy proxy;
    proxy.setReportID(propertyId);
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));
    QCOMPARE(proxy.sendFeature(data, reportId), accepted);
    if (!accepted) {
        QVERIFY(proxy.featuresSent.isEmpty());
        return;
    }
    QCOMPARE(proxy.featuresSent, QList<QByteArray>{expected});
}

// With a 60 ms reply timeout, only the first request is written. The others wait for a reply, and
// a missing reply closes the device.
void TestHIDProxy::requestQueueAndReplyTimeout()
{
    ScriptedProxy proxy;
    proxy.setReplyTimeout(60);
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));
    QSignalSpy replies(&proxy, &HIDProxy::processInRequest);
    QSignalSpy lost(&proxy, &HIDProxy::disconnected);
    QSignalSpy changed(&proxy, &HIDProxy::deviceChanged);

    proxy.request(QByteArray("A"), 1);
    proxy.request(QByteArray("B"), 1);
    proxy.request(QByteArray(), 1); // dropped while a reply is pending
    // -2 never reaches the device: the lost reply to B drops it, which is why written stays at 2.
    proxy.request(QByteArray("C"), -2);
    QCOMPARE(proxy.written.size(), 1);
    QCOMPARE(proxy.written.at(0).left(2), numbered(1, "A"));

    // The reply to A lets B leave, as the same full-size numbered report a direct send writes.
    proxy.reads = {QByteArray("\x05reply")};
    proxy.processInput(proxy.readReport());
    QCOMPARE(replies.size(), 1);
    QCOMPARE(proxy.written.size(), 2);
    QCOMPARE(proxy.written.at(1).size(), 64);
    QCOMPARE(proxy.written.at(1).left(2), numbered(1, "B"));

    proxy.processInput(0); // nothing read: C waits for B's reply
    QCOMPARE(proxy.written.size(), 2);

    // No reply to B: the device is declared lost, the queue is dropped.
    QVERIFY(lost.wait(2000));
    QCOMPARE(lost.size(), 1);
    QVERIFY(!proxy.isOpen());
    QCOMPARE(proxy.written.size(), 2);
    // close() and nack() both announce the empty name.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toString(), QString());
    QCOMPARE(changed.at(1).at(0).toString(), QString());
}

// Expected prefixes of the queued request B. -2 starts directly with the payload, and the other
// rows start with a zero ID byte.
void TestHIDProxy::queuedRequestKeepsReportId_data()
{
    QTest::addColumn<int>("propertyId");
    QTest::addColumn<int>("reportId");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("id 0") << -1 << 0 << numbered(0, "B");
    QTest::newRow("0x100: low byte 0") << -1 << 0x100 << numbered(0, "B");
    QTest::newRow("-1 takes property ID 0") << 0 << -1 << numbered(0, "B");
    QTest::newRow("-2: no ID byte") << 0 << -2 << QByteArray("B");
}

// A request that had to wait leaves with the ID byte a direct send would have written.
void TestHIDProxy::queuedRequestKeepsReportId()
{
    QFETCH(int, propertyId);
    QFETCH(int, reportId);
    QFETCH(QByteArray, expected);
    ScriptedProxy proxy;
    proxy.setReportID(propertyId);
    proxy.setReplyTimeout(5000);
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));
    proxy.request(QByteArray("A"), 1);
    proxy.request(QByteArray("B"), reportId);
    QCOMPARE(proxy.written.size(), 1);

    // The reply starts with byte 0, so it also passes the input filter in rows whose property ID
    // is 0.
    proxy.reads = {numbered(0, "reply")};
    proxy.processInput(proxy.readReport());
    QCOMPARE(proxy.written.size(), 2);
    QCOMPARE(proxy.written.at(1).left(expected.size()).toHex(), expected.toHex());
}

// Property ID 2 filters input and numbers the requests. Requests without an explicit ID take the
// property ID, hence "\x02second".
void TestHIDProxy::inputFilteredByReportId()
{
    ScriptedProxy proxy;
    proxy.setReportID(2);
    proxy.setReplyTimeout(5000);
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));
    QSignalSpy replies(&proxy, &HIDProxy::processInRequest);

    proxy.request(QByteArray("first"));
    proxy.request(QByteArray("second"));
    proxy.reads = {QByteArray("\x03other"), QByteArray("\x02mine")};

    // "\x03other" carries the wrong ID. It is neither delivered nor taken as the reply, so
    // "second" keeps waiting.
    proxy.processInput(proxy.readReport());
    QCOMPARE(replies.size(), 0);
    QCOMPARE(proxy.written.size(), 1); // the reply is still pending

    proxy.processInput(proxy.readReport());
    QCOMPARE(replies.size(), 1);
    // The delivered reply keeps its ID byte.
    QCOMPARE(replies.first().first().toByteArray(), QByteArray("\x02mine"));
    QCOMPARE(proxy.written.size(), 2);
    QCOMPARE(proxy.written.at(1).left(7), QByteArray("\x02second"));
}

// The reads are scripted before the open, so the 5 ms polling that setDevice starts consumes them.
// The idle entries around the data show that empty reads are skipped without a signal.
void TestHIDProxy::pollingDeliversAndReadErrorDisconnects()
{
    ScriptedProxy proxy;
    proxy.setPollInterval(5);
    QSignalSpy replies(&proxy, &HIDProxy::processInRequest);
    QSignalSpy lost(&proxy, &HIDProxy::disconnected);
    proxy.reads = {Idle, numbered(1, "data"), Idle};
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));

    QTRY_COMPARE(replies.size(), 1);
    QCOMPARE(replies.first().first().toByteArray(), numbered(1, "data"));
    // Once this entry is consumed, the next poll gets -1, which closes the proxy and emits
    // disconnected.
    proxy.reads = {ReadError};
    QVERIFY(lost.wait(2000));
    QVERIFY(!proxy.isOpen());
}

// With a property ID of 0 or more, waitInput strips the first byte as the ID. With -1 the whole
// report is payload. Every row leaves the 7 bytes of "payload".
void TestHIDProxy::waitInputReturnsPayload_data()
{
    QTest::addColumn<int>("propertyId");
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("ID 2 stripped") << 2 << QByteArray("\x02payload");
    QTest::newRow("ID 0 stripped") << 0 << numbered(0, "payload");
    QTest::newRow("no ID byte") << -1 << QByteArray("payload");
}

void TestHIDProxy::waitInputReturnsPayload()
{
    QFETCH(int, propertyId);
    QFETCH(QByteArray, report);
    ScriptedProxy proxy;
    proxy.setReportID(propertyId);
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));
    QSignalSpy replies(&proxy, &HIDProxy::processInRequest);
    // The two idle reads show that waitInput keeps reading past empty results until data arrives
    // or the timeout ends.
    proxy.reads = {Idle, Idle, report};

    const int length = proxy.waitInput(1000);
    QCOMPARE(length, 7);
    QCOMPARE(proxy.inputData(length), QByteArray("payload"));
    QCOMPARE(replies.size(), 0); // waitInput bypasses processInput
}

// Nothing is scripted, so each read returns 0 until the 100 ms run out. A timeout is -1 but keeps
// the device open. The 90 ms bound leaves room for timer granularity.
void TestHIDProxy::waitInputTimesOutAndStaysOpen()
{
    ScriptedProxy proxy;
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));
    QSignalSpy lost(&proxy, &HIDProxy::disconnected);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(proxy.waitInput(100), -1);
    QVERIFY(timer.elapsed() >= 90);
    QVERIFY(proxy.isOpen());
    QCOMPARE(lost.size(), 0);
}

// A failing read inside waitInput also gives -1, but this time it closes the device. That means
// exactly one disconnected and one empty deviceChanged, because the spies start after the open.
void TestHIDProxy::waitInputReadErrorCloses()
{
    ScriptedProxy proxy;
    QVERIFY(proxy.setDevice(QStringLiteral("0001:0002:x")));
    QSignalSpy lost(&proxy, &HIDProxy::disconnected);
    QSignalSpy changed(&proxy, &HIDProxy::deviceChanged);
    proxy.reads = {ReadError};

    QCOMPARE(proxy.waitInput(1000), -1);
    QVERIFY(!proxy.isOpen());
    QCOMPARE(lost.size(), 1);
    QCOMPARE(changed.size(), 1);
}

// The queued lambda can only run if delay processes pending events, even with a zero delay.
void TestHIDProxy::delayRunsEventLoop()
{
    bool ran = false;
    QMetaObject::invokeMethod(
        this, [&ran] { ran = true; }, Qt::QueuedConnection);
    delay(0);
    QVERIFY(ran);
}

QTEST_GUILESS_MAIN(TestHIDProxy)
#include "tst_hidproxy.moc"
