/*
 * Builds the USB identity and the host-side callbacks for an emulated SimBootloader. usbSpec adds
 * a vendor bulk interface, carrying the model's interface1Class, only when the config asks for
 * one. usbBehaviour sends feature, input, output and bulk traffic to the same model pointer, so
 * the device must outlive the behaviour.
 */
#include "simtestbed.h"

#include "simbootloader.h"

UsbDeviceSpec SimTestbed::usbSpec(const SimBootloader &device, const QString &product, const QString &serial)
{
    UsbDeviceSpec spec;
    spec.vid = 0x1209;
    spec.pid = 0xdf00;
    spec.manufacturer = QStringLiteral("Tavrin");
    spec.product = product;
    spec.serial = serial;
    if (device.config().vendorInterface) {
        UsbInterfaceSpec bulk = UsbInterfaceSpec::vendorBulk();
        bulk.classCode = device.config().interface1Class;
        spec.extraInterfaces = {bulk};
    }
    return spec;
}

UsbDeviceBehaviour SimTestbed::usbBehaviour(SimBootloader *device)
{
    UsbDeviceBehaviour behaviour;
    // A failed readReport becomes nullopt. The feature and input getters differ only in the
    // asInput flag passed here.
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
