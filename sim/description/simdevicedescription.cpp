/*
 * Turns a comma-separated key=value text into a SimDeviceDescription by looking each key up in
 * kKeys, whose rows pair a name, a value form, a help text and an apply function that checks the
 * value and writes it into a Draft. parseSimDeviceDescription refuses empty items, items without
 * '=', unknown or repeated keys and bad values, each with a one-line error. It then checks the
 * rules that join keys and applies wrong-board last. The same table feeds the help text and the
 * key list in errors, so a new row is at once parsed and documented.
 */
#include "simdevicedescription.h"

#include "optionvalues.h"

#include <QRegularExpression>

#include <climits>

namespace {

// The model keeps three bytes per byte of its area; beyond this a typo costs gigabytes.
constexpr quint32 kMaxSpace = 16u * 1024 * 1024;
// Upper bounds on poll counts, busy times in milliseconds (also erase-silence) and unit indices
// (unit-status, stop-after, offset-jump); larger values give a bad-value error.
constexpr int kMaxPolls = 1000000;
constexpr int kMaxBusyMs = 600000;
constexpr int kMaxUnitIndex = 10000000;
// Lengths of the fields that carry the texts: a USB string descriptor (in UTF-16 units), the
// RS485 discovery reply and the version report.
constexpr int kMaxUsbString = 126;
constexpr int kMaxName = 24;
constexpr int kMaxVersion = 32;

// A description while its items are read: what applies only once all are known rides along.
struct Draft : SimDeviceDescription {
    // Set by wrong-board=on; the board word is inverted only after every item is applied, so a
    // board= item may stand before or after it.
    bool wrongBoard = false;
};

// Applies `value` to `description`; false when the value is not one the key takes.
using Apply = bool (*)(const QString &value, Draft &description);

// One row of kKeys; the parser matches `name` exactly and case-sensitively against the trimmed key
// text.
struct Key {
    const char *name;
    const char *value; // the form of the value, for help texts and errors
    const char *meaning;
    Apply apply;
};

// Only 1 to 9 plain digits pass (no sign, no spaces, leading zeros allowed), so toInt cannot
// overflow before the range check: "007" with 0..254 gives 7, while "-1" and "1000000000" fail.
bool parseCount(const QString &text, int min, int max, int &value)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return false;
    const int number = text.toInt();
    if (number < min || number > max)
        return false;
    value = number;
    return true;
}

// Decimal or 0x hexadecimal, any 32-bit value.
bool parseWord(const QString &text, quint32 &value)
{
    // The pattern lets ten decimal digits through, which can exceed 32 bits, so the text is parsed
    // as 64 bits and checked: "4294967295" passes, "4294967296" fails.
    static const QRegularExpression word(QStringLiteral("^(0[xX][0-9A-Fa-f]{1,8}|[0-9]{1,10})$"));
    if (!word.match(text).hasMatch())
        return false;
    bool ok = false;
    const qulonglong number = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                  ? text.mid(2).toULongLong(&ok, 16)
                                  : text.toULongLong(&ok, 10);
    if (!ok || number > 0xFFFFFFFFull)
        return false;
    value = quint32(number);
    return true;
}

// Only lowercase "on" and "off" are taken; "ON" or "1" are bad values.
bool parseSwitch(const QString &text, bool &value)
{
    if (text == QLatin1String("on") || text == QLatin1String("off")) {
        value = text == QLatin1String("on");
        return true;
    }
    return false;
}

// "forever" becomes INT_MAX, the largest count the int field holds, instead of a separate flag.
bool parsePolls(const QString &text, int &value)
{
    if (text == QLatin1String("forever")) {
        value = INT_MAX;
        return true;
    }
    return parseCount(text, 0, kMaxPolls, value);
}

