/*
 * Validates and orders dotted decimal version strings without converting them to integers:
 * compareVersions splits both texts at dots and compares aligned parts with comparePart, a missing
 * part being an empty view.
 */
#include "versionnumber.h"

#include <QList>

bool isVersionNumber(QStringView text)
{
    if (text.isEmpty())
        return false;
    bool digitBefore = false;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (!digitBefore)
                return false;
            digitBefore = false;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        digitBefore = true;
    }
    // Rejects a trailing dot: "1." ends with digitBefore false, while "1..2" and ".1" fail at a
    // dot.
    return digitBefore;
}

namespace {

// Compared as digit strings rather than integers, so that no part of any length can overflow.
int comparePart(QStringView a, QStringView b)
{
    // Stripping leading zeros makes "007" equal "7" and an empty part equal "0"; after that the
    // longer digit string is larger, so "10" beats "9".
    while (a.startsWith(QLatin1Char('0')))
        a = a.mid(1);
    while (b.startsWith(QLatin1Char('0')))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

int compareVersions(QStringView a, QStringView b)
{
    const QList<QStringView> pa = a.split(QLatin1Char('.'));
    const QList<QStringView> pb = b.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const QStringView x = i < pa.size() ? pa.at(i) : QStringView();
        const QStringView y = i < pb.size() ? pb.at(i) : QStringView();
        const int r = comparePart(x, y);
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    return 0;
}
