/*
 * Drives hiddfu_usb_worker against a SimBootloader through a SimHidProxy, with a WorkerHarness
 * that runs the worker on a thread of its own and records what it emits, in order. Most tests
 * build a simulated device config, open the proxy on the simulated device name, wrap a generated
 * body in a SimPackage, and start a flash or a storage erase. Once finished() arrives, they
 * compare the harness's events with the simulator's transcript, written image and violations. The
 * rows cover the report path and the bulk path, the fallback from bulk to reports, device and file
 * failures, aborts, busy timeouts and an oversized body.
 */
#include "failingfile.h"
#include "hiddfu_usb_worker.h"
#include "noviolations.h"
#include "simbootloader.h"
#include "simhidproxy.h"
#include "simpackage.h"
#include "workerharness.h"

#include <QSettings>
#include <QtTest>

// Lets SimDeviceConfig serve as a QTest data column and a QFETCH type, which the config-driven
// rows below need.
Q_DECLARE_METATYPE(SimDeviceConfig)

namespace {
// Must match the worker's log line word for word: tests look for it in messages() to tell a
// bulk-to-report fallback apart from a failure.
const QString Fallback = QStringLiteral("Bulk interface not supported - fallback to the slower one");

// A device on the report path (no vendor interface) or the bulk path.
SimDeviceConfig device(bool bulk, int writePolls = 1)
{
    // Every other field keeps its default, so a row differs only in what it sets after this call.
    SimDeviceConfig c;
    c.vendorInterface = bulk;
    c.writePolls = writePolls;
    return c;
}

// Adds one for each entry that starts with prefix, because the bool converts to 0 or 1; an empty
// list gives 0.
int countPrefix(const QStringList &list, const QString &prefix)
{
    int n = 0;
    for (const QString &s : list)
        n += s.startsWith(prefix);
    return n;
}
} // namespace

// The USB worker against the simulated bootloader through the HIDProxy adapter, run in a
// thread of its own as the runner runs it.
class TestUsbWorker : public QObject {
    Q_OBJECT

private slots:
    void flash_data();
    void flash();
    void unitOrder_data();
    void unitOrder();
    void reportsWithoutVendorInterface_data();
    void reportsWithoutVendorInterface();
    void firstBulkTransferFails_data();
    void firstBulkTransferFails();
    void statusReadAsInputReport();
    void failures_data();
    void failures();
    void readError_data();
    void readError();
    void abort_data();
    void abort();
    void storageErase_data();
    void storageErase();
    void deviceStaysBusy_data();
    void deviceStaysBusy();
    void hugeBody();
};

void TestUsbWorker::flash_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("writePolls");
    for (bool bulk : {false, true}) {
        const char *path = bulk ? "bulk" : "report";
        // Both paths get a zero-length body and sizes on either side of 56 and 512, the report and
        // bulk unit sizes seen in the unitOrder transcripts; the 3000-byte rows run with
        // writePolls 0.
        for (int size : {0, 1, 56, 57, 248, 249, 512, 513})
            QTest::addRow("%s %d", path, size) << bulk << size << 1;
        QTest::addRow("%s 3000", path) << bulk << 3000 << 0;
    }
    // A bulk-only row of 100 KiB; flash waits up to 60 s for finished instead of the harness's 30
    // s default.
    QTest::addRow("bulk 100 KiB") << true << 100 * 1024 << 0;
}

void TestUsbWorker::flash()
{
    QFETCH(bool, bulk);
    QFETCH(int, size);
    QFETCH(int, writePolls);
    SimBootloader sim(device(bulk, writePolls));
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    // The package is built for the board the simulated device reports, so the board check passes.
    SimPackage package(sim.config().board, "firmware 1.2", SimPackage::body(size));
    QVERIFY(package.file());

    // The harness owns the worker and deletes it after its thread has stopped.
    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.flash(&proxy, package.file()));
    QVERIFY(harness.waitFinished(60000));

    QCOMPARE(harness.finishedCount(), 1);
    QVERIFY(harness.finishedStatus());
    // Success is a single outcome of code 0 with empty text; any failure or second ending would
    // add another entry.
    QCOMPARE(harness.outcomes(), QStringList{QStringLiteral("0:")});
    QCOMPARE(harness.messages(), (QStringList{QStringLiteral("Erasing..."), QStringLiteral("flashing")}));
    KX_VERIFY_NO_VIOLATIONS(sim.violations());
    // The erase covers exactly the body length, which is 0 for an empty body, and the written byte
    // count equals it.
    QCOMPARE(sim.eraseLength(), qint64(size));
    QCOMPARE(sim.writtenBytes(), size);
    QVERIFY(sim.image(size) == package.bodyBytes());

    // Erase polls (one busy, one clear), then 0 .. 100 without going back.
    const QList<int> progress = harness.progressValues();
    QCOMPARE(progress.mid(0, 3), (QList<int>{-1, -1, 0}));
    QCOMPARE(progress.last(), 100);
    // Never decreasing from the first 0 onward; the check on last() means even an empty body
    // reaches 100.
    for (int i = 3; i < progress.size(); ++i)
        QVERIFY(progress[i] >= progress[i - 1]);
}

