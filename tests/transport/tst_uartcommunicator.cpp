/*
 * Exercises UARTCommunicator end to end over a pseudo-terminal pair: the communicator opens the
 * slave side, and the test reads and writes raw bytes on the master. init lists the slave path
 * under the virtual-port key before opening, because the communicator refuses paths that the
 * system does not list and the settings do not name. cleanup destroys the communicator before the
 * pty and then clears the store. Sent frames are read back from the master and compared with
 * UARTFraming::buildFrame; received frames wait in a queue until get takes them, with one
 * readyRead for each frame.
 */
#include "ptypair.h"
#include "serialsettings.h"
#include "testbytes.h"
#include "uartcommunicator.h"
#include "uartframing.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Lets the data tables hold lists of messages.
Q_DECLARE_METATYPE(QList<UARTMessage>)

// The communicator over a plain pty pair, reached as a virtual port ("RS485/VirtualPorts").
class TestUARTCommunicator : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sendsFrames_data();
    void sendsFrames();
    void refusesWhatCannotBeFramed();
    void queuedSendThroughMetaObject();
    void receivesFrames_data();
    void receivesFrames();
    void getOnEmptyQueue();
    void waitMessageReadyNeverBlocksWithZero();
    void waitMessageReadyGrantsGraceWindow();
    void waitMessageReadyEndsOnFrame();
    void portNameShowsTarget();
    void symlinkToPtyIsAVirtualPort();
    void unlistedPortRefused();
    void peerGoingAwayDisconnects();

private:
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<UARTCommunicator> m_comm;
};

void TestUARTCommunicator::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KxTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_uartcommunicator"));
}

void TestUARTCommunicator::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isValid());
    QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{m_pty->slavePath()});
    m_comm = std::make_unique<UARTCommunicator>();
    QVERIFY(m_comm->open(m_pty->slavePath()));
}

void TestUARTCommunicator::cleanup()
{
    m_comm.reset();
    // The communicator goes first, so the master never closes under an open port, which
    // peerGoingAwayDisconnects shows is reported as a disconnect.
    m_pty.reset();
    QSettings().clear();
}

void TestUARTCommunicator::sendsFrames_data()
{
    QTest::addColumn<int>("addr");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("03 to 5") << 5 << bytes({0x03}) << bytes({0x7e, 0x01, 0x05, 0x03, 0x87});
    // Address 255 with no payload; the checksum 7d is the low byte of 7e + 00 + ff.
    QTest::newRow("empty broadcast") << 255 << QByteArray() << bytes({0x7e, 0x00, 0xff, 0x7d});
    // 255 is the largest payload that still fits in one frame.
    QTest::newRow("255 bytes") << 1 << QByteArray(255, 'a')
                               << UARTFraming::buildFrame(1, QByteArray(255, 'a'));
}

void TestUARTCommunicator::sendsFrames()
{
    QFETCH(int, addr);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, wire);

    QVERIFY(m_comm->sendto(uint8_t(addr), payload));
    QByteArray received;
    // Each retry appends what has arrived since the last one, because the frame may come in over
    // several reads.
    QTRY_COMPARE((received += m_pty->readAvailable()).toHex(' '), wire.toHex(' '));
}

void TestUARTCommunicator::refusesWhatCannotBeFramed()
{
    // A 256-byte payload cannot be framed, so nothing is sent.
    QVERIFY(!m_comm->sendto(1, QByteArray(256, 'x')));
    m_comm->setTarget(3);
    QVERIFY(m_comm->send(bytes({0x01})));
    m_comm->close();
    QVERIFY(!m_comm->send(bytes({0x01})));
    QByteArray received;
    // Only the frame sent while the port was open reaches the master; neither refused call wrote
    // anything.
    QTRY_COMPARE((received += m_pty->readAvailable()), UARTFraming::buildFrame(3, bytes({0x01})));
}

void TestUARTCommunicator::queuedSendThroughMetaObject()
{
    // The workers reach the communicator by queued invocation from another thread.
    QVERIFY(QMetaObject::invokeMethod(m_comm.get(), "sendto", Qt::QueuedConnection, Q_ARG(uint8_t, 5),
                                      Q_ARG(QByteArray, bytes({0x03}))));
    QByteArray received;
    // The queued call runs only when the event loop turns, which QTRY_COMPARE does while polling.
    QTRY_COMPARE((received += m_pty->readAvailable()).toHex(' '), QByteArray("7e 01 05 03 87"));

    // Preset to non-empty values, so the checks below show that get really filled in the return
    // value.
    UARTMessage empty{1, QByteArray("x")};
    QVERIFY(QMetaObject::invokeMethod(m_comm.get(), "get", Qt::DirectConnection,
                                      Q_RETURN_ARG(UARTMessage, empty)));
    // Address 255 is what get returns on an empty queue.
    QCOMPARE(int(empty.addr), 255);
}

void TestUARTCommunicator::receivesFrames_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<UARTMessage>>("messages");

    QTest::newRow("garbage before a marker") << QList<QByteArray>{bytes({0x00, 0x7e, 0x01, 0x05, 0x03, 0x87})}
                                             << QList<UARTMessage>{{5, bytes({0x03})}};
    // A bad checksum yields no message, so the only readyRead comes from the end frame.
    QTest::newRow("bad checksum") << QList<QByteArray>{bytes({0x7e, 0x01, 0x05, 0x03, 0x88})}
                                  << QList<UARTMessage>{};
    const QByteArray split = UARTFraming::buildFrame(1, bytes({0xaa, 0xbb, 0xcc, 0xdd, 0xee}));
    QTest::newRow("frame split across reads")
        << QList<QByteArray>{split.left(4), split.mid(4, 4), split.mid(8)}
        << QList<UARTMessage>{{1, bytes({0xaa, 0xbb, 0xcc, 0xdd, 0xee})}};
    QTest::newRow("two frames at once")
        << QList<QByteArray>{bytes({0x7e, 0x01, 0x05, 0x03, 0x87, 0x7e, 0x00, 0xff, 0x7d})}
        << QList<UARTMessage>{{5, bytes({0x03})}, {255, QByteArray()}};
}

