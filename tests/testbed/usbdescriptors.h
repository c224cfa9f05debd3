#pragma once

#include "usbdevicespec.h"

// Pure builders of the bytes and sysfs text an emulated device is made of.
namespace UsbDescriptors {

// String descriptor indexes the device descriptor uses (0 when the string is absent).
quint8 manufacturerIndex(const UsbDeviceSpec &desc);
quint8 productIndex(const UsbDeviceSpec &desc);
quint8 serialIndex(const UsbDeviceSpec &desc);

QByteArray deviceDescriptor(const UsbDeviceSpec &desc);
// Configuration 1 with the HID interface 0 and the extra interfaces, endpoints included.
QByteArray configurationDescriptor(const UsbDeviceSpec &desc);
// A standard string descriptor (type 3, UTF-16LE); index 0 is the language table (0x0409).
QByteArray stringDescriptor(const UsbDeviceSpec &desc, quint8 index);

} // namespace UsbDescriptors
