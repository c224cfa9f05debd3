/*
 * Runs the RS485 flash worker in a WorkerHarness thread against an Rs485Device, which holds the
 * simulated bootloader, the line that carries its bytes and an opened UARTCommunicator. Each test
 * hands the communicator to the worker's thread, starts a flash or an erase, and waits for
 * finished. It then checks the harness's recorded events (outcomes, messages, progress), the
 * bootloader's transcript, image and unit counts, and that the communicator is back in the main
 * thread. Rows vary the image size, the device's polling, faults injected on the line, file read
 * errors and aborts at chosen points.
 */
#include "failingfile.h"
#include "hiddfu_uart_worker.h"
#include "noviolations.h"
#include "rs485device.h"
#include "simpackage.h"
#include "workerharness.h"

#include <QtTest>

// Lets SimDeviceConfig be a QTest data column, which failures_data needs to pass a whole config
// per row.
Q_DECLARE_METATYPE(SimDeviceConfig)

namespace {
// Default bootloader config with only writePolls changed; the default of 1 is what most tests use,
// and failure rows pass 0.
SimDeviceConfig device(int writePolls = 1)
{
    SimDeviceConfig c;
    c.writePolls = writePolls;
    return c;
}
} // namespace

// The RS485 worker against the simulated bootloader on a pseudo-terminal, through the real
// communicator, run in a thread of its own as the runner runs it.
class TestUartWorker : public QObject {
    Q_OBJECT

private slots:
    void flash_data();
    void flash();
    void unitOrder_data();
    void unitOrder();
    void failures_data();
    void failures();
    void readError();
    void abort_data();
    void abort();
    void eepromErase_data();
    void eepromErase();
    void queryDeviceInfo_data();
    void queryDeviceInfo();
    void lateStatusReply();
    void replyWindowAtHighSpeed();
    void deviceStaysBusy_data();
    void deviceStaysBusy();

private:
    // Hands the communicator to the worker's thread, as the runner does, and flashes.
    static bool flash(WorkerHarness &harness, Rs485Device &dev, QFile *file)
    {
        // moveToThread can only push an object away from the thread it lives in, so this runs in
        // the main thread before flashing; each test later checks the worker has handed the
        // communicator back.
        dev.comm.moveToThread(harness.thread());
        return harness.flash(&dev.comm, file);
    }
};

void TestUartWorker::flash_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("writePolls");
    QTest::addColumn<bool>("noise");
    // Sizes at and one past the 56, 248 and 512-byte unit edges, plus an empty image.
    for (int size : {0, 1, 56, 57, 248, 249, 512, 513})
        QTest::addRow("%d", size) << size << 1 << false;
    // A larger image of several units, with writePolls at 0.
    QTest::newRow("3000") << 3000 << 0 << false;
    QTest::newRow("1000 on a noisy line") << 1000 << 1 << true;
}

void TestUartWorker::flash()
{
    QFETCH(int, size);
    QFETCH(int, writePolls);
    QFETCH(bool, noise);
    Rs485Device dev(device(writePolls));
    QVERIFY(dev.opened);
    dev.line.setNoise(noise);
    SimPackage package(dev.sim.config().board, "rs485 firmware", SimPackage::body(size, 11));

    WorkerHarness harness(new hiddfu_uart_worker);
    QVERIFY(flash(harness, dev, package.file()));
    QVERIFY(harness.waitFinished(60000));

    QCOMPARE(harness.finishedCount(), 1);
    QVERIFY(harness.finishedStatus());
    QCOMPARE(harness.outcomes(), QStringList{QStringLiteral("0:")});
    // Exactly these two messages, in this order: any extra message fails the row.
    QCOMPARE(harness.messages(), (QStringList{QStringLiteral("Erasing..."), QStringLiteral("flashing")}));
    QCOMPARE(dev.comm.thread(), QThread::currentThread());
    KX_VERIFY_NO_VIOLATIONS(dev.violations());
    // The device stores exactly the image size, so no unit is padded past the end of the image.
    QCOMPARE(dev.sim.writtenBytes(), size);
    QVERIFY(dev.sim.image(size) == package.bodyBytes());

    // Success ends with progress 100, finished(true), then the done event.
    const QList<WorkerHarness::Event> &events = harness.events();
    QVERIFY(events.size() >= 3);
    // The last three events are taken from the end, so any number of earlier progress events is
    // allowed.
    QCOMPARE(events[events.size() - 3].kind, WorkerHarness::Event::Progress);
    QCOMPARE(events[events.size() - 3].value, 100);
    QCOMPARE(events[events.size() - 2].kind, WorkerHarness::Event::Finished);
    QCOMPARE(events.last().kind, WorkerHarness::Event::Error);
    QCOMPARE(events.last().value, int(DFU_EVT_DONE));
}