void TestUsbWorker::unitOrder_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("transcript");
    // Report units are 56 bytes and always sent whole: an empty body still sends one data 56@0
    // after erase 0.
    QTest::newRow("report empty") << false << 0 << QStringList{"erase 0", "address 0", "data 56@0"};
    QTest::newRow("report 56") << false << 56 << QStringList{"erase 56", "address 0", "data 56@0"};
    // 57 bytes make two units. The unit at 56, holding a single real byte, goes first; then the
    // address goes back to 0 for the first unit.
    QTest::newRow("report 57") << false << 57
                               << QStringList{"erase 57", "address 56", "data 56@56", "address 0",
                                              "data 56@0"};
    // 120 = 56 + 56 + 8: the units at 56 and 112 stream behind one address command, then come
    // address 0 and the first unit.
    QTest::newRow("report 120") << false << 120 << QStringList{"erase 120",   "address 56", "data 56@56",
                                                               "data 56@112", "address 0",  "data 56@0"};
    QTest::newRow("bulk 512") << true << 512 << QStringList{"erase 512", "address 0", "bulk 512@0"};
    // Bulk units are 512 bytes and the last one is sent short: 1100 - 1024 = 76 gives bulk
    // 76@1024, unlike the report path's full 56.
    QTest::newRow("bulk 1100") << true << 1100 << QStringList{"erase 1100",   "address 512", "bulk 512@512",
                                                              "bulk 76@1024", "address 0",   "bulk 512@0"};
}

// The first unit is written last, after everything behind it, at offset 0.
void TestUsbWorker::unitOrder()
{
    QFETCH(bool, bulk);
    QFETCH(int, size);
    QFETCH(QStringList, transcript);
    SimBootloader sim(device(bulk));
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, QByteArray(), SimPackage::body(size, 7));

    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.flash(&proxy, package.file()));
    QVERIFY(harness.waitFinished());
    QVERIFY(harness.finishedStatus());
    // The whole transcript must match, so an extra address command or a reordered unit fails the
    // row.
    QCOMPARE(sim.transcript(), transcript);
    // Stale bytes of the previous unit behind a short last unit would be violations.
    KX_VERIFY_NO_VIOLATIONS(sim.violations());
    QVERIFY(sim.image(size) == package.bodyBytes());
}

void TestUsbWorker::reportsWithoutVendorInterface_data()
{
    // Three devices that must not get bulk transfers: one with a single interface, one whose
    // interface 1 has a non-vendor class, and one whose USB descriptors cannot be read.
    QTest::addColumn<SimDeviceConfig>("config");
    SimDeviceConfig c = device(false);
    QTest::newRow("one interface") << c;
    c = device(true);
    c.interface1Class = 0x08;
    QTest::newRow("interface 1 not vendor-specific") << c;
    c = device(true);
    c.usbDescriptorsReadable = false;
    QTest::newRow("descriptors unreadable") << c;
}

// Only a vendor-specific interface 1 gets bulk transfers; everything else is flashed with
// reports, without a fallback line.
void TestUsbWorker::reportsWithoutVendorInterface()
{
    QFETCH(SimDeviceConfig, config);
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(600));

    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.flash(&proxy, package.file()));
    QVERIFY(harness.waitFinished());
    QVERIFY(harness.finishedStatus());
    QCOMPARE(harness.messages(), (QStringList{"Erasing...", "flashing"}));
    // No transcript entry begins with "bulk ", so every unit went out as a report.
    QCOMPARE(countPrefix(sim.transcript(), "bulk "), 0);
    KX_VERIFY_NO_VIOLATIONS(sim.violations());
    QVERIFY(sim.image(600) == package.bodyBytes());
}

void TestUsbWorker::firstBulkTransferFails_data()
{
    // 1500 bytes make three bulk units, so the first transfer carries the unit at 512; 300 bytes
    // make only the first unit.
    QTest::addColumn<int>("size");
    QTest::newRow("streamed unit first") << 1500;
    QTest::newRow("single unit") << 300;
}

