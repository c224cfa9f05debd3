#pragma once

#include "dfurequest.h"

#include <QString>

class QCommandLineParser;

// Defines every option of the program on `parser`: version and help, the description, then
// --ignore-dark, --lang, --type, --product, --file, --accept (hidden from help), --device,
// --baud and --address, in that order, and the optional argument [file] (the same as --file).
// The defaults of --baud and --address only show in the help text; requestFromCommandLine
// takes nothing from an option that was not given.
void setupCommandLine(QCommandLineParser &parser);

// Why a command line the parser accepted is still refused (more than one firmware file, given
// as arguments or with --file); empty when it is fine.
QString commandLineError(const QCommandLineParser &parser);

// The request for the main window from a parser that has processed the command line.
// --product wins over --type; the file is --file's or the argument's. A --baud that is not a
// decimal number (or is 0) gives 0 (not given); a number outside MinBaud..MaxBaud
// (optionvalues.h) goes to badBaud.
// An --address that is not 0..255 gives -1 (not given); 255 asks for a bus scan.
DfuRequest requestFromCommandLine(const QCommandLineParser &parser);
