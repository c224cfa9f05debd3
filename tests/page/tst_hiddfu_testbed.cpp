// The DFU page with its own transport, the desktop proxy over the real hidapi and libusb,
// against simulated bootloaders emulated at the kernel interface (umockdev test bed).

#include "hiddfu.h"
#include "hidproxydesktop.h"
#include "recordingprompts.h"
#include "simbootloader.h"
#include "simpackage.h"
#include "simtestbed.h"
#include "testbed.h"
#include "withoutfileaccessoverride.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Each device added to the test bed stays there, so the rows are told apart by product name and
// serial.
class TestHIDDfuTestbed : public QObject {
    Q_OBJECT

private slots:
    void flashUnattended_data();
    void flashUnattended();
    void permissionDenied();
    void cleanupTestCase();
};

// One row gives the simulated device a vendor bulk interface, the other only HID reports. Each row
// has its own product and serial so the search picks the device just added.
void TestHIDDfuTestbed::flashUnattended_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("serial");

    QTest::newRow("bulk interface") << true << "DFU HID Interface"
                                    << "B0001";
    QTest::newRow("reports only") << false << "DFU HID Reports"
                                  << "R0002";
}

void TestHIDDfuTestbed::flashUnattended()
{
    QFETCH(bool, bulk);
    QFETCH(QString, product);
    QFETCH(QString, serial);
    KX_REQUIRE_TESTBED();

    SimDeviceConfig config;
    config.vendorInterface = bulk;
    config.version = "2.0 S";
    // The device stays in the test bed for the process's life; so does its model.
    auto *device = new SimBootloader(config);
    const UsbDeviceDesc desc = SimTestbed::usbDesc(*device, product, serial);
    // Registers the emulated USB device with the simulated bootloader as its behaviour; a null
    // result fails the test.
    QVERIFY(Testbed::instance()->addUsbDevice(desc, SimTestbed::usbBehaviour(device)));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pkg.dfu"));
    const QByteArray body = SimPackage::body(bulk ? 5000 : 500);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SimPackage::build(config.board, "testbed", body));
    file.close();

    auto owned = std::make_unique<HIDDfu>();
    HIDDfu &page = *owned;
    auto *prompts = new RecordingPrompts;
    page.setPrompts(std::unique_ptr<PagePrompts>(prompts));
    page.setTransport(QStringLiteral("usb"));
    // Restricts the search to this product string, so devices left from earlier rows are not
    // chosen.
    page.setProducts({product});
    page.setFile(path);
    page.setAccept(true);
    QSignalSpy finished(&page, &HIDDfu::finished);
    QVERIFY(page.startSearch());
    page.connectDfu();

    QVERIFY(page.isConnected());
    // The label shows vid:pid:serial with the ids as four lowercase hex digits, zero-padded; a vid
    // of 0x2a would read "002a".
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("infoLabel"))->text(),
             QStringLiteral("%1:%2:%3")
                 .arg(desc.vid, 4, 16, QLatin1Char('0'))
                 .arg(desc.pid, 4, 16, QLatin1Char('0'))
                 .arg(serial));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("statusBar"))->text(), QStringLiteral("2.0 S"));
    QVERIFY(!page.findChild<QWidget *>(QStringLiteral("eepromTool"))->isHidden());

    QVERIFY(finished.wait(20000));
    QCOMPARE(page.result(), HIDDfu::RESULT_SUCCEEDED);
    QCOMPARE(device->image(body.size()), body);
    QCOMPARE(device->transcript().last(), QStringLiteral("launch"));
    // The transcript holds a "bulk 512@512" entry exactly when the device offers the bulk
    // interface.
    QCOMPARE(device->transcript().contains(QStringLiteral("bulk 512@512")), bulk);
    QVERIFY2(device->violations().isEmpty(), qPrintable(device->violations().join(QLatin1Char('\n'))));
    QVERIFY(prompts->records.isEmpty());

    // Closing the page lets go of the device (the HID and the USB handle alike).
    owned.reset();
    // Once the page is destroyed, the test bed's open connections must drop to zero within 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

// Clearing all permission bits on the hidraw node makes opening it fail. The page must report
// permission denied with setup advice, and without touching the device.
void TestHIDDfuTestbed::permissionDenied()
{
    KX_REQUIRE_TESTBED();
    auto *device = new SimBootloader;
    const UsbDeviceDesc desc = SimTestbed::usbDesc(*device, QStringLiteral("DFU Locked"), QStringLiteral("L0003"));
    EmulatedUsbDevice *usb = Testbed::instance()->addUsbDevice(desc, SimTestbed::usbBehaviour(device));
    QVERIFY(usb);
    // Without device rules the node belongs to root alone.
    const QByteArray node = QFile::encodeName(Testbed::instance()->rootDir() + usb->hidrawNode());
    QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(node)));
    // chmod returns 0 on success.
    QCOMPARE(::chmod(node.constData(), 0), 0);

    QList<RecordingPrompts::Record> records;
    {
        WithoutFileAccessOverride user;
        QVERIFY(user.isActive());
        HIDDfu page;
        auto *prompts = new RecordingPrompts;
        page.setPrompts(std::unique_ptr<PagePrompts>(prompts));
        page.setTransport(QStringLiteral("usb"));
        page.setProducts({QStringLiteral("DFU Locked")});
        page.setAccept(true);
        QSignalSpy finished(&page, &HIDDfu::finished);
        QVERIFY(page.startSearch());
        // connectDfu is called again until finished fires, at most ten times. The check below
        // requires exactly one finished.
        for (int attempt = 0; attempt < 10 && finished.isEmpty(); ++attempt)
            page.connectDfu();

        QCOMPARE(finished.count(), 1);
        QCOMPARE(page.result(), HIDDfu::RESULT_PERMISSION_DENIED);
        QVERIFY(device->transcript().isEmpty());
        // Copied out because the prompts belong to the page, which is destroyed at the end of this
        // block.
        records = prompts->records;
    }
    ::chmod(node.constData(), 0600);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().text,
             QStringLiteral("Found %1:%2:L0003, but it cannot be opened: permission denied.")
                 .arg(desc.vid, 4, 16, QLatin1Char('0'))
                 .arg(desc.pid, 4, 16, QLatin1Char('0')));
    QCOMPARE(records.first().informative,
             QStringLiteral("Install the device rules (see README: Device access on Linux) and plug the device in again."));
}

void TestHIDDfuTestbed::cleanupTestCase()
{
    // As the program does after its event loop: the libraries let go of the devices first.
    HIDProxyDesktop::cleanup();
    Testbed::shutdown();
}

QTEST_MAIN(TestHIDDfuTestbed)
#include "tst_hiddfu_testbed.moc"
