#pragma once

#include "toolrequest.h"

class EventSink;

// The commands of kxdfu, one function each; every one reports through `sink` (ending with its
// end event) and returns the exit status (ExitStatus).

// Offline: what a package holds, or the refusal the DFU page gives for it.
int runInspect(const ToolRequest &request, EventSink &sink);
// Offline: writes a package around a firmware image, then reads it back as inspect does.
int runPack(const ToolRequest &request, EventSink &sink);

// Device commands: through the discovery layer, the device's transport and the runner.
int runList(const ToolRequest &request, EventSink &sink);
int runInfo(const ToolRequest &request, EventSink &sink);
int runFlash(const ToolRequest &request, EventSink &sink);
// launch and restart: one bootloader command.
int runBootloaderCommand(const ToolRequest &request, EventSink &sink);
int runEraseStorage(const ToolRequest &request, EventSink &sink);
