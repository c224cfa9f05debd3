#pragma once

class QCommandLineParser;

// The system-wide dark-mode preference, read once and cached for the process;
// false after --ignore-dark.
bool isDarkTheme();

// Installs the dark look (Fusion style, dark palette, blue tooltips) when the
// preference is on and --ignore-dark is not given. Call once, before any window exists.
void applyTheme(const QCommandLineParser &parser);