void TestUartWorker::unitOrder_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("transcript");
    // An empty image still sends one zero-length data unit at offset 0.
    QTest::newRow("empty") << 0 << QStringList{"erase", "address 0", "data 0@0"};
    QTest::newRow("248") << 248 << QStringList{"erase", "address 0", "data 248@0"};
    // 600 bytes in 248-byte units gives units at 248, 496 (600 - 496 = 104 bytes) and 0; the unit
    // at 0 is written last, after its own address command.
    QTest::newRow("600") << 600 << QStringList{"erase",        "address 248", "data 248@248",
                                               "data 104@496", "address 0",   "data 248@0"};
}

void TestUartWorker::unitOrder()
{
    QFETCH(int, size);
    QFETCH(QStringList, transcript);
    Rs485Device dev(device());
    QVERIFY(dev.opened);
    SimPackage package(dev.sim.config().board, QByteArray(), SimPackage::body(size, 5));

    WorkerHarness harness(new hiddfu_uart_worker);
    QVERIFY(flash(harness, dev, package.file()));
    QVERIFY(harness.waitFinished());
    QVERIFY(harness.finishedStatus());
    QCOMPARE(dev.sim.transcript(), transcript);
    KX_VERIFY_NO_VIOLATIONS(dev.violations());
}

void TestUartWorker::failures_data()
{
    QTest::addColumn<SimDeviceConfig>("config");
    QTest::addColumn<int>("replyAddress");
    QTest::addColumn<int>("replyPadding");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("units");

    // device(0) is the base of every row; each row resets c before changing one field.
    SimDeviceConfig c = device(0);
    c.eraseStatus = 9;
    QTest::newRow("erase status") << c << -1 << 0 << 1 << QString() << 0;
    c = device(0);
    // Unit 1 fails with device status 6: code 4 with a text built from progress and the device's
    // error, after two data units reached the device.
    c.failUnit = 1;
    c.failStatus = 6;
    QTest::newRow("unit status") << c << -1 << 0 << 4
                                 << QStringLiteral("flashing at 25. internal error read/write protected")
                                 << 2;
    c = device(0);
    // The device stops answering after one unit, so the status query fails with code 2.
    c.vanishAfterUnits = 1;
    QTest::newRow("device vanishes") << c << -1 << 0 << 2 << QStringLiteral("get status") << 1;
    c = device(0);
    // The device echoes address 7 instead of the one set, which the worker reports as failing both
    // the status query and the address command.
    c.echoAddress = 7;
    QTest::newRow("wrong address echoed")
        << c << -1 << 0 << 2 << QStringLiteral("get status / set address") << 0;
    // The line rewrites the status reply's source to bus address 9, so the worker never gets an
    // answer from its target.
    QTest::newRow("reply from another address")
        << device(0) << 9 << 0 << 2 << QStringLiteral("get status") << 0;
    // Padding makes the status reply 16 bytes; only a 15-byte reply is accepted, so it counts as
    // no answer.
    QTest::newRow("16-byte status reply") << device(0) << -1 << 1 << 2 << QStringLiteral("get status") << 0;
}

// Every failure ends with exactly one event, then finished(false), and the communicator is
// back in the main thread by the time the event arrives.
void TestUartWorker::failures()
{
    QFETCH(SimDeviceConfig, config);
    QFETCH(int, replyAddress);
    QFETCH(int, replyPadding);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, units);
    Rs485Device dev(config);
    QVERIFY(dev.opened);
    dev.line.setStatusReplyAddress(replyAddress);
    dev.line.setStatusReplyPadding(replyPadding);
    SimPackage package(dev.sim.config().board, "x", SimPackage::body(1000));

    WorkerHarness harness(new hiddfu_uart_worker);
    QThread *ownerAtEvent = nullptr;
    QVERIFY(flash(harness, dev, package.file()));
    // Records the communicator's thread at the first poll that sees an outcome, before finished is
    // counted, to show the hand-back happens before the event.
    QVERIFY(QTest::qWaitFor([&]() {
        if (!harness.outcomes().isEmpty() && !ownerAtEvent)
            ownerAtEvent = dev.comm.thread();
        return harness.finishedCount() > 0;
    }));
    QVERIFY(harness.waitFinished());
    QCOMPARE(harness.finishedCount(), 1);
    QVERIFY2(harness.endsWith(code, text), qPrintable(harness.outcomes().join(QLatin1Char('|'))));
    QCOMPARE(ownerAtEvent, QThread::currentThread());
    QCOMPARE(dev.comm.thread(), QThread::currentThread());
    QCOMPARE(dev.sim.dataUnits(), units);
}

