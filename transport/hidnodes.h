#pragma once

#include <QList>
#include <QString>

// The HID device nodes the system lists, seen before anything opens them, and whether this
// process may open one (through the same open() a HID library would do).
//
// Used by device discovery to tell a user why a device that is there cannot be used: missing
// permissions (no device rules installed) read very differently from "no device". Pure
// enumeration: nothing stays open, nothing is sent to the device. Any thread.
namespace HidNodes {

enum Access {
    ACCESS_OK,     // the node opens for reading and writing
    ACCESS_DENIED, // the node exists, but this user may not open it (EACCES, EPERM)
    ACCESS_BUSY,   // someone holds the device exclusively (EBUSY)
    ACCESS_GONE,   // the node vanished meanwhile (ENOENT, ENODEV, ENXIO)
    ACCESS_FAILED, // any other error
};

struct Node {
    QString path; // the device node, such as /dev/hidraw0
    quint16 vid = 0;
    quint16 pid = 0;
    // Null when the device has no such string.
    QString manufacturer;
    QString product;
    QString serial;
};

// Nodes whose manufacturer and product strings match the patterns (whole string,
// case-sensitive regular expressions, empty: any), each node once, in the system's order.
QList<Node> list(const QString &manufacturer, const QString &product);

// Nodes of the device named "vvvv:pppp:serial" (the HID proxy's device name); a serial of "S/N"
// also matches a device without a serial string.
QList<Node> forDeviceName(const QString &name);

// Opens the node without blocking and without making it the controlling terminal, then closes
// it again. `reason` gets the system's text for a failure.
Access probe(const QString &path, QString *reason = nullptr);

} // namespace HidNodes
