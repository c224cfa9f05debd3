#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One endpoint of an emulated USB interface.
struct UsbEndpointDesc {
    quint8 address = 0x81;    // bit 7 set: IN
    quint8 attributes = 0x02; // bits 1..0: 0 control, 1 isochronous, 2 bulk, 3 interrupt
    quint16 maxPacketSize = 64;
    quint8 interval = 0;
};

// An interface after the HID interface 0 (which the test bed always builds).
struct UsbInterfaceDesc {
    quint8 classCode = 0xff;
    quint8 subClass = 0;
    quint8 protocol = 0;
    QList<UsbEndpointDesc> endpoints;

    // A vendor-class interface with one bulk OUT (0x02) and one bulk IN (0x82) endpoint.
    static UsbInterfaceDesc vendorBulk(quint16 packetSize = 64)
    {
        UsbInterfaceDesc desc;
        desc.endpoints = {{0x02, 0x02, packetSize, 0}, {0x82, 0x02, packetSize, 0}};
        return desc;
    }
};

// An emulated USB HID device as data: identity, strings and interfaces. A null QString means
// the device has no such string (its descriptor index is 0 and sysfs has no attribute).
struct UsbDeviceDesc {
    quint16 vid = 0x1d50;
    quint16 pid = 0x6020;
    quint16 bcdDevice = 0x0100;
    quint8 deviceClass = 0;
    QString manufacturer = QStringLiteral("Tavrin");
    QString product = QStringLiteral("DFU");
    QString serial = QStringLiteral("0001");
    // HID report descriptor; empty: a vendor page with output report 1, input report 2 and
    // feature reports 3 and 4 of 63 bytes each.
    QByteArray reportDescriptor;
    quint16 hidPacketSize = 64;
    QList<UsbInterfaceDesc> extraInterfaces;
    // False: the USB device's sysfs node has no `devpath`, so the hidraw node does not tell
    // where the device is plugged in (libusb still finds its port from the node's name).
    bool tellsPlace = true;

    static QByteArray defaultReportDescriptor();
};