// Milliseconds with up to three decimals, given back in microseconds.
bool parseBusyTime(const QString &text, int &us)
{
    // The fraction is padded on the right to three digits: "0.5" gives 500 µs, "200" (empty
    // fraction padded to "000") gives 200000 µs. 600000 ms passes, 600000.001 does not, and the
    // largest result, 6e8 µs, fits an int.
    static const QRegularExpression ms(QStringLiteral("^([0-9]{1,6})(\\.([0-9]{1,3}))?$"));
    const QRegularExpressionMatch match = ms.match(text);
    if (!match.hasMatch())
        return false;
    const int whole = match.captured(1).toInt();
    const int fraction = match.captured(3).leftJustified(3, QLatin1Char('0')).toInt();
    if (whole > kMaxBusyMs || (whole == kMaxBusyMs && fraction > 0))
        return false;
    us = whole * 1000 + fraction;
    return true;
}

// The limit counts UTF-8 bytes, not characters: twelve two-byte characters fill the 24 bytes of a
// name exactly. Empty text and embedded NULs are refused.
bool parseText(const QString &text, int maxBytes, QByteArray &value)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() > maxBytes || bytes.contains('\0'))
        return false;
    value = bytes;
    return true;
}

// The limit counts UTF-16 units (QString::size), so a character outside the Basic Multilingual
// Plane counts as two.
bool parseUsbString(const QString &text, QString &value)
{
    if (text.isEmpty() || text.size() > kMaxUsbString || text.contains(QChar(0)))
        return false;
    value = text;
    return true;
}

