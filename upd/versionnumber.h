#pragma once

#include <QStringView>

// Version numbers as the update feed and the application write them: decimal numbers separated by
// dots ("0.3.0"). Pure functions, safe on any input.

// True when the text is one or more runs of decimal digits separated by single dots.
bool isVersionNumber(QStringView text);

// Compares two version numbers part by part as unbounded decimal numbers; missing parts count as 0,
// so "0.3" equals "0.3.0". Returns <0, 0 or >0. Both texts must pass isVersionNumber.
int compareVersions(QStringView a, QStringView b);
