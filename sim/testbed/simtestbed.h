#pragma once

#include "usbdevicebehaviour.h"
#include "usbdevicedesc.h"

class SimBootloader;

// Puts a SimBootloader behind the emulated USB device of the umockdev test bed, so that the
// real hidapi, libusb and HIDProxyDesktop carry its traffic. Part of the kxsimtestbed
// library (it needs the test bed); the RS485 side goes through SimRs485Line.
class SimTestbed {
public:
    // Identity and interfaces of the device: HID interface 0, and the vendor bulk interface 1
    // when the model's config has it. Manufacturer "Tavrin", the given product and serial.
    static UsbDeviceDesc usbDesc(const SimBootloader &device, const QString &product, const QString &serial);
    // Feature, input and output reports and bulk OUT transfers answered by the model. The
    // callbacks run on umockdev's thread; the model is thread-safe.
    static UsbDeviceBehaviour usbBehaviour(SimBootloader *device);
};
