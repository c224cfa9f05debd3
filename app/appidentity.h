#pragma once

#include <QString>

// The maker's web domain: namespaces the per-user settings and is handed to the updater.
inline const QString kOrganisationName = QStringLiteral("kxdevices.example");

// Gives the application object its identity (organisation, name "KXHidDFU", version, window
// icon) and lets Qt look for plug-ins next to the executable. Call once, right after the
// application object exists and before any settings are read.
void setApplicationIdentity();
