#pragma once

// How kxdfu ends, one number per meaning. The numbers 0 to 6 mean what they mean for the
// window's unattended run (--accept); README holds the one table of both programs.
enum ExitStatus {
    EXIT_OK = 0,          // the command did what it was asked
    EXIT_FAILED = 1,      // the operation failed on the way (device, file or launch)
    EXIT_NO_DEVICE = 2,   // no device answered, or its serial port did not open
    EXIT_REFUSED = 3,     // the package was refused before anything was sent
    EXIT_NOT_STARTED = 4, // nothing could start: unknown type or product, unusable database
    EXIT_PERMISSION = 6,  // a matching device exists but cannot be opened: permission denied
    EXIT_AMBIGUOUS = 7,   // several devices match and nothing picks one of them
    EXIT_SOME_FAILED = 8, // flash on several devices: some were flashed, others failed or were not started
    EXIT_USAGE = 64,      // the command line is wrong: unknown command or option, bad value
    EXIT_SIGINT = 130,    // interrupted (SIGINT): 128 + the signal number
    EXIT_SIGTERM = 143,   // terminated (SIGTERM)
};
