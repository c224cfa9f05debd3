// The command line of kxdfu as a pure function: what each line asks for, and which lines are
// refused before anything runs.

#include "toolarguments.h"

#include <QtTest>

// The *_data slots fill rows that Qt Test feeds one at a time to the slot of the same name without
// the suffix.
class TestToolArguments : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void values_data();
    void values();
    void everyCommandHasHelp();
};

namespace {

// Prepends the program name and splits on single spaces, dropping empty parts. So line("") is just
// {"kxdfu"}. An argument that contains spaces must be appended separately, as the
// product-with-spaces row does.
QStringList line(const QString &text)
{
    return QStringList{"kxdfu"} + text.split(' ', Qt::SkipEmptyParts);
}

// all/paths/serials/devices/addresses/jobs/fail-fast/report
QString multiText(const MultiSelection &m)
{
    // Fields appear in the order named in the comment above, with lists joined by commas and
    // booleans as 0 or 1. For example, --all --serial A --serial B --path /dev/hidraw1 --jobs 2
    // --fail-fast --report r.json gives "1//dev/hidraw1/A,B///2/1/r.json". The doubled slash is
    // the separator followed by the path's own leading slash.
    QStringList addresses;
    for (int address : m.addresses)
        addresses << QString::number(address);
    // The four-string arg() fills %2 to %5 in one pass, so text inside those values is not scanned
    // again for markers.
    return QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8")
        .arg(m.all)
        .arg(m.paths.join(','), m.serials.join(','), m.devices.join(','), addresses.join(','))
        .arg(m.jobs)
        .arg(m.failFast)
        .arg(m.report);
}

// The request's fields that a row checks, as one comparable text.
QString summary(const ToolRequest &r)
{
    const DeviceSelector &s = r.selector;
    // Every field is written as key=value separated by spaces, which is the layout that the with
    // lambda in accepted_data edits.
    return QStringLiteral("cmd=%1 json=%2 q=%3 v=%4 topic=%5 product=%6 type=%7 path=%8 serial=%9 device=%10 "
                          "baud=%11 address=%12 pkg=%13 nolaunch=%14 sha=%15 board=%16 info=%17 body=%18 out=%19 multi=%20")
        .arg(r.command)
        .arg(r.json)
        .arg(r.quiet)
        .arg(r.verbose)
        .arg(r.topic, s.product, s.type, s.path, s.serial, s.device)
        .arg(s.baud)
        .arg(s.address)
        .arg(r.package)
        .arg(r.noLaunch)
        .arg(QString::fromLatin1(r.sha256.toHex()))
        .arg(r.board, 0, 16)
        .arg(r.info, r.body, r.output)
        .arg(multiText(r.multi));
}

} // namespace

