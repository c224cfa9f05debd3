#include "theme.h"

// Placeholder until the theme service exists.
bool isDarkTheme()
{
    return false;
}

void applyTheme(const QCommandLineParser &) {}