// The row order sets the order of the help lines and of the key list in unknown-key errors.
const Key kKeys[] = {
    {"address", "0..254", "RS485 bus address (default: 1, 2, 3 ... in the order given)",
     [](const QString &v, Draft &s) { return parseCount(v, 0, 254, s.address); }},
    {"name", "TEXT", "RS485 name in bus scans, at most 24 bytes (default: KX-RS485)",
     [](const QString &v, Draft &s) { return parseText(v, kMaxName, s.name); }},
    {"product", "TEXT", "USB product string (default: DFU HID Interface)",
     [](const QString &v, Draft &s) { return parseUsbString(v, s.product); }},
    {"serial", "TEXT", "USB serial number (default: SIM0001, SIM0002 ... in the order given)",
     [](const QString &v, Draft &s) { return parseUsbString(v, s.serial); }},
    {"bulk", "on|off", "USB: the fast vendor bulk interface next to the HID interface (default: on)",
     [](const QString &v, Draft &s) { return parseSwitch(v, s.config.vendorInterface); }},
    {"board", "0xHEX", "board word in the status record (default: 0xC0FFEE)",
     [](const QString &v, Draft &s) {
         // Only the 0x form is taken here; the digits after it are left to parseBoardValue.
         return v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && parseBoardValue(v, s.config.board);
     }},
    {"space", "BYTES", "application area: decimal, 0x hex or with K or M (default: 128K, at most 16M)",
     [](const QString &v, Draft &s) {
         // "128K" gives 131072 bytes and "16M" gives exactly kMaxSpace, so it passes, while "17M"
         // fails. Eight digits times 1024*1024 still fits the 64-bit product. Without a suffix the
         // value goes through parseWord, so "0x20000" works too. Zero is refused.
         static const QRegularExpression size(QStringLiteral("^([0-9]{1,8})([KkMm])$"));
         const QRegularExpressionMatch match = size.match(v);
         quint64 bytes = 0;
         if (match.hasMatch()) {
             const bool mega = match.captured(2).compare(QLatin1String("m"), Qt::CaseInsensitive) == 0;
             bytes = match.captured(1).toULongLong() * (mega ? 1024u * 1024u : 1024u);
         } else {
             quint32 word = 0;
             if (!parseWord(v, word))
                 return false;
             bytes = word;
         }
         if (bytes == 0 || bytes > kMaxSpace)
             return false;
         s.config.space = quint32(bytes);
         return true;
     }},
    {"version", "TEXT", "version text, at most 32 bytes (default: KXBL 2.1 SPI)",
     [](const QString &v, Draft &s) { return parseText(v, kMaxVersion, s.config.version); }},
    {"erase-polls", "N|forever", "status polls that still see the device busy after an erase (default: 1)",
     [](const QString &v, Draft &s) { return parsePolls(v, s.config.erasePolls); }},
    {"unit-polls", "N|forever", "status polls that still see the device busy after a data unit (default: 1)",
     [](const QString &v, Draft &s) { return parsePolls(v, s.config.writePolls); }},
    {"erase-ms", "MS", "busy for this long after an erase instead, e.g. 200 or 0.5",
     [](const QString &v, Draft &s) { return parseBusyTime(v, s.config.eraseTimeUs); }},
    {"unit-ms", "MS", "busy for this long after a data unit instead",
     [](const QString &v, Draft &s) { return parseBusyTime(v, s.config.unitTimeUs); }},
    {"offset", "moves|stays",
     "write offset in the status record: moves on with each unit, or stays at the last set-address "
     "(default: moves)",
     [](const QString &v, Draft &s) {
         if (v != QLatin1String("moves") && v != QLatin1String("stays"))
             return false;
         s.config.advanceOffset = v == QLatin1String("moves");
         return true;
     }},
    {"wrong-board", "on|off", "fault: report a board other than the board word (its bits inverted)",
     [](const QString &v, Draft &s) {
         // Applied once every key is read, so that it does not depend on the order of board=.
         return parseSwitch(v, s.wrongBoard);
     }},
    {"unit-status", "N@K", "fault: data unit K (0 = the first after the erase) ends with status N (1..255)",
     [](const QString &v, Draft &s) {
         // The status group takes three digits, so 256..999 match the pattern and are refused by
         // the 1..255 range. The unit group takes eight digits but is capped at kMaxUnitIndex.
         static const QRegularExpression form(QStringLiteral("^([0-9]{1,3})@([0-9]{1,8})$"));
         const QRegularExpressionMatch match = form.match(v);
         int status = 0;
         int unit = 0;
         if (!match.hasMatch() || !parseCount(match.captured(1), 1, 255, status) ||
             !parseCount(match.captured(2), 0, kMaxUnitIndex, unit))
             return false;
         s.config.failStatus = quint8(status);
         s.config.failUnit = unit;
         return true;
     }},
    {"stop-after", "K", "fault: the device answers nothing once K data units have arrived (K >= 1)",
     [](const QString &v, Draft &s) { return parseCount(v, 1, kMaxUnitIndex, s.config.vanishAfterUnits); }},
    {"erase-status", "N", "fault: the erase ends with status N (1..255)",
     [](const QString &v, Draft &s) {
         // One key sets the fault status of both the erase and the storage erase.
         int status = 0;
         if (!parseCount(v, 1, 255, status))
             return false;
         s.config.eraseStatus = quint8(status);
         s.config.storageEraseStatus = quint8(status);
         return true;
     }},
    {"echo-address", "ADDR",
     "fault: after a set-address the status echoes this write address (decimal or 0x)",
     [](const QString &v, Draft &s) {
         // Any 32-bit value is taken, 0 included.
         quint32 address = 0;
         if (!parseWord(v, address))
             return false;
         s.config.echoAddress = address;
         return true;
     }},
    {"noise", "on|off", "fault, RS485: garbage and a frame with a bad checksum before every reply",
     [](const QString &v, Draft &s) { return parseSwitch(v, s.config.lineNoise); }},
    {"late-busy", "MS",
     "fault, with erase-ms or unit-ms: the busy flag shows only this long after the unit or erase "
     "arrived",
     [](const QString &v, Draft &s) {
         // "0" and "0.000" parse but give 0 µs, so the key refuses them. The field is written
         // either way, but a refused value fails the whole parse.
         return parseBusyTime(v, s.config.lateBusyUs) && s.config.lateBusyUs > 0;
     }},
    {"offset-jump", "K", "fault: after data unit K the write address jumps one unit further on",
     [](const QString &v, Draft &s) { return parseCount(v, 0, kMaxUnitIndex, s.config.offsetJumpUnit); }},
    {"erase-silence", "MS", "fault, RS485: status requests within this long of an erase get no reply",
     [](const QString &v, Draft &s) { return parseCount(v, 1, kMaxBusyMs, s.config.statusSilenceMs); }},
};

// Linear search over kKeys; nullptr for an unknown name.
const Key *findKey(const QString &name)
{
    for (const Key &key : kKeys) {
        if (name == QLatin1String(key.name))
            return &key;
    }
    return nullptr;
}

