/*
 * Checks the serial settings helpers against a pseudo-terminal pair that each test registers as a
 * virtual port. init clears the application's QSettings store, opens a fresh PtyPair and lists its
 * slave path under the virtual-port key, so each test starts with one listed port and no RS485
 * values; cleanup drops the pty and clears the store again. fromSettings and fromHash apply stored
 * values to a QSerialPort, then compare what the port, the store and the device hold afterwards.
 * storedBaud covers the accepted baud range, and the remaining tests cover which paths count as
 * ports.
 */
#include "ptypair.h"
#include "serialsettings.h"

#include <QSerialPort>
#include <QSettings>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

// Settings group that every test reads and writes; the configure functions receive it as their
// group argument, and the hash keys carry it as a prefix.
const QString Group = QStringLiteral("RS485");

// The speed the pty really runs with, read through a second descriptor (a pty keeps 8 data
// bits and no parity whatever it is asked, so only the speed tells).
speed_t speedOf(const QString &path)
{
    // Stays 0 when the path cannot be opened or its attributes cannot be read, which matches none
    // of the speeds the test expects.
    speed_t speed = 0;
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // open from waiting.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios ios;
    if (fd >= 0 && tcgetattr(fd, &ios) == 0)
        speed = cfgetospeed(&ios);
    if (fd >= 0)
        ::close(fd);
    return speed;
}

// Reads the RS485 group back as key-to-int pairs for comparison with a row's storedAfter, skipping
// the virtual-port list that lives in the same group. Because every value goes through toInt, text
// "8" and the number 8 compare equal, and text that is not a number reads as 0.
QVariantMap groupContents(QSettings &settings)
{
    QVariantMap result;
    settings.beginGroup(Group);
    const QStringList keys = settings.childKeys();
    for (const QString &key : keys) {
        if (key != QLatin1String("VirtualPorts"))
            result.insert(key, settings.value(key).toInt());
    }
    settings.endGroup();
    return result;
}

} // namespace

class TestSerialSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fromSettings_data();
    void fromSettings();
    void fromHash_data();
    void fromHash();
    void unlistedPortRefused();
    void storedBaud_data();
    void storedBaud();
    void virtualPortsListed();

private:
    std::unique_ptr<PtyPair> m_pty;
};

void TestSerialSettings::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KxTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_serialsettings"));
}

void TestSerialSettings::init()
{
    // Removes values that an earlier test left in the same store, so the rows that expect an empty
    // store really start empty.
    QSettings().clear();
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isValid());
    // Listing the slave path is what lets the configure functions accept the pty;
    // unlistedPortRefused shows that they refuse it once the entry is removed.
    QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{m_pty->slavePath()});
}

void TestSerialSettings::cleanup()
{
    m_pty.reset();
    QSettings().clear();
}