// A device that lists the vendor interface but refuses bulk data gets the whole flash again
// over reports, from a fresh erase.
void TestUsbWorker::firstBulkTransferFails()
{
    QFETCH(int, size);
    SimDeviceConfig config = device(true);
    // bulkFailAt 0 fails the very first bulk transfer; failures() uses later indexes, which must
    // not fall back.
    config.bulkFailAt = 0;
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(size, 3));

    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.flash(&proxy, package.file()));
    QVERIFY(harness.waitFinished());

    QCOMPARE(harness.finishedCount(), 1);
    QVERIFY(harness.finishedStatus());
    QCOMPARE(harness.outcomes(), QStringList{QStringLiteral("0:")});
    // Fallback sits between two erase-and-flash rounds: one bulk attempt, then the whole run again
    // over reports.
    QCOMPARE(harness.messages(), (QStringList{"Erasing...", "flashing", Fallback, "Erasing...", "flashing"}));
    QCOMPARE(countPrefix(sim.transcript(), "erase "), 2);
    // Two erases but no bulk entry: the refused bulk transfer leaves nothing in the transcript.
    QCOMPARE(countPrefix(sim.transcript(), "bulk "), 0);
    KX_VERIFY_NO_VIOLATIONS(sim.violations());
    QVERIFY(sim.image(size) == package.bodyBytes());
    // Progress starts over with the second erase.
    QCOMPARE(harness.progressValues().count(0), 2);
}

// A bootloader that answers its status only as an input report is flashed all the same.
void TestUsbWorker::statusReadAsInputReport()
{
    SimDeviceConfig config = device(false);
    config.shortFeature = true;
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(100));

    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.flash(&proxy, package.file()));
    QVERIFY(harness.waitFinished());
    QVERIFY(harness.finishedStatus());
    // With shortFeature set, the proxy is expected to end the run with QUIRK_INPUT_VS_FEATURE
    // among its quirks.
    QVERIFY(proxy.quirks() & HIDProxy::QUIRK_INPUT_VS_FEATURE);
    QVERIFY(sim.image(100) == package.bodyBytes());
}

void TestUsbWorker::failures_data()
{
    QTest::addColumn<SimDeviceConfig>("config");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    SimDeviceConfig c = device(false, 0);
    c.eraseStatus = 9;
    // A bad erase status gives code 1 with empty text.
    QTest::newRow("report: erase status") << c << 100 << 1 << QString();
    c = device(false, 0);
    c.failUnit = 0;
    c.failStatus = 5;
    // failUnit counts units in the order they are sent, and the number after "at" matches the
    // share of body bytes sent before that unit: unit 0 is sent first, after 0 bytes, so 0.
    QTest::newRow("report: first unit status")
        << c << 1000 << 4 << QStringLiteral("flashing at 0. internal error write to non-erased area");
    // With 1000 bytes in 56-byte units, unit 17 is the eighteenth sent, the unit at offset 0. It
    // follows 16 full units and the 48-byte tail: 944 of 1000, so 94.
    c.failUnit = 17;
    c.failStatus = 7;
    QTest::newRow("report: final unit status")
        << c << 1000 << 4 << QStringLiteral("flashing at 94. internal error crc error");
    c = device(false, 0);
    // The simulated device stops answering after that many units, which ends the run as code 2
    // "get status".
    c.vanishAfterUnits = 2;
    QTest::newRow("report: device vanishes") << c << 1000 << 2 << QStringLiteral("get status");

    c = device(true, 0);
    c.eraseStatus = 6;
    QTest::newRow("bulk: erase status") << c << 2000 << 1 << QString();
    c = device(true, 0);
    c.failUnit = 1;
    c.failStatus = 8;
    // 2000 bytes in 512-byte units: the second unit sent follows one full unit, and 512 of 2000 =
    // 25.6 is shown as 26.
    QTest::newRow("bulk: streamed unit status")
        << c << 2000 << 4 << QStringLiteral("flashing at 26. internal error overrun");
    // The fourth unit sent is the one at offset 0, after 512 + 512 + 464 = 1488 bytes, so 74.
    c.failUnit = 3;
    QTest::newRow("bulk: final unit status")
        << c << 2000 << 4 << QStringLiteral("flashing at 74. internal error overrun");
    c = device(true, 0);
    // bulkFailAt above 0 fails a transfer after bulk has already worked, which ends the flash with
    // code 2 instead of the fallback that bulkFailAt 0 gets.
    c.bulkFailAt = 1;
    QTest::newRow("bulk: later transfer fails") << c << 2000 << 2 << QStringLiteral("data bulk transfer");
    c.bulkFailAt = 3;
    QTest::newRow("bulk: final transfer fails") << c << 2000 << 2 << QStringLiteral("data bulk transfer");
    c = device(true, 0);
    c.vanishAfterUnits = 1;
    QTest::newRow("bulk: device vanishes") << c << 2000 << 2 << QStringLiteral("get status");
}

