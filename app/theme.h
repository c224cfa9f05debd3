#pragma once

class QCommandLineParser;
class QPalette;
class QVariant;

// The system-wide dark-mode preference, read once and cached for the process;
// false after --ignore-dark.
bool isDarkTheme();

// Installs the dark look (Fusion style, dark palette, blue tooltips) when the
// preference is on and --ignore-dark is not given. Call once, before any window exists.
void applyTheme(const QCommandLineParser &parser);

// Replaces the cached preference, as if the system had answered `dark`. Lets tests and
// platforms without a readable preference decide the look before applyTheme runs.
void setDarkThemePreference(bool dark);

// Whether the Windows "AppsUseLightTheme" value asks for dark applications: only an
// existing value equal to 0 does.
bool darkFromLightThemeValue(const QVariant &appsUseLightTheme);

// The dark palette: the default palette with the dark roles set on top.
QPalette darkPalette();

// The style sheet that turns tooltips blue with white text in the dark look.
extern const char *const kDarkToolTipStyleSheet;
