// Device descriptions as kxdfu-sim takes them: every key lands in the model's config or beside
// it, and anything else is refused with a message that names the item at fault.

#include "simdevicedescription.h"

#include <QtTest>

#include <climits>

class TestSimDeviceDescription : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void defaultsAreTheModels();
    void helpNamesEveryKey();
};

namespace {

// The fields a description can change, as one comparable text.
QString describe(const SimDeviceDescription &description)
{
    // Each field has its own placeholder, so a mismatch in any one field shows in the QCOMPARE
    // text. Bools print as 0 or 1, and board prints as lowercase hex without a prefix, which is
    // why rows expect bulk=0 or board=deadbeef.
    const SimDeviceConfig &c = description.config;
    return QStringLiteral("address=%1|name=%2|product=%3|serial=%4|bulk=%5|board=%6|space=%7|version=%8|"
                          "erase=%9/%10|unit=%11/%12|fail=%13@%14|stop=%15|erase-status=%16|echo=%17|noise=%18|"
                          "offset=%19|late=%20|jump=%21|silence=%22")
        .arg(description.address)
        .arg(QString::fromUtf8(description.name), description.product, description.serial)
        .arg(c.vendorInterface)
        .arg(c.board, 0, 16)
        .arg(c.space)
        .arg(QString::fromUtf8(c.version))
        .arg(c.erasePolls)
        .arg(c.eraseTimeUs)
        .arg(c.writePolls)
        .arg(c.unitTimeUs)
        .arg(c.failStatus)
        .arg(c.failUnit)
        .arg(c.vanishAfterUnits)
        .arg(c.eraseStatus)
        .arg(c.echoAddress)
        .arg(c.lineNoise)
        .arg(c.advanceOffset)
        .arg(c.lateBusyUs)
        .arg(c.offsetJumpUnit)
        .arg(c.statusSilenceMs);
}

// `describe` of the default description with `changes` ("field=value" items separated by |) put in.
QString expected(const QString &changes)
{
    // Starts from the default description's words, so a row lists only the fields it changes. For
    // example, "erase=0/-1" replaces the whole erase= word and leaves every other word at its
    // default.
    QStringList words = describe(SimDeviceDescription()).split(QLatin1Char('|'));
    for (const QString &change : changes.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        // The text before the first = plus "=" is the prefix. This keeps "erase=" from matching
        // the erase-status= word, and lets a value holding =, such as name=a=b, still name the
        // field name.
        const QString field = change.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        for (QString &word : words) {
            if (word.startsWith(field))
                word = change;
        }
    }
    return words.join(QLatin1Char('|'));
}

} // namespace

