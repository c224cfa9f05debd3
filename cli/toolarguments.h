#pragma once

#include "toolrequest.h"

#include <QStringList>

// The command line of kxdfu: "kxdfu [global options] COMMAND [options] [arguments]". Pure
// functions: any argument list gives a request (with `error` set when it is wrong), never a
// crash, an exit or output.

// `arguments` holds the program name first, as QCoreApplication::arguments() does.
ToolRequest parseToolArguments(const QStringList &arguments);

// The help of one command (its name as typed), or the overview for an empty topic; empty for
// a topic that is no command.
QString toolHelpText(const QString &topic);

// Option values. Each returns false and leaves `value` alone for text it does not take.
// A board word: hexadecimal, optionally with 0x, at most 8 digits.
bool parseBoardValue(const QString &text, quint32 &value);
// A SHA-256: exactly 64 hexadecimal digits.
bool parseSha256Value(const QString &text, QByteArray &value);
// A bus address: decimal -1..255; -1 and 255 scan the bus (given back as -1).
bool parseAddressValue(const QString &text, int &value);
// flash --address 1,5,9: each 0..254, none twice.
bool parseAddressList(const QString &text, QList<int> &values);
// flash --jobs: 1..64.
bool parseJobsValue(const QString &text, int &value);
// A line speed: decimal 1..4000000 bit/s.
bool parseBaudValue(const QString &text, quint32 &value);
