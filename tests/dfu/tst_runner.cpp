#include "hiddfu_runner.h"
#include "hiddfu_worker.h"
#include "noviolations.h"
#include "runneroutcomes.h"
#include "serialsettings.h"
#include "simbootloader.h"
#include "simhidproxy.h"
#include "simpackage.h"
#include "simrs485line.h"
#include "uartcommunicator.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSettings>
#include <QtTest>

namespace {
// A device whose status read number `stallAt` (1-based) takes 1.5 s to answer: longer than
// any pause, so an abort arrives while the worker is inside the call.
class StallingProxy : public SimHidProxy {
public:
    StallingProxy(SimBootloader *device, int stallAt) : SimHidProxy(device), m_stallAt(stallAt) {}

    bool getFeature(int length, QByteArray &data, int reportId = -1) override
    {
        if (++m_reads != m_stallAt)
            return SimHidProxy::getFeature(length, data, reportId);
        stalling = true;
        QSemaphore never;
        never.tryAcquire(1, 1500);
        const bool ok = SimHidProxy::getFeature(length, data, reportId);
        stallEnded = true;
        return ok;
    }

    std::atomic<bool> stalling{false};
    std::atomic<bool> stallEnded{false};

private:
    int m_stallAt;
    int m_reads = 0;
};

SimDeviceConfig reportDevice()
{
    SimDeviceConfig c;
    c.vendorInterface = false;
    c.writePolls = 0;
    return c;
}
} // namespace

class TestRunner : public QObject {
    Q_OBJECT

private slots:
    void flashThroughRunner();
    void busy();
    void unsupported_data();
    void unsupported();
    void abortIdle();
    void abortDuringEraseWait();
    void destroyWhileBusy();
    void abortDuringDeviceCall_data();
    void abortDuringDeviceCall();
    void communicatorThread();
    void communicatorThatCannotMove();
};

// Events reach the caller's thread in the worker's order, and the runner is idle after.
void TestRunner::flashThroughRunner()
{
    SimBootloader sim(reportDevice());
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(300));
    hiddfu_runner runner(hiddfu_runner::MEDIUM_USB);
    QSignalSpy errors(&runner, &hiddfu_runner::error);
    QSignalSpy progress(&runner, &hiddfu_runner::progress);

    runner.start(QStringLiteral("flash"), &proxy, package.file());
    QVERIFY(runner.isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!runner.isBusy(), 20000);
    QCOMPARE(outcomes(errors), QStringList{"0:"});
    QCOMPARE(errors.first().at(1).value<QVariant>().toString(), QStringLiteral("Erasing..."));
    QCOMPARE(progress.first().first().toInt(), -1);
    QCOMPARE(progress.last().first().toInt(), 100);
    QVERIFY(sim.image(300) == package.bodyBytes());
}

// A second start while the first runs is refused and leaves the first running.
void TestRunner::busy()
{
    SimBootloader sim(reportDevice());
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(300));
    hiddfu_runner runner(hiddfu_runner::MEDIUM_USB);
    QSignalSpy errors(&runner, &hiddfu_runner::error);

    runner.start(QStringLiteral("flash"), &proxy, package.file());
    runner.start(QStringLiteral("flash"), &proxy, package.file());
    runner.start(QStringLiteral("eerase"), &proxy, nullptr);
    QCOMPARE(outcomes(errors), (QStringList{"2:Busy", "2:Busy"}));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.isBusy(), 20000);
    QCOMPARE(outcomes(errors), (QStringList{"2:Busy", "2:Busy", "0:"}));
    QCOMPARE(sim.transcript().count(QStringLiteral("erase 300")), 1);
    QVERIFY(sim.image(300) == package.bodyBytes());

    // Idle again: the next operation runs.
    runner.start(QStringLiteral("eerase"), &proxy, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!runner.isBusy(), 20000);
    QCOMPARE(outcomes(errors).last(), QStringLiteral("0:SPI flash erased"));
}

void TestRunner::unsupported_data()
{
    QTest::addColumn<QString>("op");
    QTest::newRow("Flash") << QStringLiteral("Flash");
    QTest::newRow("erase") << QStringLiteral("erase");
    QTest::newRow("empty") << QString();
}

void TestRunner::unsupported()
{
    QFETCH(QString, op);
    SimBootloader sim;
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    hiddfu_runner runner(hiddfu_runner::MEDIUM_USB);
    QSignalSpy errors(&runner, &hiddfu_runner::error);
    runner.start(op, &proxy, nullptr, QVariantList{1, 2});
    QCOMPARE(outcomes(errors), QStringList{"2:Unsupported operation"});
    QVERIFY(!runner.isBusy());
    QCOMPARE(sim.transcript(), QStringList());
}

// Without an operation, abort() only ends the thread; a stopped runner refuses work.
void TestRunner::abortIdle()
{
    SimBootloader sim;
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    hiddfu_runner runner(hiddfu_runner::MEDIUM_USB);
    QSignalSpy errors(&runner, &hiddfu_runner::error);
    runner.abort();
    QCOMPARE(errors.count(), 0);
    runner.start(QStringLiteral("eerase"), &proxy, nullptr);
    QCOMPARE(outcomes(errors), QStringList{"2:Unsupported operation"});
    QVERIFY(!runner.isBusy());
    QCOMPARE(sim.transcript(), QStringList());
}

