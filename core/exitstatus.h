#pragma once

// How the programs end, one number per meaning: the window's unattended run (--accept), kxdfu
// and kxdfu-sim return the same number for the same outcome. README holds the one table that
// documents them; the numbers are what scripts test, so none may change.
enum ExitStatus {
    EXIT_OK = 0,          // the command did what it was asked (window: flashed and launched)
    EXIT_FAILED = 1,      // the operation failed on the way (device, file or launch)
    EXIT_NO_DEVICE = 2,   // no device answered, or its serial port did not open
    EXIT_REFUSED = 3,     // the package was refused before anything was sent
    EXIT_NOT_STARTED = 4, // nothing could start: unknown type or product, no transport or port,
                          // a line speed out of range, unusable database
    EXIT_INCOMPLETE = 5,  // window: the page ended without a flash (Disconnect, a tool command)
    EXIT_PERMISSION = 6,  // a matching device exists but cannot be opened: permission denied
    EXIT_AMBIGUOUS = 7,   // kxdfu: several devices match and nothing picks one of them
    EXIT_SOME_FAILED = 8, // kxdfu flash on several devices: some were flashed, others not
    EXIT_USAGE = 64,      // kxdfu: the command line is wrong (unknown command or option, bad value)
    EXIT_COMMAND_NOT_RUN = 127, // kxdfu-sim: the command after -- could not be started
    EXIT_SIGINT = 130,    // kxdfu: interrupted by SIGINT, 128 + the signal number
    EXIT_SIGTERM = 143,   // kxdfu: terminated by SIGTERM
};
