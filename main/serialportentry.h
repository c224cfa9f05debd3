#pragma once

#include <QList>
#include <QString>

// What the serial port prompt shows of one port. A plain record rather than QSerialPortInfo so
// that other sources (virtual ports, tests) can supply ports the system does not list.
struct SerialPortEntry {
    QString portName;
    QString manufacturer;
    quint16 vendorIdentifier = 0; // 0 when the port has no USB vendor
    QString serialNumber;
};

// The system's serial ports as QSerialPortInfo::availablePorts() lists them.
QList<SerialPortEntry> availableSerialPorts();