void TestToolArguments::accepted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    // The defaults of a bare command line: baud 0, address -1, jobs 4 and every flag off.
    const QString base = "cmd=%1 json=0 q=0 v=0 topic= product= type= path= serial= device= baud=0 address=-1 pkg= "
                         "nolaunch=0 sha= board=0 info= body= out= multi=0/////4/0/";
    // For each "key=value" it finds " key=" in the text and overwrites from the key up to the next
    // space, or to the end for the last field, multi. The leading space anchors the match to a
    // whole key. Example: "topic=flash" turns "topic= " into "topic=flash ".
    const auto with = [&](int command, const QStringList &replacements) {
        QString text = base.arg(command);
        for (const QString &replacement : replacements) {
            const QString key = replacement.section('=', 0, 0) + '=';
            const int at = text.indexOf(' ' + key) + 1;
            const int end = text.indexOf(' ', at);
            text.replace(at, (end < 0 ? text.size() : end) - at, replacement);
        }
        return text;
    };

    QTest::newRow("--help") << line("--help") << with(ToolRequest::Help, {});
    QTest::newRow("help flash") << line("help flash") << with(ToolRequest::Help, {"topic=flash"});
    QTest::newRow("flash --help") << line("flash --help") << with(ToolRequest::Help, {"topic=flash"});
    QTest::newRow("--version") << line("--version") << with(ToolRequest::Version, {});
    QTest::newRow("globals before and after the command")
        << line("--json -q list -v") << with(ToolRequest::List, {"json=1", "q=1", "v=1"});
    QTest::newRow("compacted short globals") << line("-qv list") << with(ToolRequest::List, {"q=1", "v=1"});
    QTest::newRow("list over RS485")
        << line("list --device /dev/ttyUSB0 --baud 9600")
        << with(ToolRequest::List, {"device=/dev/ttyUSB0", "baud=9600"});
    // The upper-case digest must come back lower-case. The single serial fills both the selector
    // and the multi list.
    QTest::newRow("flash: options after the package")
        << line("flash pkg.dfu --product X --serial S1 --no-launch --sha256 " + QString(64, 'A'))
        << with(ToolRequest::Flash, {"product=X", "serial=S1", "pkg=pkg.dfu", "nolaunch=1", "sha=" + QString(64, 'a'),
                                     "multi=0//S1///4/0/"});
    // A repeated option leaves its last value in the single selector (serial=B) while the multi
    // list keeps all of them (A,B).
    QTest::newRow("flash: every USB device, repeated selectors")
        << line("flash p.dfu -t boot1 --all --serial A --serial B --path /dev/hidraw1 --jobs 2 --fail-fast --report r.json")
        << with(ToolRequest::Flash, {"type=boot1", "serial=B", "path=/dev/hidraw1", "pkg=p.dfu",
                                     "multi=1//dev/hidraw1/A,B///2/1/r.json"});
    // The selector's device is the last -d, and its address stays -1 because a list went to multi
    // only.
    QTest::newRow("flash: lines and an address list")
        << line("flash p.dfu -d ttyUSB0 -d ttyUSB1 --address 1,5,9")
        << with(ToolRequest::Flash, {"device=ttyUSB1", "pkg=p.dfu", "multi=0///ttyUSB0,ttyUSB1/1,5,9/4/0/"});
    QTest::newRow("flash: one address is a list of one")
        << line("flash p.dfu -d ttyUSB0 --address 7")
        << with(ToolRequest::Flash, {"device=ttyUSB0", "address=7", "pkg=p.dfu", "multi=0///ttyUSB0/7/4/0/"});
    QTest::newRow("flash: product with spaces")
        << (line("flash p.dfu") << "--product" << "DFU HID Interface")
        << with(ToolRequest::Flash, {"product=DFU HID Interface", "pkg=p.dfu"});
    QTest::newRow("info by type and path")
        << line("info -t boot2 --path /dev/hidraw3") << with(ToolRequest::Info, {"type=boot2", "path=/dev/hidraw3"});
    // Address 255 and address -1 both come back as -1, the same value a scan has by default.
    QTest::newRow("address 255 scans")
        << line("launch -d ttyUSB0 -r 255") << with(ToolRequest::Launch, {"device=ttyUSB0"});
    QTest::newRow("address -1 scans")
        << line("restart --device ttyUSB0 --address=-1") << with(ToolRequest::Restart, {"device=ttyUSB0"});
    QTest::newRow("address 0")
        << line("erase-storage --device ttyUSB0 --address 0")
        << with(ToolRequest::EraseStorage, {"device=ttyUSB0", "address=0"});
    QTest::newRow("inspect") << line("inspect a.dfu") << with(ToolRequest::Inspect, {"pkg=a.dfu"});
    // 0xC0FFEE comes back as c0ffee. The info text has a space, so it is appended outside line().
    QTest::newRow("pack") << (line("pack --board 0xC0FFEE body.bin -o out.dfu") << "--info" << "v1.2 rc")
                          << with(ToolRequest::Pack, {"board=c0ffee", "info=v1.2 rc", "body=body.bin", "out=out.dfu"});
}

void TestToolArguments::accepted()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const ToolRequest request = parseToolArguments(arguments);
    // The error must be empty before the summary is compared, so a refused line fails with its
    // message shown.
    QVERIFY2(request.error.isEmpty(), qPrintable(request.error));
    QCOMPARE(summary(request), expected);
}