// The names of every key, comma-separated, for the unknown-key error.
QString keyNames()
{
    QStringList names;
    for (const Key &key : kKeys)
        names << QLatin1String(key.name);
    return names.join(QLatin1String(", "));
}

// A result with ok false and a default description beside the error.
SimDeviceDescriptionParse refuse(const QString &error)
{
    SimDeviceDescriptionParse result;
    result.error = error;
    return result;
}

} // namespace

SimDeviceDescriptionParse parseSimDeviceDescription(const QString &text)
{
    SimDeviceDescriptionParse result;
    // A blank text succeeds with every default; keys and text stay empty.
    if (text.trimmed().isEmpty()) {
        result.ok = true;
        return result;
    }
    Draft description;
    QStringList given;
    // No escaping: a comma always splits. In name=a,b the "b" becomes an item without '=' and is
    // refused, and a trailing comma gives an empty item, which is refused.
    for (const QString &item : text.split(QLatin1Char(','))) {
        const int equals = item.indexOf(QLatin1Char('='));
        if (item.trimmed().isEmpty())
            return refuse(
                QStringLiteral("empty item in \"%1\" (items are key=value, separated by commas)").arg(text));
        if (equals < 0)
            return refuse(QStringLiteral("\"%1\" is no key=value item").arg(item));
        // The split is at the first '=', so a value may hold '=' (name=a=b gives "a=b"). Spaces
        // around the key and value are dropped; inner ones stay.
        const QString name = item.left(equals).trimmed();
        const QString value = item.mid(equals + 1).trimmed();
        const Key *key = findKey(name);
        if (!key)
            return refuse(QStringLiteral("unknown key \"%1\" (keys: %2)").arg(name, keyNames()));
        // Checked on the trimmed name, so "address=1, address =2" is a repeat.
        if (given.contains(name))
            return refuse(QStringLiteral("%1 given twice").arg(name));
        given << name;
        if (!key->apply(value, description)) {
            return refuse(QStringLiteral("bad value for %1: \"%2\" (expected %3)")
                              .arg(name, value, QLatin1String(key->value)));
        }
    }
    // These rules are checked only after all items, so the error does not depend on item order.
    if (given.contains(QLatin1String("erase-polls")) && given.contains(QLatin1String("erase-ms")))
        return refuse(QStringLiteral("erase-polls and erase-ms exclude each other"));
    if (given.contains(QLatin1String("unit-polls")) && given.contains(QLatin1String("unit-ms")))
        return refuse(QStringLiteral("unit-polls and unit-ms exclude each other"));
    if (given.contains(QLatin1String("late-busy")) && !given.contains(QLatin1String("erase-ms")) &&
        !given.contains(QLatin1String("unit-ms")))
        return refuse(QStringLiteral("late-busy needs erase-ms or unit-ms (a device busy by time)"));
    // The inversion uses whatever board word is set by now, whether the default or board=.
    if (description.wrongBoard)
        description.config.board = ~description.config.board;
    // The keys are kept in the order they were given.
    description.keys = given;
    description.text = text.trimmed();
    result.description = description;
    result.ok = true;
    return result;
}

QString simDeviceDescriptionHelp()
{
    QString help;
    for (const Key &key : kKeys) {
        const QString item = QStringLiteral("%1=%2").arg(QLatin1String(key.name), QLatin1String(key.value));
        // A negative field width left-aligns the item in 22 columns. The longest item,
        // "erase-polls=N|forever", has 21 characters, so the meanings line up.
        help += QStringLiteral("  %1 %2\n").arg(item, -22).arg(QLatin1String(key.meaning));
    }
    return help;
}

QStringList simDeviceUsbKeys()
{
    // These names are written out apart from kKeys, so renaming a key needs a change here too.
    return {QStringLiteral("product"), QStringLiteral("serial"), QStringLiteral("bulk")};
}

QStringList simDeviceRs485Keys()
{
    return {QStringLiteral("address"), QStringLiteral("name"), QStringLiteral("noise"),
            QStringLiteral("erase-silence")};
}