// Every failure ends the operation with exactly one event, then finished(false); nothing is
// written after it (no second erase behind the user's back).
void TestUsbWorker::failures()
{
    QFETCH(SimDeviceConfig, config);
    QFETCH(int, size);
    QFETCH(int, code);
    QFETCH(QString, text);
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(size));

    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.flash(&proxy, package.file()));
    QVERIFY(harness.waitFinished());
    QCOMPARE(harness.finishedCount(), 1);
    // On failure the joined outcomes are printed, to show what ended the run instead.
    QVERIFY2(harness.endsWith(code, text), qPrintable(harness.outcomes().join(QLatin1Char('|'))));
    QCOMPARE(countPrefix(sim.transcript(), "erase "), 1);
    QVERIFY(!harness.messages().contains(Fallback));
}

void TestUsbWorker::readError_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("goodReads");
    // goodReads 1 is paired with bodies of several units and goodReads 0 with one-unit bodies: 56
    // bytes for reports, 500 for bulk.
    QTest::newRow("report: streamed unit") << false << 1000 << 1;
    QTest::newRow("report: first unit") << false << 56 << 0;
    QTest::newRow("bulk: streamed unit") << true << 3000 << 1;
    QTest::newRow("bulk: first unit") << true << 500 << 0;
}

// A package that cannot be read any more ends the flash with the file's error string.
void TestUsbWorker::readError()
{
    QFETCH(bool, bulk);
    QFETCH(int, size);
    QFETCH(int, goodReads);
    SimBootloader sim(device(bulk, 0));
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(size));
    FailingFile file(package.file()->fileName(), goodReads);
    // Unbuffered stops QIODevice from reading ahead into its own buffer, so each of the worker's
    // reads reaches FailingFile.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // Starts at the package file's own position, so the worker reads the same bytes it would from
    // that file.
    QVERIFY(file.seek(package.file()->pos()));

    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.flash(&proxy, &file));
    QVERIFY(harness.waitFinished());
    QCOMPARE(harness.finishedCount(), 1);
    QVERIFY2(harness.endsWith(DFU_EVT_FILE_ERROR, QStringLiteral("medium gone")),
             qPrintable(harness.outcomes().join(QLatin1Char('|'))));
    // Exactly one erase, even when goodReads is 0: the read that fails comes after the erase, and
    // no second erase follows.
    QCOMPARE(countPrefix(sim.transcript(), "erase "), 1);
}

void TestUsbWorker::abort_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<bool>("duringErase");
    QTest::addColumn<QStringList>("outcomes");
    QTest::newRow("report, erase wait") << false << true << QStringList();
    QTest::newRow("report, streaming") << false << false << QStringList();
    // Report rows expect no outcome event at all, only finished(false); bulk rows expect code 2
    // "get status".
    QTest::newRow("bulk, erase wait") << true << true << QStringList{"2:get status"};
    QTest::newRow("bulk, streaming") << true << false << QStringList{"2:get status"};
}

// The report path ends an aborted flash silently; the bulk path reports the wait it left.
void TestUsbWorker::abort()
{
    QFETCH(bool, bulk);
    QFETCH(bool, duringErase);
    QFETCH(QStringList, outcomes);
    SimDeviceConfig config = device(bulk, 0);
    if (duringErase)
        config.erasePolls = 1000000;
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(bulk ? 20000 : 3000));

    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.flash(&proxy, package.file()));
    // -1 is the erase-poll progress and must match exactly; 10 accepts any value of 10 or more,
    // which only comes once units are streaming.
    QVERIFY(harness.waitProgress(duringErase ? -1 : 10));
    // waitProgress also returns on finished(), so this checks that the run is still going when the
    // abort is sent.
    QCOMPARE(harness.finishedCount(), 0);
    harness.abort();
    QVERIFY(harness.waitFinished());
    QCOMPARE(harness.finishedCount(), 1);
    QVERIFY(!harness.finishedStatus());
    QCOMPARE(harness.outcomes(), outcomes);
    // The first unit is sent last, so its absence shows that the aborted flash never wrote offset
    // 0.
    QVERIFY(!sim.transcript().contains(bulk ? "bulk 512@0" : "data 56@0"));
    KX_VERIFY_NO_VIOLATIONS(sim.violations());
}

