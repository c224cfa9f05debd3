// USB discovery over the real hidapi and libusb, against devices emulated at the kernel
// interface (umockdev test bed): what a command-line tool lists before it opens anything.

#include "devicediscovery.h"
#include "hidproxydesktop.h"
#include "simbootloader.h"
#include "simtestbed.h"
#include "testbed.h"
#include "withoutfileaccessoverride.h"

#include <QtTest>

#include <sys/stat.h>

class TestTestbedDiscovery : public QObject {
    Q_OBJECT

private slots:
    void candidates();
    void cleanupTestCase();
};

void TestTestbedDiscovery::candidates()
{
    KX_REQUIRE_TESTBED();
    SimDeviceConfig bulk;
    bulk.vendorInterface = true;
    SimDeviceConfig reports;
    reports.vendorInterface = false;
    // The models stay for the test bed's life: its devices call into them.
    static SimBootloader fast(bulk);
    static SimBootloader slow(reports);
    static SimBootloader locked(bulk);
    static SimBootloader foreign(bulk);
    const UsbDeviceDesc fastDesc = SimTestbed::usbDesc(fast, QStringLiteral("KX-PLC DFU"), QStringLiteral("F1"));
    QVERIFY(Testbed::instance()->addUsbDevice(fastDesc, SimTestbed::usbBehaviour(&fast)));
    UsbDeviceDesc slowDesc = SimTestbed::usbDesc(slow, QStringLiteral("KX-PLC2 DFU"), QString());
    slowDesc.pid = 0x6021;
    QVERIFY(Testbed::instance()->addUsbDevice(slowDesc, SimTestbed::usbBehaviour(&slow)));
    UsbDeviceDesc lockedDesc = SimTestbed::usbDesc(locked, QStringLiteral("KX-PLC DFU"), QStringLiteral("L2"));
    lockedDesc.pid = 0x6022;
    EmulatedUsbDevice *lockedUsb = Testbed::instance()->addUsbDevice(lockedDesc, SimTestbed::usbBehaviour(&locked));
    QVERIFY(lockedUsb);
    // Another maker's device with the same product string is no candidate.
    UsbDeviceDesc foreignDesc = SimTestbed::usbDesc(foreign, QStringLiteral("KX-PLC DFU"), QStringLiteral("X3"));
    foreignDesc.pid = 0x6023;
    foreignDesc.manufacturer = QStringLiteral("Other");
    QVERIFY(Testbed::instance()->addUsbDevice(foreignDesc, SimTestbed::usbBehaviour(&foreign)));

    const QByteArray node = QFile::encodeName(Testbed::instance()->rootDir() + lockedUsb->hidrawNode());
    QCOMPARE(::chmod(node.constData(), 0), 0);
    QList<UsbCandidate> candidates;
    {
        WithoutFileAccessOverride user;
        QVERIFY(user.isActive());
        candidates = DeviceDiscovery::usbCandidates({QStringLiteral("KX-PLC DFU"), QStringLiteral("KX-PLC2 DFU")});
    }
    ::chmod(node.constData(), 0600);

    QStringList seen;
    for (const UsbCandidate &c : candidates)
        seen << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                    .arg(c.name, c.manufacturer, c.product, c.serial)
                    .arg(c.access)
                    .arg(c.hasBulkInterface)
                    .arg(c.path.startsWith(QLatin1String("/dev/hidraw")));
    const auto name = [](const UsbDeviceDesc &desc, const char *serial) {
        return QStringLiteral("%1:%2:%3")
            .arg(desc.vid, 4, 16, QLatin1Char('0'))
            .arg(desc.pid, 4, 16, QLatin1Char('0'))
            .arg(QLatin1String(serial));
    };
    // In the system's order, each device once; the bulk interface is known only where it opened.
    QCOMPARE(seen, (QStringList{
                       name(fastDesc, "F1") + "|Tavrin|KX-PLC DFU|F1|0|1|1",
                       name(lockedDesc, "L2") + "|Tavrin|KX-PLC DFU|L2|1|0|1",
                       name(slowDesc, "S/N") + "|Tavrin|KX-PLC2 DFU||0|0|1",
                   }));
    QCOMPARE(candidates.at(1).accessError, QString::fromLocal8Bit(strerror(EACCES)));
    // Listing sent nothing to any device.
    QVERIFY(fast.transcript().isEmpty());
    QCOMPARE(fast.statusReads(), 0);
    // Every device that opened was let go (the emulation keeps a refused open's connection).
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections() - lockedUsb->connections(), 0, 5000);
}

void TestTestbedDiscovery::cleanupTestCase()
{
    HIDProxyDesktop::cleanup();
    Testbed::shutdown();
}

QTEST_GUILESS_MAIN(TestTestbedDiscovery)
#include "tst_testbeddiscovery.moc"
