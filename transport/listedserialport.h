#pragma once

#include <QString>

// A serial port a user may pick: one the system lists, or a virtual one configured under
// "RS485/VirtualPorts" (a pty or a symlink to one, named by its path).
struct ListedSerialPort {
    // The name UARTCommunicator::open() takes: the system's port name, or the virtual path.
    QString name;
    QString systemLocation;
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool hasVendorId = false;
    quint16 vendorId = 0;
    bool hasProductId = false;
    quint16 productId = 0;
    bool isVirtual = false;
};