void TestToolArguments::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // line("") holds only the program name.
    QTest::newRow("nothing") << line("") << "No command given";
    QTest::newRow("unknown command") << line("frobnicate") << "Unknown command: frobnicate";
    QTest::newRow("unknown help topic") << line("help frobnicate") << "Unknown command: frobnicate";
    QTest::newRow("unknown option") << line("list --frob") << "Unknown option 'frob'";
    QTest::newRow("option of another command") << line("inspect a.dfu --no-launch") << "Unknown option 'no-launch'";
    QTest::newRow("option value missing") << line("info --product") << "Missing value after '--product'";
    QTest::newRow("flash without package") << line("flash --product X") << "Missing argument: PKG";
    QTest::newRow("flash without selector") << line("flash a.dfu") << "No device selected";
    QTest::newRow("extra argument") << line("info --type boot1 extra") << "Unexpected argument: extra";
    QTest::newRow("inspect two packages") << line("inspect a.dfu b.dfu") << "Unexpected argument: b.dfu";
    QTest::newRow("--baud without --device") << line("list --baud 9600") << "need --device";
    QTest::newRow("--serial with --device") << line("info --device ttyUSB0 --serial X") << "do not go with --device";
    QTest::newRow("baud word") << line("info -d ttyUSB0 --baud abc") << "Invalid --baud value: abc";
    QTest::newRow("baud negative") << line("info -d ttyUSB0 --baud=-5") << "Invalid --baud value: -5";
    QTest::newRow("baud zero") << line("info -d ttyUSB0 --baud 0") << "Invalid --baud value: 0";
    QTest::newRow("baud below the range")
        << line("info -d ttyUSB0 --baud 1199") << "Invalid --baud value: 1199 (a line speed of 1200 to 4000000 Bd)";
    QTest::newRow("baud above the range")
        << line("info -d ttyUSB0 --baud 4000001") << "Invalid --baud value: 4000001 (a line speed of 1200 to 4000000 Bd)";
    QTest::newRow("baud overflow") << line("info -d ttyUSB0 --baud 99999999999") << "Invalid --baud value";
    QTest::newRow("address word") << line("info -d ttyUSB0 --address five") << "Invalid --address value: five";
    QTest::newRow("address 256") << line("info -d ttyUSB0 --address 256") << "Invalid --address value: 256";
    QTest::newRow("address -2") << line("info -d ttyUSB0 --address=-2") << "Invalid --address value: -2";
    QTest::newRow("sha256 short") << line("flash a.dfu -t boot1 --sha256 abcd") << "Invalid --sha256 value";
    QTest::newRow("pacing unknown") << line("flash a.dfu -t boot1 --pacing fast") << "Invalid --pacing value";
    QTest::newRow("sha256 not hex") << line("flash a.dfu -t boot1 --sha256 " + QString(64, 'g'))
                                    << "Invalid --sha256 value";
    QTest::newRow("address list with a bad item") << line("flash a.dfu -d tty --address 1,x") << "Invalid --address list";
    QTest::newRow("address list with 255") << line("flash a.dfu -d tty --address 1,255") << "Invalid --address list";
    QTest::newRow("address list twice the same") << line("flash a.dfu -d tty --address 3,3") << "Invalid --address list";
    // A list of addresses is accepted only by flash; other commands refuse it as a single-value
    // error.
    QTest::newRow("address list outside flash") << line("info -d tty --address 1,2") << "Invalid --address value";
    QTest::newRow("--all with an address") << line("flash a.dfu -d tty --all --address 4") << "does not go with --address";
    QTest::newRow("jobs 0") << line("flash a.dfu -t boot1 --all --jobs 0") << "Invalid --jobs value: 0";
    QTest::newRow("jobs word") << line("flash a.dfu -t boot1 --all --jobs many") << "Invalid --jobs value";
    QTest::newRow("two paths outside flash") << line("info -t boot1 --path a --path b") << "only flash takes several";
    QTest::newRow("pack without board") << line("pack body -o out") << "pack needs --board";
    QTest::newRow("pack bad board") << line("pack --board 0x1FFFFFFFF body -o out") << "Invalid --board value";
    QTest::newRow("pack board word") << line("pack --board cafe_ body -o out") << "Invalid --board value";
    QTest::newRow("pack without output") << line("pack --board 1 body") << "pack needs -o OUT";
    QTest::newRow("pack without body") << line("pack --board 1 -o out") << "Missing argument: BODY";
}

