/*
 * Checks the test bed itself. The first test feeds a device spec to the descriptor builders and
 * compares the bytes they return with the USB layouts. The second registers an emulated device,
 * runs the probe executable with the test bed's child environment, and then checks two things: the
 * lines the probe printed, and the bulk transfers the device recorded.
 */
#include "testbed.h"
#include "usbdescriptors.h"

#include <QProcess>
#include <QtTest>

#ifndef KX_TESTBED_PROBE
// Path of the probe executable, given at compile time. When it is not defined it stays empty, so
// the child cannot start and the wait for it fails.
#define KX_TESTBED_PROBE ""
#endif

class TestTestbed : public QObject {
    Q_OBJECT
private slots:
    void descriptorsAreConsistent();
    void childProcessIsServed();
    void cleanupTestCase();
};

void TestTestbed::descriptorsAreConsistent()
{
    UsbDeviceDesc desc;
    desc.vid = 0x1234;
    desc.pid = 0xabcd;
    desc.serial = QString();
    desc.extraInterfaces = {UsbInterfaceDesc::vendorBulk(512)};

    const QByteArray device = UsbDescriptors::deviceDescriptor(desc);
    QCOMPARE(device.size(), 18);
    // Bytes 8 to 11 hold idVendor and idProduct, little-endian: 0x1234 gives 34 12 and 0xabcd
    // gives cd ab.
    QCOMPARE(device.mid(8, 4), QByteArray::fromHex("3412cdab"));
    QCOMPARE(int(device.at(16)), 0); // no serial string

    const QByteArray config = UsbDescriptors::configurationDescriptor(desc);
    // wTotalLength in bytes 2 and 3 must equal the size of the whole built configuration, and byte
    // 4 counts the HID interface plus the one extra interface.
    QCOMPARE(int(quint8(config.at(2)) | quint8(config.at(3)) << 8), config.size());
    QCOMPARE(int(config.at(4)), 2);
    // The last endpoint is the vendor interface's bulk IN with 512-byte packets.
    QCOMPARE(config.right(7), QByteArray::fromHex("07058202000200"));

    // A string descriptor is its length (8), type 3, then UTF-16LE text. Index 3 would be the
    // serial, which is absent here, so it comes back empty.
    QCOMPARE(UsbDescriptors::stringDescriptor(desc, 2), QByteArray::fromHex("0803440046005500"));
    QCOMPARE(UsbDescriptors::stringDescriptor(desc, 0), QByteArray::fromHex("04030904"));
    QVERIFY(UsbDescriptors::stringDescriptor(desc, 3).isEmpty());
}

void TestTestbed::childProcessIsServed()
{
    KX_REQUIRE_TESTBED();
    UsbDeviceDesc desc;
    desc.pid = 0x6030;
    desc.serial = QStringLiteral("CHILD1");
    desc.extraInterfaces = {UsbInterfaceDesc::vendorBulk()};
    UsbDeviceBehaviour behaviour;
    behaviour.getFeature = [](quint8 id) -> std::optional<QByteArray> {
        return id == 3 ? std::optional<QByteArray>(QByteArray(14, '\x11')) : std::nullopt;
    };
    EmulatedUsbDevice *device = Testbed::instance()->addUsbDevice(desc, behaviour);
    QVERIFY(device);

    QProcess probe;
    probe.setProcessEnvironment(Testbed::instance()->childEnvironment());
    // The probe asks getFeature for 14 bytes of report 3, which the behaviour above fills with
    // 0x11. It then writes 128 bytes to interface 1.
    probe.start(QString::fromUtf8(KX_TESTBED_PROBE), {QStringLiteral("1d50:6030:CHILD1")});
    QVERIFY(probe.waitForFinished(20000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QVERIFY2(probe.exitCode() == 0, qPrintable(out + QString::fromUtf8(probe.readAllStandardError())));
    // The serial of the open device needs the fstat shim in the child too.
    QVERIFY2(out.contains(QStringLiteral("device 1d50:6030:CHILD1")), qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("status 1111111111111111111111111111")));
    QVERIFY(out.contains(QStringLiteral("interfaces 2")));

    const auto urbs = device->bulkOutUrbs();
    // 128 bytes make a whole number of packets, so the write ends with a zero-length packet.
    QCOMPARE(urbs.size(), 2);
    QCOMPARE(urbs.at(0).second, QByteArray(128, 'p'));
    QVERIFY(urbs.at(1).second.isEmpty());
}

void TestTestbed::cleanupTestCase()
{
    Testbed::shutdown();
}

QTEST_GUILESS_MAIN(TestTestbed)
#include "tst_testbed.moc"
