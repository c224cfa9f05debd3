#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the command line picks a device with.
struct DeviceSelector {
    QString product; // a product string of the device database (wins over type)
    QString type;    // a device type key of the database ("boot1", ...)
    QString path;    // narrows USB candidates to this hidraw node or hidapi path
    QString serial;  // narrows USB candidates to this serial number
    QString device;  // an RS485 serial port: the device is on that bus
    quint32 baud = 0;  // 0: the stored "RS485/Baud"
    int address = -1;  // -1: scan the bus and take the first device that answers

    bool rs485() const { return !device.isEmpty(); }
    bool empty() const { return product.isEmpty() && type.isEmpty() && device.isEmpty(); }
};

// flash on several devices at once: every matching one (--all), or repeated selectors.
struct MultiSelection {
    bool all = false;
    QStringList paths;     // every --path given
    QStringList serials;   // every --serial given
    QStringList devices;   // every --device given: RS485 lines, flashed in parallel
    QList<int> addresses;  // --address 1,5,9: the devices of each line; empty: scan the bus
    int jobs = 4;          // devices (USB) or lines (RS485) flashed at once
    bool failFast = false; // start no device after the first failure
    QString report;        // write the summary as JSON to this file

    // More than one device may be meant: the run goes through the multi-device flash.
    bool active() const
    {
        return all || paths.size() > 1 || serials.size() > 1 || devices.size() > 1 || addresses.size() > 1 ||
               !report.isEmpty() || failFast;
    }
};

// One run of kxdfu as its command line asks for it.
struct ToolRequest {
    enum Command { Help, Version, List, Info, Inspect, Flash, Launch, Restart, EraseStorage, Pack };

    Command command = Help;
    // Set when the command line is wrong: the message, and nothing else is to be done.
    QString error;

    bool json = false;
    bool quiet = false;
    bool verbose = false;

    QString topic; // help: the command asked about, empty for the overview
    DeviceSelector selector;
    QString package;      // inspect, flash: the package file
    bool noLaunch = false;  // flash: leave the bootloader running
    QByteArray sha256;    // flash: the body's expected SHA-256 (32 bytes); empty: not checked
    QString pacing;       // flash: "fixed" or "adaptive"; empty: the setting DFU/Pacing
    MultiSelection multi; // flash: several devices
    quint32 board = 0;    // pack
    QString info;         // pack: the description
    QString body;         // pack: the firmware image file
    QString output;       // pack: the package to write
};