// A package that cannot be read any more ends the flash with the file's error string.
void TestUartWorker::readError()
{
    Rs485Device dev(device(0));
    QVERIFY(dev.opened);
    SimPackage package(dev.sim.config().board, "x", SimPackage::body(1000));
    // A second handle on the package's file that fails its reads after one unit has gone to the
    // device; it reports "medium gone" as its error string.
    FailingFile file(package.file()->fileName(), 1);
    // Unbuffered keeps QIODevice from reading ahead, so each read the worker makes reaches
    // FailingFile.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // Starts reading where the package's own file already stands, as the worker would get it.
    QVERIFY(file.seek(package.file()->pos()));

    WorkerHarness harness(new hiddfu_uart_worker);
    QVERIFY(flash(harness, dev, &file));
    QVERIFY(harness.waitFinished());
    QVERIFY2(harness.endsWith(DFU_EVT_FILE_ERROR, QStringLiteral("medium gone")),
             qPrintable(harness.outcomes().join(QLatin1Char('|'))));
    QCOMPARE(dev.comm.thread(), QThread::currentThread());
    QCOMPARE(dev.sim.dataUnits(), 1);
}

void TestUartWorker::abort_data()
{
    QTest::addColumn<bool>("duringErase");
    QTest::newRow("erase wait") << true;
    QTest::newRow("streaming") << false;
}

// An abort during a wait is reported as the status query it cut short.
void TestUartWorker::abort()
{
    QFETCH(bool, duringErase);
    SimDeviceConfig config = device(0);
    // So many erase polls that the erase wait does not end before the abort.
    if (duringErase)
        config.erasePolls = 1000000;
    Rs485Device dev(config);
    QVERIFY(dev.opened);
    SimPackage package(dev.sim.config().board, "x", SimPackage::body(8000));

    WorkerHarness harness(new hiddfu_uart_worker);
    QVERIFY(flash(harness, dev, package.file()));
    // -1 is the progress value while polling the erase; 10 waits until streaming is at 10 percent.
    QVERIFY(harness.waitProgress(duringErase ? -1 : 10));
    QCOMPARE(harness.finishedCount(), 0);
    harness.abort();
    QVERIFY(harness.waitFinished());
    QVERIFY(harness.endsWith(DFU_EVT_COMM_ERROR, QStringLiteral("get status")));
    QCOMPARE(dev.comm.thread(), QThread::currentThread());
    // The unit at offset 0 goes last, so its missing address command shows the abort stopped the
    // flash before it was finished.
    QVERIFY(!dev.sim.transcript().contains("address 0"));
}

void TestUartWorker::eepromErase_data()
{
    QTest::addColumn<quint8>("status");
    QTest::addColumn<bool>("abort");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("outcomes");
    QTest::newRow("erased") << quint8(0) << false << true << QStringList{"0:"};
    QTest::newRow("device fails") << quint8(3) << false << false << QStringList{"1:"};
    QTest::newRow("aborted") << quint8(0) << true << false << QStringList{"2:get status"};
}

void TestUartWorker::eepromErase()
{
    QFETCH(quint8, status);
    QFETCH(bool, abort);
    QFETCH(bool, ok);
    QFETCH(QStringList, outcomes);
    SimDeviceConfig config;
    config.storageEraseStatus = status;
    // Aborted rows keep the erase busy far longer than the test waits.
    config.storageErasePolls = abort ? 1000000 : 1;
    Rs485Device dev(config);
    QVERIFY(dev.opened);

    WorkerHarness harness(new hiddfu_uart_worker);
    dev.comm.moveToThread(harness.thread());
    // An eeprom erase needs no package; only the communicator is handed over.
    QVERIFY(harness.erase(&dev.comm));
    if (abort) {
        QVERIFY(harness.waitProgress(-1));
        harness.abort();
    }
    QVERIFY(harness.waitFinished());
    QCOMPARE(harness.finishedCount(), 1);
    QCOMPARE(harness.finishedStatus(), ok);
    QCOMPARE(harness.outcomes(), outcomes);
    QCOMPARE(harness.messages(), QStringList{"Erasing eeprom..."});
    // An erase reports its polling rounds only: no percentage of anything written.
    for (int value : harness.progressValues())
        QCOMPARE(value, -1);
    // The erase sends one storage-erase command and no address or data.
    QCOMPARE(dev.sim.transcript(), QStringList{"storage-erase"});
    QCOMPARE(dev.comm.thread(), QThread::currentThread());
    KX_VERIFY_NO_VIOLATIONS(dev.violations());
}

