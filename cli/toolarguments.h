#pragma once

#include "optionvalues.h"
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

// Option values of kxdfu alone (optionvalues.h holds the shared ones). Each returns false and
// leaves `value` alone for text it does not take.
// A SHA-256: exactly 64 hexadecimal digits.
bool parseSha256Value(const QString &text, QByteArray &value);
// flash --address 1,5,9: each 0..254, none twice.
bool parseAddressList(const QString &text, QList<int> &values);
// flash --jobs: 1..64.
bool parseJobsValue(const QString &text, int &value);