void TestUsbWorker::storageErase_data()
{
    QTest::addColumn<quint8>("status");
    QTest::addColumn<bool>("abort");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("outcomes");
    // Storage erase reports success as code 0 "SPI flash erased" and a bad status as code 1 with
    // the status text.
    QTest::newRow("erased") << quint8(0) << false << true << QStringList{"0:SPI flash erased"};
    QTest::newRow("device fails") << quint8(9) << false << false
                                  << QStringList{"1:internal error unknown error"};
    QTest::newRow("aborted") << quint8(0) << true << false << QStringList();
}

void TestUsbWorker::storageErase()
{
    QFETCH(quint8, status);
    QFETCH(bool, abort);
    QFETCH(bool, ok);
    QFETCH(QStringList, outcomes);
    SimDeviceConfig config;
    config.storageEraseStatus = status;
    // One busy poll, or a million to hold the erase open for the abort.
    config.storageErasePolls = abort ? 1000000 : 1;
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));

    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.erase(&proxy));
    if (abort) {
        // -1 is the first erase poll, so the abort lands while the erase is still waiting.
        QVERIFY(harness.waitProgress(-1));
        harness.abort();
    }
    QVERIFY(harness.waitFinished());
    QCOMPARE(harness.finishedCount(), 1);
    QCOMPARE(harness.finishedStatus(), ok);
    QCOMPARE(harness.outcomes(), outcomes);
    QCOMPARE(harness.messages(), QStringList{"Erasing..."});
    // Storage erase sends one command and logs only Erasing..., whatever the outcome.
    QCOMPARE(sim.transcript(), QStringList{"storage-erase"});
    if (ok)
        QCOMPARE(harness.progressValues(), (QList<int>{-1, -1}));
}


void TestUsbWorker::deviceStaysBusy_data()
{
    // Rows come from StaysBusy: the operation, the settings key of the limit, and the expected
    // event text.
    StaysBusy::addRows();
}

// A device that never clears its busy flag ends the operation once the wait's limit (here
// set small through the settings) has passed, naming the step and the time.
void TestUsbWorker::deviceStaysBusy()
{
    QFETCH(QString, operation);
    QFETCH(QString, key);
    QFETCH(QString, text);
    const SimDeviceConfig config = StaysBusy::device(device(true), key);
    // restore removes the settings key when the function returns, including the early return of a
    // failed QVERIFY.
    const auto restore = StaysBusy::setLimit(key);
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(2000));

    WorkerHarness harness(new hiddfu_usb_worker);
    // Storage rows run a storage erase instead of a flash.
    QVERIFY(operation == QLatin1String("flash") ? harness.flash(&proxy, package.file()) : harness.erase(&proxy));
    QVERIFY(harness.waitFinished());
    QVERIFY2(harness.endsWith(DFU_EVT_COMM_ERROR, text), qPrintable(harness.outcomes().join(QLatin1Char('|'))));
    // A run that times out in either step never writes the first unit.
    QVERIFY(!sim.transcript().contains(QStringLiteral("bulk 512@0")));
}

// A body of 4 GiB or more does not fit a 32-bit erase length: refused before anything is
// sent, instead of erasing for the length's low 32 bits and writing on past the device.
void TestUsbWorker::hugeBody()
{
    SimBootloader sim(device(true));
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("huge.dfu")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // 12 + 2^32 + 600 bytes; after seek(12) there are 2^32 + 600 body bytes, whose low 32 bits
    // would be just 600.
    QVERIFY(file.resize(12 + 0x100000000ll + 600));
    QVERIFY(file.seek(12));

    WorkerHarness harness(new hiddfu_usb_worker);
    QVERIFY(harness.flash(&proxy, &file));
    QVERIFY(harness.waitFinished());
    QVERIFY2(harness.endsWith(DFU_EVT_FILE_ERROR, QStringLiteral("package body too large")),
             qPrintable(harness.outcomes().join(QLatin1Char('|'))));
    QCOMPARE(sim.transcript(), QStringList());
}

// QTEST_GUILESS_MAIN gives a QCoreApplication, whose event loop delivers the queued signals
// between the two threads.
QTEST_GUILESS_MAIN(TestUsbWorker)
#include "tst_usbworker.moc"
