#include "hidproxydesktop.h"
#include "testbed.h"

#include <QtTest>

class TestHIDProxyDesktop : public QObject {
    Q_OBJECT
private slots:
    void smoke();
};

void TestHIDProxyDesktop::smoke()
{
    KX_REQUIRE_TESTBED();
    UsbDeviceSpec spec;
    spec.extraInterfaces = {UsbInterfaceSpec::vendorBulk()};
    UsbDeviceBehaviour b;
    b.getFeature = [](quint8 id) -> std::optional<QByteArray> { return QByteArray(14, char(id)); };
    EmulatedUsbDevice *dev = Testbed::instance()->addUsbDevice(spec, b);
    QVERIFY(dev);
    HIDProxyDesktop proxy;
    const QStringList names = proxy.devices("Tavrin", "DFU");
    qDebug() << names;
    QVERIFY(!names.isEmpty());
    QVERIFY(proxy.setDevice(names.first()));
    qDebug() << proxy.device();
    QByteArray data;
    QVERIFY(proxy.getFeature(14, data, 3));
    qDebug() << data.toHex();
    qDebug() << proxy.interfaceCount() << proxy.interfaceClass(1).classCode;
    QVERIFY(proxy.bulkWrite(1, QByteArray(128, 'x'), 1000));
    qDebug() << dev->bulkOutUrbs().size();
    QVERIFY(proxy.send("\x01\x02", 2, 1));
    qDebug() << dev->outputReports();
    dev->pushInputReport(QByteArray("\x02hello", 6));
    qDebug() << proxy.waitInput(500);
    proxy.close();
}

QTEST_GUILESS_MAIN(TestHIDProxyDesktop)
#include "tst_hidproxydesktop.moc"
