#pragma once

#include "toolrequest.h"

class EventSink;
struct DfuPackage;

// flash on many devices in one run: every matching USB device (or every --path/--serial given)
// in parallel, one runner each; every device of each RS485 line one after another, the lines in
// parallel; at most --jobs at once. Each device gets its own events, end event and summary row;
// one that fails never stops the others (unless --fail-fast: then no further one starts).
// `package` is the request's package, already accepted. Returns the exit status.
int runMultiFlash(const ToolRequest &request, const DfuPackage &package, EventSink &sink);
