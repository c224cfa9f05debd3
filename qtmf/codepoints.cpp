/*
 * Reads the name list line by line into a hash from glyph name to code point.
 */
#include "codepoints.h"

#include <QList>

QHash<QString, uint> parseCodepoints(const QByteArray &text)
{
    QHash<QString, uint> codepoints;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        const QStringList parts =
            QString::fromLatin1(line).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const uint value = parts.at(1).toUInt(&ok, 16);
        codepoints.insert(parts.at(0), ok ? value : 0);
    }
    return codepoints;
}
