#pragma once

#include <QString>
#include <QtGlobal>

// Values that several command lines take (kxdfu's options, kxdfu-sim's options and device
// descriptions). Pure functions: each returns false and leaves `value` alone for text it does
// not take.

// The line speeds every program accepts, in Bd: on its command line, in a prompt, in the store.
constexpr quint32 MinBaud = 1200;
constexpr quint32 MaxBaud = 4000000;

// A board word: hexadecimal, optionally with 0x, at most 8 digits.
bool parseBoardValue(const QString &text, quint32 &value);
// A 32-bit word as the programs show it (a board, an address): 0x and 8 lower-case digits, which
// parseBoardValue() reads back.
QString hexWordText(quint32 value);
// A bus address: decimal -1..255; -1 and 255 scan the bus (given back as -1).
bool parseAddressValue(const QString &text, int &value);
// A line speed: decimal MinBaud..MaxBaud Bd.
bool parseBaudValue(const QString &text, quint32 &value);