void TestToolArguments::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const ToolRequest request = parseToolArguments(arguments);
    QVERIFY2(request.error.contains(message), qPrintable(request.error));

    // A script that asked for JSON still gets its end event.
    QStringList withJson = arguments;
    withJson.insert(1, "--json");
    const ToolRequest json = parseToolArguments(withJson);
    QVERIFY(!json.error.isEmpty());
    QVERIFY(json.json);
}

void TestToolArguments::values_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // The expected value as text, empty for every row that must be refused.
    QTest::addColumn<QString>("value");

    QTest::newRow("board hex") << "board" << "c0ffee" << true << "c0ffee";
    QTest::newRow("board 0X, 8 digits") << "board" << "0XFFFFFFFF" << true << "ffffffff";
    QTest::newRow("board 9 digits") << "board" << "123456789" << false << "";
    QTest::newRow("board empty") << "board" << "" << false << "";
    QTest::newRow("board bare 0x") << "board" << "0x" << false << "";
    QTest::newRow("board sign") << "board" << "-1" << false << "";
    QTest::newRow("address 254") << "address" << "254" << true << "254";
    // 255 parses as success with the value -1.
    QTest::newRow("address 255 scans") << "address" << "255" << true << "-1";
    QTest::newRow("address hex") << "address" << "0x10" << false << "";
    QTest::newRow("address blank") << "address" << " " << false << "";
    QTest::newRow("baud 1200") << "baud" << "1200" << true << "1200";
    QTest::newRow("baud 1199") << "baud" << "1199" << false << "";
    QTest::newRow("baud 4000000") << "baud" << "4000000" << true << "4000000";
    QTest::newRow("baud 4000001") << "baud" << "4000001" << false << "";
    QTest::newRow("baud plus sign") << "baud" << "+9600" << false << "";
    QTest::newRow("sha256 upper case") << "sha256" << QString(63, 'F') + "0" << true << QString(63, 'f') + "0";
    QTest::newRow("sha256 65 digits") << "sha256" << QString(65, '0') << false << "";
}

void TestToolArguments::values()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, value);

    QString got;
    bool parsed = false;
    if (kind == "board") {
        // The output starts at 7, so a refused text can be shown to leave it untouched.
        quint32 board = 7;
        parsed = parseBoardValue(text, board);
        got = parsed ? QString::number(board, 16) : QString();
        QVERIFY(parsed || board == 7);
    } else if (kind == "address") {
        int address = 7;
        parsed = parseAddressValue(text, address);
        got = parsed ? QString::number(address) : QString();
        QVERIFY(parsed || address == 7);
    } else if (kind == "baud") {
        quint32 baud = 7;
        parsed = parseBaudValue(text, baud);
        got = parsed ? QString::number(baud) : QString();
        QVERIFY(parsed || baud == 7);
    } else {
        QByteArray sha;
        parsed = parseSha256Value(text, sha);
        // There is no untouched check here. A refused digest must leave sha empty, since the
        // expected text is empty.
        got = QString::fromLatin1(sha.toHex());
    }
    QCOMPARE(parsed, ok);
    QCOMPARE(got, value);
}

void TestToolArguments::everyCommandHasHelp()
{
    // Each command's help must start with its usage line, and the general help must list each
    // command indented by two spaces.
    for (const char *command : {"list", "info", "inspect", "flash", "launch", "restart", "erase-storage", "pack"}) {
        const QString help = toolHelpText(command);
        QVERIFY2(help.startsWith(QStringLiteral("Usage: kxdfu %1 ").arg(command)), qPrintable(help));
        QVERIFY2(toolHelpText(QString()).contains(QStringLiteral("  %1 ").arg(command)), command);
    }
    QVERIFY(toolHelpText("flash").contains("--sha256"));
    QVERIFY(!toolHelpText("inspect").contains("--product"));
    // An unknown topic gives empty help text.
    QVERIFY(toolHelpText("frob").isEmpty());
}

QTEST_GUILESS_MAIN(TestToolArguments)
#include "tst_toolarguments.moc"
