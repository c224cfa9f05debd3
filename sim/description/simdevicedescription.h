#pragma once

#include "simdeviceconfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// One simulated bootloader as a person describes it on kxdfu-sim's command line: a list of
// `key=value` items separated by commas, such as
//
//     address=5,board=0xC0FFEE,unit-status=6@10
//
// Identity and behaviour land in `config` (the model's own description); what belongs to
// the adapter that puts the model on a line or a bus (address, name, product, serial) is kept
// beside it. A key that is not given leaves its field at the model's default, or for the
// adapter's fields at the "not given" value, so that the program can number devices itself.
struct SimDeviceDescription {
    SimDeviceConfig config;
    // RS485 bus address 0..254; -1: not given.
    int address = -1;
    // RS485 discovery name (at most 24 bytes); empty: not given.
    QByteArray name;
    // USB product and serial strings; empty: not given.
    QString product;
    QString serial;
    // The keys given, in the order given (to tell which ones a transport cannot use), and the
    // description as given.
    QStringList keys;
    QString text;
};

struct SimDeviceDescriptionParse {
    bool ok = false;
    QString error; // one line naming the key or item at fault, when !ok
    SimDeviceDescription description;
};

// Parses a device description. Safe on any input: text that is not a description gives an
// error, never a crash. An empty text is a device with every default.
SimDeviceDescriptionParse parseSimDeviceDescription(const QString &text);

// Every key with its values and meaning, one per line, for help texts and manual pages.
QString simDeviceDescriptionHelp();

// The keys that only mean something on one transport.
QStringList simDeviceUsbKeys();
QStringList simDeviceRs485Keys();
