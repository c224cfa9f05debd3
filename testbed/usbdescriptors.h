#pragma once

#include "usbdevicedesc.h"

// Pure builders of the bytes and sysfs text an emulated device is made of.
namespace UsbDescriptors {

// String descriptor indexes the device descriptor uses (0 when the string is absent).
quint8 manufacturerIndex(const UsbDeviceDesc &desc);
quint8 productIndex(const UsbDeviceDesc &desc);
quint8 serialIndex(const UsbDeviceDesc &desc);

QByteArray deviceDescriptor(const UsbDeviceDesc &desc);
// Configuration 1 with the HID interface 0 and the extra interfaces, endpoints included.
QByteArray configurationDescriptor(const UsbDeviceDesc &desc);
// A standard string descriptor (type 3, UTF-16LE); index 0 is the language table (0x0409).
QByteArray stringDescriptor(const UsbDeviceDesc &desc, quint8 index);

} // namespace UsbDescriptors
