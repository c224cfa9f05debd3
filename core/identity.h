#pragma once

#include <QString>

// The names that address the per-user settings store. The window and the command-line tool
// carry the same ones, so the serial line settings, the virtual ports and the operation limits
// a user set in one apply to the other.

// The maker's web domain: namespaces the per-user settings and is handed to the updater.
inline const QString kOrganisationName = QStringLiteral("kxdevices.example");
inline const QString kApplicationName = QStringLiteral("KXHidDFU");
inline const QString kApplicationVersion = QStringLiteral("0.3.0");

// Gives the application object its organisation, name and version and lets Qt look for
// plug-ins next to the executable. Call once, right after the application object exists and
// before any settings are read. Needs only Qt Core.
void setProgramIdentity();