void TestUARTCommunicator::receivesFrames()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<UARTMessage>, messages);

    QSignalSpy ready(m_comm.get(), &UARTCommunicator::readyRead);
    for (const QByteArray &chunk : chunks) {
        QVERIFY(m_pty->write(chunk));
        // Usually lets each chunk arrive on its own; the parser's tests cover exact splits.
        QCoreApplication::processEvents();
    }
    // A marker frame behind the data tells when everything before it has been parsed.
    QVERIFY(m_pty->write(UARTFraming::buildFrame(0x42, QByteArray("end"))));
    // One readyRead per frame, the end frame included.
    QTRY_COMPARE(ready.size(), messages.size() + 1);

    for (const UARTMessage &expected : messages) {
        const UARTMessage got = m_comm->get();
        QCOMPARE(int(got.addr), int(expected.addr));
        QCOMPARE(got.data.toHex(), expected.data.toHex());
    }
    QCOMPARE(int(m_comm->get().addr), 0x42);
    // Nothing is left in the queue after the end frame, so the row produced no extra messages.
    QVERIFY(!m_comm->pending());
}

void TestUARTCommunicator::getOnEmptyQueue()
{
    const UARTMessage empty = m_comm->get();
    QCOMPARE(int(empty.addr), 255);
    QVERIFY(empty.data.isEmpty());
    QCOMPARE(m_comm->queue(), 0);
}

void TestUARTCommunicator::waitMessageReadyNeverBlocksWithZero()
{
    // Zero returns at once, and the result is false while nothing is queued.
    QVERIFY(!m_comm->waitMessageReady(0));
    QVERIFY(m_pty->write(UARTFraming::buildFrame(1, QByteArray("x"))));
    QSignalSpy ready(m_comm.get(), &UARTCommunicator::readyRead);
    QVERIFY(ready.wait(2000));
    // Once readyRead has fired the frame is queued, so zero now returns true without waiting.
    QVERIFY(m_comm->waitMessageReady(0));
}

void TestUARTCommunicator::waitMessageReadyGrantsGraceWindow()
{
    // Without traffic, a 100 ms wait lasts 100 + 500 ms.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!m_comm->waitMessageReady(100));
    // 590 rather than 600 leaves 10 ms of slack for timer rounding.
    QVERIFY2(timer.elapsed() >= 590, qPrintable(QString::number(timer.elapsed())));
}

void TestUARTCommunicator::waitMessageReadyEndsOnFrame()
{
    QVERIFY(m_pty->write(UARTFraming::buildFrame(7, QByteArray("pong"))));
    // Returns true once the frame has been parsed; 5000 ms only bounds a failure.
    QVERIFY(m_comm->waitMessageReady(5000));
    const UARTMessage message = m_comm->get();
    QCOMPARE(int(message.addr), 7);
    QCOMPARE(message.data, QByteArray("pong"));
}

void TestUARTCommunicator::portNameShowsTarget()
{
    // Through the meta-object too, as the page and the workers reach it.
    QVERIFY(m_comm->setProperty("target", 7));
    QCOMPARE(int(m_comm->target()), 7);
    QCOMPARE(m_comm->portName(), m_pty->slavePath() + QStringLiteral(":7"));
    m_comm->close();
    // A closed communicator reports an empty name, whatever target was set.
    QCOMPARE(m_comm->portName(), QString());
}

void TestUARTCommunicator::symlinkToPtyIsAVirtualPort()
{
    // Closed first, so the same communicator can be opened again on the link.
    m_comm->close();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyRS485"));
    QVERIFY(QFile::link(m_pty->slavePath(), link));
    QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{link});

    QVERIFY(m_comm->open(link));
    m_comm->setTarget(2);
    // The name keeps the link path as given, not the pty it points to.
    QCOMPARE(m_comm->portName(), link + QStringLiteral(":2"));
    QVERIFY(m_comm->send(QByteArray("hi")));
    QByteArray received;
    QTRY_COMPARE((received += m_pty->readAvailable()), UARTFraming::buildFrame(2, QByteArray("hi")));
}

void TestUARTCommunicator::unlistedPortRefused()
{
    m_comm->close();
    QSettings().remove(SerialSettings::virtualPortsKey());
    // The pty opens fine by its path, but it is not a port the system lists.
    QVERIFY(!m_comm->open(m_pty->slavePath()));
    QVERIFY(!m_comm->isOpen());
    // A name that the system does not list fails as well.
    QVERIFY(!m_comm->open(QStringLiteral("ttyNoSuchPort")));
}

void TestUARTCommunicator::peerGoingAwayDisconnects()
{
    QSignalSpy gone(m_comm.get(), &UARTCommunicator::disconnected);
    // Closing the master makes the slave side fail; the communicator reports this and closes
    // itself.
    m_pty->closeMaster();
    QVERIFY(gone.wait(5000));
    QTRY_VERIFY(!m_comm->isOpen());
    // Relayed from the port's aboutToClose, then once more by the error handler.
    QTRY_COMPARE(gone.size(), 2);
}

QTEST_GUILESS_MAIN(TestUARTCommunicator)
#include "tst_uartcommunicator.moc"
