#pragma once

#include <QString>
#include <cstdint>

// What the command line asks for, handed to the main window. The main window
// fills `transport` from the device database and uses the rest as working storage.
struct DfuRequest {
    // The highest address of a single RS485 device; 255 is broadcast (a bus scan).
    static constexpr int32_t MaxAddress = 254;
    static constexpr int32_t ScanAddress = 255;

    bool accept = false;
    QString type;
    QString product;
    QString file;
    QString device;
    uint32_t baud = 0;    // 0: not given (ask; unattended: the stored "RS485/Baud")
    int32_t address = -1; // -1: not given (ask; unattended: scan the bus); 255: scan the bus
    // A --baud that is a number outside MinBaud..MaxBaud (optionvalues.h), as written: said to the user, and an
    // unattended run does not start.
    QString badBaud;
    QString transport;
};
