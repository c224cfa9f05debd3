#include "simtestbed.h"

#include "simbootloader.h"

#include <QList>

UsbDeviceDesc SimTestbed::usbDesc(const SimBootloader &device, const QString &product, const QString &serial)
{
    UsbDeviceDesc desc;
    desc.vid = 0x1209;
    desc.pid = 0xdf00;
    desc.manufacturer = QStringLiteral("Tavrin");
    desc.product = product;
    desc.serial = serial;
    if (device.config().vendorInterface) {
        UsbInterfaceDesc bulk = UsbInterfaceDesc::vendorBulk();
        bulk.classCode = device.config().interface1Class;
        desc.extraInterfaces = {bulk};
    }
    return desc;
}

UsbDeviceBehaviour SimTestbed::usbBehaviour(SimBootloader *device)
{
    // An emulated device stays in the test bed for the process's life, and so does the model its
    // callbacks use: held here, it is owned for that long rather than lost to a leak checker.
    static QList<SimBootloader *> *const lasting = new QList<SimBootloader *>;
    lasting->append(device);

    UsbDeviceBehaviour behaviour;
    const auto read = [device](quint8 id, bool asInput) -> std::optional<QByteArray> {
        QByteArray payload;
        if (!device->readReport(id, asInput, payload))
            return std::nullopt;
        return payload;
    };
    behaviour.getFeature = [read](quint8 id) { return read(id, false); };
    behaviour.getInput = [read](quint8 id) { return read(id, true); };
    behaviour.outputReport = [device](const QByteArray &report) { device->outputReport(report); };
    behaviour.bulkOut = [device](quint8 endpoint, const QByteArray &data) {
        Q_UNUSED(endpoint);
        device->bulkOut(data);
    };
    return behaviour;
}
