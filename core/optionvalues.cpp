/*
 * Parses and formats the option values that several command lines share. Each parser writes
 * `value` only after the whole text is accepted, so a rejected text leaves the caller's variable
 * as it was.
 */
#include "optionvalues.h"

#include <QRegularExpression>

namespace {
constexpr int kBroadcast = 255;
} // namespace

bool parseBoardValue(const QString &text, quint32 &value)
{
    static const QRegularExpression hex(QStringLiteral("^(0[xX])?([0-9A-Fa-f]{1,8})$"));
    const QRegularExpressionMatch match = hex.match(text);
    if (!match.hasMatch())
        return false;
    // The regex allows at most 8 hex digits, so the conversion cannot overflow: "0xffffffff" gives
    // 4294967295.
    value = match.captured(2).toUInt(nullptr, 16);
    return true;
}

QString hexWordText(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

bool parseAddressValue(const QString &text, int &value)
{
    bool ok = false;
    const int address = text.toInt(&ok, 10);
    if (!ok || address < -1 || address > kBroadcast)
        return false;
    // Both scan spellings reach the caller as -1: "255" gives -1, "-1" gives -1 and "7" gives 7.
    value = address == kBroadcast ? -1 : address;
    return true;
}

bool parseBaudValue(const QString &text, quint32 &value)
{
    bool ok = false;
    const uint baud = text.toUInt(&ok, 10);
    // A leading '+' is refused on its own terms: "+9600" fails even though its digits are in
    // range.
    if (!ok || baud < MinBaud || baud > MaxBaud || text.startsWith(QLatin1Char('+')))
        return false;
    value = baud;
    return true;
}