void TestSerialSettings::fromSettings_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QList<int>>("applied"); // baud, bits, parity, flow, stop
    QTest::addColumn<QVariantMap>("storedAfter");

    // Parity 0, flow 0 and stop 1 are QSerialPort's NoParity, NoFlowControl and OneStop.
    const QVariantMap defaults{
        {"Baud", 115200}, {"Bits", 8}, {"Parity", 0}, {"FlowCtrl", 0}, {"StopBits", 1}};
    QTest::newRow("empty store gets the defaults")
        << QVariantMap{} << true << QList<int>{115200, 8, 0, 0, 1} << defaults;
    const QVariantMap valid{{"Baud", 57600}, {"Bits", 7}, {"Parity", 2}, {"FlowCtrl", 1}, {"StopBits", 2}};
    QTest::newRow("valid values kept") << valid << true << QList<int>{57600, 7, 2, 1, 2} << valid;
    // storedAfter holds only the keys the row stored: the bad key is rewritten with its default,
    // and keys that were never stored are not added.
    QTest::newRow("9 data bits repaired")
        << QVariantMap{{"Baud", 115200}, {"Bits", 9}} << true << QList<int>{115200, 8, 0, 0, 1}
        << QVariantMap{{"Baud", 115200}, {"Bits", 8}};
    // 1 is not a QSerialPort::Parity value (NoParity is 0, EvenParity 2), so it falls back to 0.
    QTest::newRow("parity 1 repaired")
        << QVariantMap{{"Baud", 115200}, {"Parity", 1}} << true << QList<int>{115200, 8, 0, 0, 1}
        << QVariantMap{{"Baud", 115200}, {"Parity", 0}};
    // 3 lies past SoftwareControl (2) and 0 is no StopBits value, so both fall back to their
    // defaults while Baud 9600 stays.
    QTest::newRow("flow control 3 and stop bits 0 repaired")
        << QVariantMap{{"Baud", 9600}, {"FlowCtrl", 3}, {"StopBits", 0}} << true
        << QList<int>{9600, 8, 0, 0, 1} << QVariantMap{{"Baud", 9600}, {"FlowCtrl", 0}, {"StopBits", 1}};
    QTest::newRow("text where a number belongs")
        << QVariantMap{{"Baud", 19200}, {"Bits", "eight"}} << true << QList<int>{19200, 8, 0, 0, 1}
        << QVariantMap{{"Baud", 19200}, {"Bits", 8}};
    // 3 is QSerialPort::OneAndHalfStop, a valid value that is applied to the port and kept in the
    // store unchanged.
    QTest::newRow("one and a half stop bits requested")
        << QVariantMap{{"Baud", 115200}, {"StopBits", 3}} << true << QList<int>{115200, 8, 0, 0, 3}
        << QVariantMap{{"Baud", 115200}, {"StopBits", 3}};
    // No baud rate stored counts as a first start: the defaults replace whatever else is there.
    QTest::newRow("no baud rate: defaults written first")
        << QVariantMap{{"Bits", 7}} << true << QList<int>{115200, 8, 0, 0, 1} << defaults;
}

void TestSerialSettings::fromSettings()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, opens);
    QFETCH(QList<int>, applied);
    QFETCH(QVariantMap, storedAfter);

    QSettings settings;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        settings.setValue(Group + QLatin1Char('/') + it.key(), it.value());

    QSerialPort port;
    QCOMPARE(SerialSettings::configureFromSettings(m_pty->slavePath(), settings, Group, port), opens);
    // QSerialPort keeps input and output rates apart, so both are checked against the one stored
    // baud.
    QCOMPARE(port.baudRate(QSerialPort::Input), applied.at(0));
    QCOMPARE(port.baudRate(QSerialPort::Output), applied.at(0));
    QCOMPARE(int(port.dataBits()), applied.at(1));
    QCOMPARE(int(port.parity()), applied.at(2));
    QCOMPARE(int(port.flowControl()), applied.at(3));
    QCOMPARE(int(port.stopBits()), applied.at(4));

    // The store must now hold the repaired values, so a later start reads them without repairing
    // again.
    QCOMPARE(groupContents(settings), storedAfter);
    if (opens) {
        const int baud = applied.at(0);
        // Only the four rates the rows use are mapped; any other rate would be compared with
        // B115200.
        QCOMPARE(speedOf(m_pty->slavePath()), baud == 9600    ? speed_t(B9600)
                                              : baud == 19200 ? speed_t(B19200)
                                              : baud == 57600 ? speed_t(B57600)
                                                              : speed_t(B115200));
    }
}

void TestSerialSettings::fromHash_data()
{
    QTest::addColumn<QVariantHash>("cfg");
    QTest::addColumn<QList<int>>("applied");

    // Hash keys carry the group prefix, and every setting the hash lacks takes its default.
    QTest::newRow("only the baud rate") << QVariantHash{{"RS485/Baud", 9600}} << QList<int>{9600, 8, 0, 0, 1};
    // Bits 4 and Parity 9 fall back to 8 and 0, while the valid FlowCtrl 1 (HardwareControl) is
    // applied.
    QTest::newRow("invalid values replaced for the port")
        << QVariantHash{{"RS485/Baud", 19200}, {"RS485/Bits", 4}, {"RS485/Parity", 9}, {"RS485/FlowCtrl", 1}}
        << QList<int>{19200, 8, 0, 1, 1};
    // Only keys under the given group count, so a baud rate under Other leaves the default 115200.
    QTest::newRow("keys of another group ignored")
        << QVariantHash{{"Other/Baud", 9600}} << QList<int>{115200, 8, 0, 0, 1};
}

