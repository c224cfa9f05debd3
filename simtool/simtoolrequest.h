#pragma once

#include "simdevicedescription.h"

#include <QList>
#include <QString>
#include <QStringList>

// What kxdfu-sim's command line asks for (see parseSimToolArguments()).
struct SimToolRequest {
    enum Mode { Help, Version, Rs485, Usb };
    Mode mode = Help;
    // A usage error: the run ends with status 64 and this text.
    QString error;

    // rs485: a symlink to the bus's pseudo-terminal, and the line speed the commands name.
    QString link;
    quint32 baud = 115200;
    // Where each device's flash image and the protocol trace go (empty: nowhere).
    QString imageDir;
    QString logFile;
    // Every device with its address (rs485) or product and serial (usb) filled in.
    QList<SimDeviceDescription> devices;
    // usb: the program to run and its arguments.
    QStringList command;
};