void TestUartWorker::queryDeviceInfo_data()
{
    QTest::addColumn<int>("replyAddress");
    QTest::addColumn<int>("replyPadding");
    QTest::addColumn<bool>("ok");
    QTest::newRow("answer") << -1 << 0 << true;
    QTest::newRow("answer from another address") << 6 << 0 << false;
    QTest::newRow("16-byte answer") << -1 << 1 << false;
}

// The RS485 status query takes the space word as it is, and only a 15-byte answer from the
// target.
void TestUartWorker::queryDeviceInfo()
{
    QFETCH(int, replyAddress);
    QFETCH(int, replyPadding);
    QFETCH(bool, ok);
    SimDeviceConfig config;
    // An odd space value, so any masking or rounding of the space word would change it.
    config.reportedSpace = 0x08000001;
    config.board = 0x12345678;
    Rs485Device dev(config);
    QVERIFY(dev.opened);
    dev.line.setStatusReplyAddress(replyAddress);
    dev.line.setStatusReplyPadding(replyPadding);

    DfuDeviceInfo info;
    QCOMPARE(::queryDeviceInfo(&dev.comm, info), ok);
    if (ok) {
        QCOMPARE(info.space, 0x08000001u);
        QCOMPARE(info.board, 0x12345678u);
        QCOMPARE(info.flags, quint8(0));
    }
    // A null communicator makes the query fail.
    QVERIFY(!::queryDeviceInfo(static_cast<UARTCommunicator *>(nullptr), info));
}

// A reply that arrives after its query gave up answers nothing: the next query reads its own
// reply, not the leftover, and leaves nothing behind for the one after.
void TestUartWorker::lateStatusReply()
{
    Rs485Device dev(device());
    QVERIFY(dev.opened);
    DfuDeviceInfo info;
    // Held replies make this query time out; releasing them afterwards leaves the reply waiting in
    // the communicator.
    dev.line.holdStatusReplies(true);
    QVERIFY(!::queryDeviceInfo(&dev.comm, info));
    dev.line.holdStatusReplies(false);
    dev.line.releaseStatusReplies();
    QTRY_VERIFY(dev.comm.pending());

    // The device moves on after the late reply: it now reports another write address.
    QByteArray setAddress = QByteArray::fromHex("010138010000");
    // After this command the device reports write address 0x138, so a fresh reply differs from the
    // leftover one.
    QVERIFY(dev.comm.sendto(Rs485Device::BusAddress, setAddress));
    QVERIFY(::queryDeviceInfo(&dev.comm, info));
    QCOMPARE(info.address, 0x138u);
    // The query consumed the leftover as well as its own reply.
    QVERIFY(!dev.comm.pending());
}

// Above 4 Mbaud the reply window of 4000000 / baud ms rounds to nothing; it stays at least
// 1 ms (plus the communicator's grace), so the device can still answer.
void TestUartWorker::replyWindowAtHighSpeed()
{
    Rs485Device dev(device());
    QVERIFY(dev.opened);
    // 4000000 / 4500000 gives 0 ms in integer division; the window is held at 1 ms.
    dev.comm.setBaud(4500000);
    DfuDeviceInfo info;
    QVERIFY(::queryDeviceInfo(&dev.comm, info));
    QCOMPARE(info.board, dev.sim.config().board);
}

void TestUartWorker::deviceStaysBusy_data()
{
    // Supplies the operation, key and text columns shared with the other workers' tests.
    StaysBusy::addRows();
}

// A device that never clears its busy flag ends the operation once the wait's limit (here
// set small through the settings) has passed, naming the step and the time.
void TestUartWorker::deviceStaysBusy()
{
    QFETCH(QString, operation);
    QFETCH(QString, key);
    QFETCH(QString, text);
    const SimDeviceConfig config = StaysBusy::device(device(), key);
    // restore is held to the end of the test, and the lowered limit with it.
    const auto restore = StaysBusy::setLimit(key);
    Rs485Device dev(config);
    QVERIFY(dev.opened);
    SimPackage package(dev.sim.config().board, "x", SimPackage::body(2000));

    WorkerHarness harness(new hiddfu_uart_worker);
    dev.comm.moveToThread(harness.thread());
    QVERIFY(operation == QLatin1String("flash") ? harness.flash(&dev.comm, package.file())
                                                : harness.erase(&dev.comm));
    QVERIFY(harness.waitFinished());
    QVERIFY2(harness.endsWith(DFU_EVT_COMM_ERROR, text), qPrintable(harness.outcomes().join(QLatin1Char('|'))));
    // The final unit at offset 0 is never addressed, so the device never got a complete image.
    QVERIFY(!dev.sim.transcript().contains(QStringLiteral("address 0")));
    QCOMPARE(dev.comm.thread(), QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestUartWorker)
#include "tst_uartworker.moc"
