#pragma once

#include <QByteArray>
#include <QMetaType>

// One addressed RS485 message. An address of 255 with an empty payload is what
// UARTCommunicator::get() returns when its queue is empty; 255 is also the broadcast address.
struct UARTMessage {
    uint8_t addr = 255;
    QByteArray data;

    bool isEmpty() const { return addr == 255 && data.isEmpty(); }
    bool operator==(const UARTMessage &o) const { return addr == o.addr && data == o.data; }
};
Q_DECLARE_METATYPE(UARTMessage)