void TestSerialSettings::fromHash()
{
    QFETCH(QVariantHash, cfg);
    QFETCH(QList<int>, applied);

    QSerialPort port;
    QVERIFY(SerialSettings::configureFromHash(m_pty->slavePath(), cfg, Group, port));
    QCOMPARE(port.baudRate(), applied.at(0));
    QCOMPARE(int(port.dataBits()), applied.at(1));
    QCOMPARE(int(port.parity()), applied.at(2));
    QCOMPARE(int(port.flowControl()), applied.at(3));
    QCOMPARE(int(port.stopBits()), applied.at(4));
    // The store is left alone: only the virtual port list is in it.
    QCOMPARE(QSettings().allKeys(), QStringList{SerialSettings::virtualPortsKey()});
}

void TestSerialSettings::storedBaud_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<quint32>("baud");

    // 1200 and 4000000 are the accepted bounds. 300, 4000001 and -9600 fall outside and give the
    // default, as does text that does not convert, while numeric text converts.
    QTest::newRow("nothing stored") << QVariant() << quint32(115200);
    QTest::newRow("9600") << QVariant(9600) << quint32(9600);
    QTest::newRow("as text") << QVariant("57600") << quint32(57600);
    QTest::newRow("lowest") << QVariant(1200) << quint32(1200);
    QTest::newRow("highest") << QVariant(4000000) << quint32(4000000);
    QTest::newRow("below the range") << QVariant(300) << quint32(115200);
    QTest::newRow("above the range") << QVariant(4000001) << quint32(115200);
    QTest::newRow("negative") << QVariant(-9600) << quint32(115200);
    QTest::newRow("not a number") << QVariant("fast") << quint32(115200);
}

void TestSerialSettings::storedBaud()
{
    QFETCH(QVariant, stored);
    QFETCH(quint32, baud);
    // An invalid row leaves the key absent, which holds because init cleared the store.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("RS485/Baud"), stored);
    QCOMPARE(SerialSettings::storedBaud(), baud);
}

// A refused port leaves both the QSerialPort and the store untouched: the port keeps the name set
// here, and no defaults are written.
void TestSerialSettings::unlistedPortRefused()
{
    QSettings settings;
    QSerialPort port;
    port.setPortName(QStringLiteral("untouched"));
    QVERIFY(!SerialSettings::configureFromSettings(QStringLiteral("ttyNoSuchPort"), settings, Group, port));
    // An empty path is refused even though the hash holds a usable baud rate.
    QVERIFY(!SerialSettings::configureFromHash(QString(), QVariantHash{{"RS485/Baud", 9600}}, Group, port));
    QCOMPARE(port.portName(), QStringLiteral("untouched"));
    QVERIFY(!settings.contains(Group + QStringLiteral("/Baud")));

    // Once the virtual-port list is gone, the pty path that init listed is refused as well.
    QSettings().remove(SerialSettings::virtualPortsKey());
    QVERIFY(!SerialSettings::configureFromSettings(m_pty->slavePath(), settings, Group, port));
}

void TestSerialSettings::virtualPortsListed()
{
    // A listed path that does not exist shows that listing alone does not make a port available.
    const QString missing = QStringLiteral("/nonexistent/ttyV0");
    QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{m_pty->slavePath(), missing});
    QVERIFY(SerialSettings::isListedPort(m_pty->slavePath()));
    // /dev/null exists but was never listed, so isListedPort rejects it.
    QVERIFY(!SerialSettings::isListedPort(QStringLiteral("/dev/null")));

    const QList<ListedSerialPort> ports = SerialSettings::availablePorts();
    const auto virtualEntry = std::find_if(ports.cbegin(), ports.cend(), [&](const ListedSerialPort &e) {
        return e.name == m_pty->slavePath();
    });
    QVERIFY(virtualEntry != ports.cend());
    QVERIFY(virtualEntry->isVirtual);
    // A path that does not exist now is not offered.
    QVERIFY(std::none_of(ports.cbegin(), ports.cend(),
                         [&](const ListedSerialPort &e) { return e.name == missing; }));
}

QTEST_GUILESS_MAIN(TestSerialSettings)
#include "tst_serialsettings.moc"
