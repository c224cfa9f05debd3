#pragma once

#include <QString>
#include <cstdint>

// What the command line asks for, handed to the main window. The main window
// fills `transport` from the device database and uses the rest as working storage.
struct DfuRequest {
    bool accept = false;
    QString type;
    QString product;
    QString file;
    QString device;
    uint32_t baud = 0;    // 0: not given (ask, later 115200)
    int32_t address = -1; // -1: not given (scan all)
    QString transport;
};
