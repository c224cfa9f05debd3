/*
 * Builds the raw bytes of an emulated USB HID device: the device descriptor, one configuration
 * descriptor holding HID interface 0 plus any extra interfaces with their endpoints, and string
 * descriptors. String indexes are fixed per string (1, 2, 3) and become 0 when the string is null,
 * so the device descriptor and stringDescriptor agree on which index answers which text. Every
 * multi-byte field goes through put16.
 */
#include "usbdescriptors.h"

namespace {

// Little-endian, as USB requires: 0x0200 is appended as 0x00 then 0x02.
void put16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char(value >> 8));
}

} // namespace

QByteArray UsbDeviceDesc::defaultReportDescriptor()
{
    static const unsigned char descriptor[] = {
        0x06, 0x00, 0xff,                                     // usage page (vendor)
        0x09, 0x01,                                           // usage 1
        0xa1, 0x01,                                           // collection (application)
        0x15, 0x00, 0x26, 0xff, 0x00, 0x75, 0x08, 0x95, 0x3f, // 63 bytes of 0..255
        0x85, 0x01, 0x09, 0x01, 0x91, 0x02,                   // output report 1
        0x85, 0x02, 0x09, 0x02, 0x81, 0x02,                   // input report 2
        0x85, 0x03, 0x09, 0x03, 0xb1, 0x02,                   // feature report 3
        0x85, 0x04, 0x09, 0x04, 0xb1, 0x02,                   // feature report 4
        0xc0,                                                 // end collection
    };
    // The QByteArray takes its own copy of the static table, so callers may change the result
    // freely.
    return QByteArray(reinterpret_cast<const char *>(descriptor), sizeof descriptor);
}

namespace UsbDescriptors {

quint8 manufacturerIndex(const UsbDeviceDesc &desc)
{
    // Tests isNull, not isEmpty: a non-null empty string still gets index 1 and a 2-byte
    // descriptor with no text.
    return desc.manufacturer.isNull() ? 0 : 1;
}

quint8 productIndex(const UsbDeviceDesc &desc)
{
    return desc.product.isNull() ? 0 : 2;
}

quint8 serialIndex(const UsbDeviceDesc &desc)
{
    return desc.serial.isNull() ? 0 : 3;
}

QByteArray deviceDescriptor(const UsbDeviceDesc &desc)
{
    QByteArray d;
    // USB device descriptor order: length 18, type 1, bcdUSB, class with subclass and protocol 0,
    // endpoint 0 packet size 64, the IDs, the three string indexes and one configuration.
    d.append(char(18));
    d.append(char(1));
    put16(d, 0x0200);
    d.append(char(desc.deviceClass));
    d.append(char(0));
    d.append(char(0));
    d.append(char(64));
    put16(d, desc.vid);
    put16(d, desc.pid);
    put16(d, desc.bcdDevice);
    d.append(char(manufacturerIndex(desc)));
    d.append(char(productIndex(desc)));
    d.append(char(serialIndex(desc)));
    d.append(char(1));
    return d;
}

QByteArray configurationDescriptor(const UsbDeviceDesc &desc)
{
    const QByteArray report =
        desc.reportDescriptor.isEmpty() ? UsbDeviceDesc::defaultReportDescriptor() : desc.reportDescriptor;

    QByteArray body;
    // Interface 0: HID with one interrupt IN endpoint.
    body.append("\x09\x04\x00\x00\x01\x03\x00\x00\x00", 9);
    body.append("\x09\x21\x11\x01\x00\x01\x22", 7);
    // The HID descriptor announces the length of the report descriptor actually used, so a custom
    // one is reported with its true size.
    put16(body, quint16(report.size()));
    body.append("\x07\x05\x81\x03", 4);
    put16(body, desc.hidPacketSize);
    body.append(char(1));

    for (int i = 0; i < desc.extraInterfaces.size(); ++i) {
        const UsbInterfaceDesc &itf = desc.extraInterfaces.at(i);
        body.append(char(9));
        body.append(char(4));
        // Extra interfaces are numbered from 1, after the HID interface 0.
        body.append(char(i + 1));
        body.append(char(0));
        body.append(char(itf.endpoints.size()));
        body.append(char(itf.classCode));
        body.append(char(itf.subClass));
        body.append(char(itf.protocol));
        body.append(char(0));
        for (const UsbEndpointDesc &ep : itf.endpoints) {
            body.append(char(7));
            body.append(char(5));
            body.append(char(ep.address));
            body.append(char(ep.attributes));
            put16(body, ep.maxPacketSize);
            body.append(char(ep.interval));
        }
    }

    QByteArray config;
    config.append(char(9));
    config.append(char(2));
    // Total length covers header and body: with no extra interfaces the body is 25 bytes (9
    // interface, 9 HID, 7 endpoint), giving 34; one vendorBulk interface adds 9 + 2 × 7 = 23,
    // giving 57.
    put16(config, quint16(9 + body.size()));
    config.append(char(1 + desc.extraInterfaces.size()));
    config.append(char(1));
    config.append(char(0));
    config.append(char(0x80));
    config.append(char(50));
    return config + body;
}

QByteArray stringDescriptor(const UsbDeviceDesc &desc, quint8 index)
{
    QString text;
    // Index 0 is checked first, so an absent string's index 0 never selects its text; asking for
    // index 1 while the manufacturer is null falls through to the empty array.
    if (index == 0) {
        return QByteArray("\x04\x03\x09\x04", 4);
    } else if (index == manufacturerIndex(desc)) {
        text = desc.manufacturer;
    } else if (index == productIndex(desc)) {
        text = desc.product;
    } else if (index == serialIndex(desc)) {
        text = desc.serial;
    } else {
        return QByteArray();
    }
    QByteArray d;
    // The length counts the 2-byte header plus two bytes per UTF-16 unit: the serial "0001" gives
    // 10.
    d.append(char(2 + 2 * text.size()));
    d.append(char(3));
    for (const QChar c : text)
        put16(d, c.unicode());
    return d;
}

} // namespace UsbDescriptors
