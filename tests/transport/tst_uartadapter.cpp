/*
 * Runs UARTCommunicator against a serial adapter emulated by the testbed, which QSerialPortInfo
 * reports as ttyUSB0 with vendor and serial details. initTestCase names the application, which
 * gives the test its own QSettings store, and adds the adapter once; cleanupTestCase shuts the
 * testbed down after every test has run. One test checks that QSerialPortInfo and
 * SerialSettings::availablePorts both list the adapter as a real device, and the other sends and
 * receives one frame through it.
 */
#include "serialsettings.h"
#include "testbed.h"
#include "uartcommunicator.h"
#include "uartframing.h"

#include <QSerialPortInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

// The communicator over an emulated USB serial adapter that Qt lists like a real one.
class TestUARTAdapter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void listedLikeARealAdapter();
    void exchangesFrames();

private:
    // Handed out by the testbed and not deleted here; the tests use it until Testbed::shutdown
    // runs in cleanupTestCase.
    EmulatedSerialAdapter *m_adapter = nullptr;
};

void TestUARTAdapter::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KxTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_uartadapter"));
    KX_REQUIRE_TESTBED();
    m_adapter = Testbed::instance()->addSerialAdapter();
    QVERIFY(m_adapter);
}

void TestUARTAdapter::cleanupTestCase()
{
    Testbed::shutdown();
}

void TestUARTAdapter::listedLikeARealAdapter()
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    const auto info = std::find_if(ports.cbegin(), ports.cend(), [](const QSerialPortInfo &p) {
        return p.portName() == QLatin1String("ttyUSB0");
    });
    QVERIFY(info != ports.cend());
    QCOMPARE(info->vendorIdentifier(), quint16(0x0403));
    QCOMPARE(info->serialNumber(), QStringLiteral("A50285BI"));

    const QList<ListedSerialPort> entries = SerialSettings::availablePorts();
    const auto entry = std::find_if(entries.cbegin(), entries.cend(), [](const ListedSerialPort &e) {
        return e.name == QLatin1String("ttyUSB0");
    });
    QVERIFY(entry != entries.cend());
    // isVirtual stays false for a port the system lists itself, unlike the pty entries listed
    // through the settings.
    QVERIFY(!entry->isVirtual);
    QVERIFY(entry->hasVendorId);
    QCOMPARE(entry->vendorId, quint16(0x0403));
    QCOMPARE(entry->manufacturer, QStringLiteral("FTDI"));
    QCOMPARE(entry->serialNumber, QStringLiteral("A50285BI"));
}

void TestUARTAdapter::exchangesFrames()
{
    UARTCommunicator comm;
    QVERIFY(comm.open(m_adapter->portName()));
    comm.setTarget(5);
    // The port name carries the target address after a colon.
    QCOMPARE(comm.portName(), QStringLiteral("ttyUSB0:5"));
    // The first open on a machine stores the defaults.
    QCOMPARE(QSettings().value(QStringLiteral("RS485/Baud")).toInt(), 115200);

    QVERIFY(comm.send(QByteArray(1, '\x03')));
    QByteArray wire;
    // The bytes may arrive over several reads, so each retry appends to wire before comparing. The
    // expected frame is marker 7e, length 1, address 5, payload 03 and checksum 87.
    QTRY_COMPARE((wire += m_adapter->readAvailable()).toHex(' '), QByteArray("7e 01 05 03 87"));

    QSignalSpy ready(&comm, &UARTCommunicator::readyRead);
    // The leading 00 is noise that the parser has to skip before the marker.
    QVERIFY(m_adapter->write(QByteArray::fromHex("007e01050387")));
    QTRY_COMPARE(ready.size(), 1);
    const UARTMessage message = comm.get();
    QCOMPARE(int(message.addr), 5);
    QCOMPARE(message.data, QByteArray(1, '\x03'));

    QSignalSpy closed(&comm, &UARTCommunicator::disconnected);
    comm.close();
    // close emits disconnected at once, so the count is checked without waiting.
    QCOMPARE(closed.size(), 1);
}

QTEST_GUILESS_MAIN(TestUARTAdapter)
#include "tst_uartadapter.moc"