void TestSimDeviceDescription::accepted_data()
{
    // text is what the parser gets, changes is the expected difference from the defaults, and keys
    // is the list the parser records, in the order given.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QStringList>("keys");

    // Empty text is accepted, leaves every field at its default and records no keys.
    QTest::newRow("empty: every default") << "" << "" << QStringList();
    QTest::newRow("rs485 identity") << "address=5,name=Pump 3" << "address=5|name=Pump 3" << QStringList{"address", "name"};
    // Spaces around keys and values are trimmed, and bulk=off stores false.
    QTest::newRow("usb identity, spaces trimmed")
        << " product = KX-PLC DFU , serial=0042,bulk=off" << "product=KX-PLC DFU|serial=0042|bulk=0"
        << QStringList{"product", "serial", "bulk"};
    // A 0X prefix is accepted in upper case.
    QTest::newRow("board upper-case hex") << "board=0XDEADBEEF" << "board=deadbeef" << QStringList{"board"};
    QTest::newRow("space decimal") << "space=4096" << "space=4096" << QStringList{"space"};
    QTest::newRow("space hex") << "space=0x20000" << "space=131072" << QStringList{"space"};
    // A K suffix multiplies by 1024 (64K = 65536) and an m by 1024*1024. 16m = 16777216 is the
    // largest space, while 16385K is refused below.
    QTest::newRow("space K") << "space=64K" << "space=65536" << QStringList{"space"};
    QTest::newRow("space 16M, the most") << "space=16m" << "space=16777216" << QStringList{"space"};
    QTest::newRow("version") << "version=KXBL 3.0" << "version=KXBL 3.0" << QStringList{"version"};
    // A poll count leaves the time half of its field at -1.
    QTest::newRow("busy polls") << "erase-polls=0,unit-polls=3" << "erase=0/-1|unit=3/-1"
                                << QStringList{"erase-polls", "unit-polls"};
    // forever stores INT_MAX polls.
    QTest::newRow("busy forever") << "erase-polls=forever" << QStringLiteral("erase=%1/-1").arg(INT_MAX)
                                  << QStringList{"erase-polls"};
    // Times in milliseconds may carry fractions and are stored in microseconds: 200 ms is 200000
    // and 0.5 ms is 500. A timed field's poll half reads 1.
    QTest::newRow("busy times, fractions") << "erase-ms=200,unit-ms=0.5" << "erase=1/200000|unit=1/500"
                                           << QStringList{"erase-ms", "unit-ms"};
    // N@K fills the fail status N and the unit K at which it comes, and K may be 0.
    QTest::newRow("status at a unit") << "unit-status=6@10" << "fail=6@10" << QStringList{"unit-status"};
    QTest::newRow("status at the first unit") << "unit-status=255@0" << "fail=255@0" << QStringList{"unit-status"};
    QTest::newRow("stop answering") << "stop-after=3" << "stop=3" << QStringList{"stop-after"};
    QTest::newRow("erase fails") << "erase-status=2" << "erase-status=2" << QStringList{"erase-status"};
    QTest::newRow("wrong echo, hex") << "echo-address=0x100" << "echo=256" << QStringList{"echo-address"};
    QTest::newRow("noise") << "noise=on" << "noise=1" << QStringList{"noise"};
    // offset stores 0 for stays and 1 for moves.
    QTest::newRow("offset stays") << "offset=stays" << "offset=0" << QStringList{"offset"};
    QTest::newRow("offset moves") << "offset=moves" << "offset=1" << QStringList{"offset"};
    QTest::newRow("late busy on a timed unit") << "unit-ms=2,late-busy=0.5" << "unit=1/2000|late=500"
                                               << QStringList{"unit-ms", "late-busy"};
    // late-busy may come before the time it depends on, so that dependency is checked after all
    // items are read. late-busy is also stored in microseconds: 3 ms is 3000.
    QTest::newRow("late busy before erase-ms") << "late-busy=3,erase-ms=200" << "erase=1/200000|late=3000"
                                               << QStringList{"late-busy", "erase-ms"};
    QTest::newRow("offset jump at the first unit") << "offset-jump=0" << "jump=0" << QStringList{"offset-jump"};
    QTest::newRow("erase silence") << "erase-silence=800" << "silence=800" << QStringList{"erase-silence"};
    // wrong-board inverts every bit of the board, whatever the order: 0x12 becomes ffffffed.
    // Turning it off leaves board as given.
    QTest::newRow("wrong board after board=") << "wrong-board=on,board=0x12" << "board=ffffffed"
                                             << QStringList{"wrong-board", "board"};
    QTest::newRow("wrong board off") << "board=0x12,wrong-board=off" << "board=12"
                                     << QStringList{"board", "wrong-board"};
    QTest::newRow("value holding =") << "name=a=b" << "name=a=b" << QStringList{"name"};
    // 24 bytes is the longest name accepted; 25 is refused below.
    QTest::newRow("name of 24 bytes") << "name=" + QString(24, 'n') << "name=" + QString(24, 'n')
                                      << QStringList{"name"};
}

void TestSimDeviceDescription::accepted()
{
    QFETCH(QString, text);
    QFETCH(QString, changes);
    QFETCH(QStringList, keys);

    const SimDeviceDescriptionParse parsed = parseSimDeviceDescription(text);
    QVERIFY2(parsed.ok, qPrintable(parsed.error));
    QVERIFY(parsed.error.isEmpty());
    // Compares every field at once, so a parse that also changed a field not named in the row
    // fails here.
    QCOMPARE(describe(parsed.description), expected(changes));
    // keys keeps the text's order, not a fixed one: the late-busy row lists late-busy before
    // erase-ms.
    QCOMPARE(parsed.description.keys, keys);
}

