#pragma once

#include "commandline.h"

#include <QCommandLineParser>
#include <QStringList>

// Sets up `parser` with the program's options and parses `args` as if they followed the
// program name; false (with the parser's error text) for a command line the program refuses.
inline bool parseCommandLine(QCommandLineParser &parser, const QStringList &args)
{
    setupCommandLine(parser);
    return parser.parse(QStringList{QStringLiteral("kxhiddfu")} + args);
}