// abort() during the erase wait ends the operation at its next pause, without an event.
void TestRunner::abortDuringEraseWait()
{
    SimDeviceConfig config = reportDevice();
    config.erasePolls = 1000000;
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(300));
    hiddfu_runner runner(hiddfu_runner::MEDIUM_USB);
    QSignalSpy errors(&runner, &hiddfu_runner::error);
    QSignalSpy progress(&runner, &hiddfu_runner::progress);

    runner.start(QStringLiteral("flash"), &proxy, package.file());
    QVERIFY(progress.wait(5000));
    QElapsedTimer timer;
    timer.start();
    runner.abort();
    qInfo("abort() returned after %lld ms", timer.elapsed());
    QTRY_VERIFY(!runner.isBusy());
    QCOMPARE(outcomes(errors), QStringList());
    QCOMPARE(sim.transcript(), QStringList{"erase 300"});
}

// Deleting a runner in the middle of an operation stops it instead of hanging or crashing.
void TestRunner::destroyWhileBusy()
{
    SimDeviceConfig config = reportDevice();
    config.erasePolls = 1000000;
    SimBootloader sim(config);
    SimHidProxy proxy(&sim);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(300));
    auto *runner = new hiddfu_runner(hiddfu_runner::MEDIUM_USB);
    QSignalSpy progress(runner, &hiddfu_runner::progress);
    runner->start(QStringLiteral("flash"), &proxy, package.file());
    QVERIFY(progress.wait(5000));
    delete runner;
    // The thread has ended with the runner, so nothing polls the device any more.
    QCOMPARE(sim.transcript(), QStringList{"erase 300"});
}

void TestRunner::abortDuringDeviceCall_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::newRow("report path") << false;
    QTest::newRow("bulk path") << true;
}

// An abort that arrives while the worker is inside a device call waits for that call, and the
// device sees nothing more from the operation: no status poll, no command, no data unit.
void TestRunner::abortDuringDeviceCall()
{
    QFETCH(bool, bulk);
    SimDeviceConfig config = reportDevice();
    config.vendorInterface = bulk;
    SimBootloader sim(config);
    StallingProxy proxy(&sim, 6);
    QVERIFY(proxy.setDevice(SimHidProxy::deviceName()));
    SimPackage package(sim.config().board, "x", SimPackage::body(bulk ? 40 * 512 : 40 * 56));
    hiddfu_runner runner(hiddfu_runner::MEDIUM_USB);

    runner.start(QStringLiteral("flash"), &proxy, package.file());
    QTRY_VERIFY_WITH_TIMEOUT(proxy.stalling, 10000);
    QElapsedTimer timer;
    timer.start();
    runner.abort();
    qInfo("abort() returned after %lld ms", timer.elapsed());
    QVERIFY(proxy.stallEnded);
    const QStringList transcript = sim.transcript();
    const int statusReads = sim.statusReads();

    // Whatever the worker thread still had queued cannot reach the device any more.
    QCoreApplication::processEvents();
    QCOMPARE(sim.transcript(), transcript);
    QCOMPARE(sim.statusReads(), statusReads);
    QCOMPARE(sim.statusReads(), 6);
    QVERIFY(!transcript.contains(bulk ? QStringLiteral("bulk 512@0") : QStringLiteral("data 56@0")));
    KX_VERIFY_NO_VIOLATIONS(sim.violations());
}

// The communicator belongs to the worker thread while an operation runs, and to the main
// thread before, after, and already when the operation's last event arrives.
void TestRunner::communicatorThread()
{
    SimDeviceConfig config;
    config.writePolls = 0;
    SimBootloader sim(config);
    sim.setBusAddress(9);
    SimRs485Line line(&sim);
    QVERIFY(line.isValid());
    QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{line.portPath()});
    UARTCommunicator comm;
    comm.setTarget(9);
    QVERIFY(comm.open(line.portPath()));
    SimPackage package(sim.config().board, "x", SimPackage::body(600));

    hiddfu_runner runner(hiddfu_runner::MEDIUM_RS485);
    QSignalSpy errors(&runner, &hiddfu_runner::error);
    QList<QThread *> ownerAtEnd;
    connect(&runner, &hiddfu_runner::error, this, [&](int code) {
        if (code != DFU_EVT_MESSAGE)
            ownerAtEnd << comm.thread();
    });

    runner.start(QStringLiteral("flash"), &comm, package.file());
    QVERIFY(comm.thread() != QThread::currentThread());
    QTRY_COMPARE_WITH_TIMEOUT(ownerAtEnd.size(), 1, 20000);
    QCOMPARE(outcomes(errors), QStringList{"0:"});
    QCOMPARE(ownerAtEnd.first(), QThread::currentThread());
    QTRY_VERIFY(!runner.isBusy());
    QVERIFY(sim.image(600) == package.bodyBytes());

    // The page may query the device at once, and run the next operation.
    DfuDeviceInfo info;
    QVERIFY(queryDeviceInfo(&comm, info));
    runner.start(QStringLiteral("eerase"), &comm, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(ownerAtEnd.size(), 2, 20000);
    QCOMPARE(outcomes(errors), (QStringList{"0:", "0:"}));
    QCOMPARE(ownerAtEnd.last(), QThread::currentThread());
    KX_VERIFY_NO_VIOLATIONS(sim.violations() + line.violations());
}

// A communicator tied to a parent cannot follow the worker into its thread: refused, instead
// of being driven from two threads.
void TestRunner::communicatorThatCannotMove()
{
    QObject owner;
    auto *comm = new UARTCommunicator(&owner);
    hiddfu_runner runner(hiddfu_runner::MEDIUM_RS485);
    QSignalSpy errors(&runner, &hiddfu_runner::error);
    QTest::ignoreMessage(QtWarningMsg, "QObject::moveToThread: Cannot move objects with a parent");
    runner.start(QStringLiteral("eerase"), comm, nullptr);
    QCOMPARE(outcomes(errors), QStringList{"2:Unsupported operation"});
    QVERIFY(!runner.isBusy());
    QCOMPARE(comm->thread(), QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestRunner)
#include "tst_runner.moc"
