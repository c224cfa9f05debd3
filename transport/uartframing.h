#pragma once

#include "uartmessage.h"

#include <QList>

// RS485 framing: 0x7E, payload length n (0..255), address, n payload bytes, then the sum of
// all preceding frame bytes modulo 256. There is no escaping: the length alone fixes where a
// frame ends, so a marker value inside a frame is data.

namespace UARTFraming {

constexpr char Marker = 0x7E;
constexpr int Overhead = 4;
constexpr int MaxPayload = 255;

// The frame for `payload` to `addr`; empty when the payload is longer than 255 bytes.
QByteArray buildFrame(uint8_t addr, const QByteArray &payload);

// Takes every complete frame off the front of `buffer` and returns the messages whose
// checksum matches, in order. Bytes before a marker and frames with a bad checksum are
// dropped; an incomplete frame at a marker stays in the buffer for the next call.
QList<UARTMessage> parseFrames(QByteArray &buffer);

} // namespace UARTFraming
