#pragma once

#include "toolrequest.h"

// Runs one parsed command line to its end: help, version and usage errors, or the command,
// with one event sink for all its output. Returns the exit status (ExitStatus). Needs the
// application object (the device commands run its event loop).
int runTool(const ToolRequest &request);
