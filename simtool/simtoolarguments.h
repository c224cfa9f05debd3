#pragma once

#include "simtoolrequest.h"

// kxdfu-sim's command line:
//
//     kxdfu-sim rs485 [--link PATH] [--baud B] [--image DIR] [--log FILE] [DEVICE...] [-- COMMAND...]
//     kxdfu-sim usb [--image DIR] [--log FILE] [DEVICE...] -- COMMAND [ARGS...]
//
// A pure function: any argument list gives a request (with `error` set when it is wrong),
// never a crash, an exit or output. Devices without an address get the lowest free one from
// 1 on; without product or serial, "DFU HID Interface" and SIM0001, SIM0002 ... by position.
// `arguments` holds the program name first.
SimToolRequest parseSimToolArguments(const QStringList &arguments);

// The help text (the device keys included).
QString simToolHelpText();

// The most devices one run simulates: the USB emulation holds a few descriptors per device in
// a table of 50, and more than a bus's worth of RS485 devices is no test of anything.
constexpr int MaxUsbDevices = 16;
constexpr int MaxRs485Devices = 32;