void TestSimDeviceDescription::refused_data()
{
    QTest::addColumn<QString>("text");
    // error is only the start of the message, since refused checks with startsWith. The
    // unknown-key row thus checks just the first keys of the listed set.
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown key") << "adress=5" << "unknown key \"adress\" (keys: address, name,";
    QTest::newRow("keys are case-sensitive") << "Board=0x1" << "unknown key \"Board\"";
    QTest::newRow("no =") << "address" << "\"address\" is no key=value item";
    QTest::newRow("empty item") << "address=1,,board=0x1" << "empty item";
    QTest::newRow("trailing comma") << "address=1," << "empty item";
    QTest::newRow("twice") << "address=1,address=2" << "address given twice";
    // Addresses run 0..254, so 255 is the first value refused.
    QTest::newRow("address 255") << "address=255" << "bad value for address: \"255\" (expected 0..254)";
    QTest::newRow("address negative") << "address=-1" << "bad value for address";
    QTest::newRow("address empty") << "address=" << "bad value for address: \"\"";
    QTest::newRow("board without 0x") << "board=C0FFEE" << "bad value for board: \"C0FFEE\" (expected 0xHEX)";
    QTest::newRow("board 9 digits") << "board=0x123456789" << "bad value for board";
    QTest::newRow("space 0") << "space=0" << "bad value for space";
    QTest::newRow("space over 16M") << "space=16385K" << "bad value for space";
    // 4294967296 is 2^32, one past the largest 32-bit value.
    QTest::newRow("space over 32 bits") << "space=4294967296" << "bad value for space";
    QTest::newRow("space negative") << "space=-4" << "bad value for space";
    QTest::newRow("bulk yes") << "bulk=yes" << "bad value for bulk: \"yes\" (expected on|off)";
    QTest::newRow("polls over the limit") << "unit-polls=1000001" << "bad value for unit-polls";
    // Counts take digits only, so even a plus sign is refused.
    QTest::newRow("polls with sign") << "unit-polls=+1" << "bad value for unit-polls";
    // At most three decimals are accepted, and 600000 ms (ten minutes) is the longest time.
    QTest::newRow("time with four decimals") << "unit-ms=0.0001" << "bad value for unit-ms";
    QTest::newRow("time over ten minutes") << "erase-ms=600000.001" << "bad value for erase-ms";
    QTest::newRow("polls and time") << "unit-polls=2,unit-ms=3" << "unit-polls and unit-ms exclude each other";
    // Status 0 is refused, as it would mean no fault.
    QTest::newRow("status 0 is no fault") << "unit-status=0@3" << "bad value for unit-status";
    QTest::newRow("status without unit") << "unit-status=6" << "bad value for unit-status: \"6\" (expected N@K)";
    QTest::newRow("status 256") << "unit-status=256@1" << "bad value for unit-status";
    QTest::newRow("stop after 0") << "stop-after=0" << "bad value for stop-after";
    QTest::newRow("erase status 0") << "erase-status=0" << "bad value for erase-status";
    QTest::newRow("echo beyond 32 bits") << "echo-address=0x100000000" << "bad value for echo-address";
    QTest::newRow("name of 25 bytes") << "name=" + QString(25, 'n') << "bad value for name";
    // Thirteen letters of two UTF-8 bytes each make 26 bytes, so the name limit counts encoded
    // bytes, not characters.
    QTest::newRow("name of 13 two-byte letters") << "name=" + QString(13, QChar(0x0416)) << "bad value for name";
    QTest::newRow("version of 33 bytes") << "version=" + QString(33, 'v') << "bad value for version";
    QTest::newRow("NUL in a name") << QStringLiteral("name=a") + QChar(0) + "b" << "bad value for name";
    QTest::newRow("empty product") << "product=" << "bad value for product";
    QTest::newRow("offset other word") << "offset=on" << "bad value for offset: \"on\" (expected moves|stays)";
    QTest::newRow("late busy on a device busy by polls") << "late-busy=1" << "late-busy needs erase-ms or unit-ms";
    QTest::newRow("late busy of 0") << "unit-ms=2,late-busy=0" << "bad value for late-busy";
    QTest::newRow("offset jump negative") << "offset-jump=-1" << "bad value for offset-jump";
    QTest::newRow("erase silence 0") << "erase-silence=0" << "bad value for erase-silence";
    QTest::newRow("erase silence with decimals") << "erase-silence=1.5" << "bad value for erase-silence";
}

void TestSimDeviceDescription::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, error);

    const SimDeviceDescriptionParse parsed = parseSimDeviceDescription(text);
    QVERIFY(!parsed.ok);
    QVERIFY2(parsed.error.startsWith(error), qPrintable(parsed.error));
    // A refusal is one line of text.
    QVERIFY(!parsed.error.contains('\n'));
}

void TestSimDeviceDescription::defaultsAreTheModels()
{
    // What a description leaves out is the model's own default, so that the tests' devices and
    // the program's are the same device.
    const SimDeviceDescriptionParse parsed = parseSimDeviceDescription("address=3");
    QVERIFY(parsed.ok);
    // A default-constructed config is the reference, and a description naming only address must
    // leave these fields equal to it.
    const SimDeviceConfig model;
    QCOMPARE(parsed.description.config.board, model.board);
    QCOMPARE(parsed.description.config.space, model.space);
    QCOMPARE(parsed.description.config.version, model.version);
    QCOMPARE(parsed.description.config.writePolls, model.writePolls);
    QCOMPARE(parsed.description.config.failUnit, model.failUnit);
}

void TestSimDeviceDescription::helpNamesEveryKey()
{
    const QString help = simDeviceDescriptionHelp();
    const QStringList keys = QStringList{"address", "name", "product", "serial", "bulk", "board", "space",
                                         "version", "erase-polls", "unit-polls", "erase-ms", "unit-ms",
                                         "wrong-board", "unit-status", "stop-after", "erase-status",
                                         "echo-address", "noise", "offset", "late-busy", "offset-jump",
                                         "erase-silence"};
    // Each key must start an indented key= line in the help.
    for (const QString &key : keys)
        QVERIFY2(help.contains("  " + key + "="), qPrintable(key));
    // Exactly one newline per key, so the help has no other terminated lines.
    QCOMPARE(help.count('\n'), keys.size());
    // Both key lists used for the per-transport checks must be covered by the help's list.
    for (const QString &key : simDeviceUsbKeys() + simDeviceRs485Keys())
        QVERIFY2(keys.contains(key), qPrintable(key));
}

QTEST_GUILESS_MAIN(TestSimDeviceDescription)
#include "tst_simdevicedescription.moc"
