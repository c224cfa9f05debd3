#pragma once

#include <QString>

// Expands a leading "%USERPROFILE%" or "%HOMEPATH%" to the user's home directory and
// returns the canonical absolute path; empty when the file does not exist.
QString expandHomePath(const QString &path);
