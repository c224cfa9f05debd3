#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Parses the icon font's name list: one glyph per line, "name hex" (for example "launch e895").
// Blanks around a line and between its fields are ignored; lines with other than two fields are
// skipped; a number that is not hexadecimal gives 0; a name met twice keeps its last value.
QHash<QString, uint> parseCodepoints(const QByteArray &text);
