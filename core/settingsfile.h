#pragma once

#include <QString>
#include <QStringList>

// The files QSettings() reads for this application on this platform (the user's and the system's,
// for the application and for the organisation) that exist but are not regular files. QSettings
// opens them for reading on first use, and a FIFO there would block the start for ever.
// Needs the application's identity; touches none of the files.
QStringList unusableSettingsFiles();

// Call once after the identity is set and before any settings are used. When a settings file is
// unusable, warns and points QSettings at a private temporary directory for this run: the program
// starts with its defaults, and nothing is read from or written to the real files. Returns the
// unusable files (empty when all is well).
QStringList guardSettingsFiles();

// The user's settings file of this application (where QSettings() keeps what the window and
// kxdfu store), for texts that tell a person what to put there. Needs the application's
// identity; touches no file.
QString userSettingsFile();
