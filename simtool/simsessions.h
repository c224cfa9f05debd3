#pragma once

#include "simtoolrequest.h"

// The two ways kxdfu-sim serves its devices. Each returns the exit status and writes its human
// text to stderr; both need the application object and the signal watcher.

// A pseudo-terminal RS485 bus, served until SIGINT or SIGTERM, or while the request's command
// runs.
int runRs485Bus(const SimToolRequest &request);

// Emulated USB bootloaders, served while the request's command runs (the process must run
// under umockdev's preload library).
int runUsbCommand(const SimToolRequest &request);

// A path or word as a POSIX shell reads it back (quoted when it needs to be).
QString shellWord(const QString &word);
