/*
 * Turns QSerialPortInfo::availablePorts() into SerialPortEntry records, one per port and in the
 * same order; with no ports the list is empty.
 */
#include "serialportentry.h"

#include <QSerialPortInfo>

QList<SerialPortEntry> availableSerialPorts()
{
    QList<SerialPortEntry> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append({info.portName(), info.manufacturer(), info.vendorIdentifier(), info.serialNumber()});
    return ports;
}
