#pragma once

#include "dfurequest.h"

class QCommandLineParser;

// Defines every option of the program on `parser`: version and help, the description, then
// --ignore-dark, --lang, --type, --product, --file, --accept (hidden from help), --device,
// --baud and --address, in that order. The defaults of --baud and --address only show in
// the help text; requestFromCommandLine takes nothing from an option that was not given.
void setupCommandLine(QCommandLineParser &parser);

// The request for the main window from a parser that has processed the command line.
// --product wins over --type. A --baud that is not a decimal number gives 0 (ask); an
// --address that is not a decimal bus address (0..254) gives -1 (ask, or scan all).
DfuRequest requestFromCommandLine(const QCommandLineParser &parser);
