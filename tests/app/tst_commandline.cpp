/*
 * Checks how the program's command line becomes a DfuRequest. parseCommandLine must accept every
 * data row; value checks happen afterwards, in requestFromCommandLine (numbers, ranges, type
 * versus product) or in commandLineError (file count, pacing). badCommandLine covers what
 * QCommandLineParser itself refuses, with its own error texts. helpText pins the order and wording
 * of the visible options and keeps the accept option out of the help. Each test builds a fresh
 * parser, so rows share no state.
 */
#include "parsecommandline.h"

#include <QtTest>

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void baudRange_data();
    void baudRange();
    void badCommandLine_data();
    void badCommandLine();
    void fileArgument_data();
    void fileArgument();
    void helpText();
};

// The columns are the expected request fields; baud 0 and address -1 mean the option counts as not
// given, and accept is true only with -a.
void TestCommandLine::request_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("device");
    QTest::addColumn<uint>("baud");
    QTest::addColumn<int>("address");

    // With no arguments every field keeps its empty or not-given value.
    QTest::newRow("nothing") << QStringList{} << false << ""
                             << ""
                             << ""
                             << "" << 0u << -1;
    QTest::newRow("type") << QStringList{"--type", "boot3"} << false << "boot3"
                          << ""
                          << ""
                          << "" << 0u << -1;
    // When both are given, the request keeps only the product and leaves type empty.
    QTest::newRow("product wins over type") << QStringList{"-t", "boot1", "-p", "KX-WDT DFU"} << false << ""
                                            << "KX-WDT DFU"
                                            << ""
                                            << "" << 0u << -1;
    QTest::newRow("unattended flash")
        << QStringList{"-p", "KX-PLC DFU", "-f", "/tmp/fw.dfu", "-a"} << true << ""
        << "KX-PLC DFU"
        << "/tmp/fw.dfu"
        << "" << 0u << -1;
    // Long options take their value either after = or as the next argument.
    QTest::newRow("serial bus") << QStringList{"--type=boot3", "--device", "/dev/ttyUSB0", "--baud", "57600",
                                               "--address",    "5"}
                                << false << "boot3"
                                << ""
                                << ""
                                << "/dev/ttyUSB0" << 57600u << 5;
    QTest::newRow("short serial options") << QStringList{"-d", "COM3", "-b", "9600", "-r", "0"} << false << ""
                                          << ""
                                          << ""
                                          << "COM3" << 9600u << 0;
    // Baud 0 gives the same 0 as an absent option.
    QTest::newRow("baud 0 means ask") << QStringList{"-b", "0"} << false << ""
                                      << ""
                                      << ""
                                      << "" << 0u << -1;
    // A value that is not a plain decimal number, negative and 0x-prefixed ones included, leaves
    // baud at 0 while the parse itself still succeeds.
    QTest::newRow("baud not a number") << QStringList{"-b", "fast"} << false << ""
                                       << ""
                                       << ""
                                       << "" << 0u << -1;
    QTest::newRow("baud negative") << QStringList{"-b", "-9600"} << false << ""
                                   << ""
                                   << ""
                                   << "" << 0u << -1;
    QTest::newRow("baud hex") << QStringList{"-b", "0x2580"} << false << ""
                              << ""
                              << ""
                              << "" << 0u << -1;
    // Addresses that do not parse, an empty value after = among them, give -1.
    QTest::newRow("address not a number") << QStringList{"-r", "all"} << false << ""
                                          << ""
                                          << ""
                                          << "" << 0u << -1;
    QTest::newRow("address empty") << QStringList{"--address="} << false << ""
                                   << ""
                                   << ""
                                   << "" << 0u << -1;
    // 0 through 255 are kept as given, 255 included; 300 and any negative value, -1 itself as
    // well, end at -1.
    QTest::newRow("address highest") << QStringList{"-r", "254"} << false << ""
                                     << ""
                                     << ""
                                     << "" << 0u << 254;
    QTest::newRow("address 255 asks for a bus scan") << QStringList{"-r", "255"} << false << ""
                                                     << ""
                                                     << ""
                                                     << "" << 0u << 255;
    QTest::newRow("address beyond 8 bits") << QStringList{"-r", "300"} << false << ""
                                           << ""
                                           << ""
                                           << "" << 0u << -1;
    QTest::newRow("address scan all") << QStringList{"-r", "-1"} << false << ""
                                      << ""
                                      << ""
                                      << "" << 0u << -1;
    QTest::newRow("address negative") << QStringList{"-r", "-7"} << false << ""
                                      << ""
                                      << ""
                                      << "" << 0u << -1;
    // Options that only the shell reads parse fine but change no request field.
    QTest::newRow("options for the shell only") << QStringList{"--ignore-dark", "-l", "ru"} << false << ""
                                                << ""
                                                << ""
                                                << "" << 0u << -1;
}

void TestCommandLine::request()
{
    QFETCH(QStringList, args);
    QCommandLineParser parser;
    // Parsing must succeed for every row; on failure the parser's own error text is printed.
    QVERIFY2(parseCommandLine(parser, args), qPrintable(parser.errorText()));

    const DfuRequest request = requestFromCommandLine(parser);
    QTEST(request.accept, "accept");
    QTEST(request.type, "type");
    QTEST(request.product, "product");
    QTEST(request.file, "file");
    QTEST(request.device, "device");
    // QTEST looks the column up by the type of the actual value, so the casts to uint and int must
    // match the column types declared in request_data.
    QTEST(uint(request.baud), "baud");
    QTEST(int(request.address), "address");
    // None of these rows sets a transport, so it stays empty.
    QVERIFY(request.transport.isEmpty());
}

void TestCommandLine::baudRange_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<uint>("baud");
    QTest::addColumn<QString>("badBaud");

    // The accepted range is 1200 to 4000000 inclusive; one step outside either end gives baud 0
    // and keeps the given text in badBaud.
    QTest::newRow("lowest") << "1200" << 1200u << "";
    QTest::newRow("highest") << "4000000" << 4000000u << "";
    QTest::newRow("below") << "1199" << 0u << "1199";
    QTest::newRow("above") << "4000001" << 0u << "4000001";
    // What does not parse is not given at all: an unattended run then takes the stored speed.
    QTest::newRow("beyond 32 bits") << "99999999999" << 0u << "";
    // A negative value and non-digits get the same treatment as the 32-bit overflow: baud 0 and an
    // empty badBaud.
    QTest::newRow("negative") << "-5" << 0u << "";
    QTest::newRow("not a number") << "abc" << 0u << "";
}

void TestCommandLine::baudRange()
{
    QFETCH(QString, value);
    QCommandLineParser parser;
    // Only the baud option is given, so no other option can affect the request fields compared
    // below.
    QVERIFY2(parseCommandLine(parser, {QStringLiteral("--baud=") + value}), qPrintable(parser.errorText()));

    const DfuRequest request = requestFromCommandLine(parser);
    QTEST(uint(request.baud), "baud");
    QTEST(request.badBaud, "badBaud");
}

void TestCommandLine::badCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    // These errors come from QCommandLineParser itself, before the program looks at any value, so
    // the texts are Qt's.
    QTest::newRow("unknown long") << QStringList{"--flash"} << "Unknown option 'flash'.";
    QTest::newRow("unknown short") << QStringList{"-x"} << "Unknown option 'x'.";
    QTest::newRow("missing value") << QStringList{"--file"} << "Missing value after '--file'.";
    // --accept is a flag: a value attached with = is refused, even though the option is left out
    // of the help.
    QTest::newRow("value for a flag") << QStringList{"--accept=yes"} << "Unexpected value after '--accept'.";
}

void TestCommandLine::badCommandLine()
{
    QFETCH(QStringList, args);
    QCommandLineParser parser;
    // parse must return false, and errorText then holds the message compared below.
    QVERIFY(!parseCommandLine(parser, args));
    QTEST(parser.errorText(), "error");
}

void TestCommandLine::fileArgument_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file"); // the request's file
    QTest::addColumn<QString>("error");

    // A bare argument becomes the request's file, as when a desktop entry passes the package path.
    QTest::newRow("from a desktop entry") << QStringList{"/home/me/fw.dfu"} << "/home/me/fw.dfu"
                                          << "";
    QTest::newRow("after options") << QStringList{"-t", "boot1", "-a", "fw.dfu"} << "fw.dfu"
                                   << "";
    // After -- every argument is positional, so a name starting with - is still taken as the file.
    QTest::newRow("looks like an option") << QStringList{"--", "-fw.dfu"} << "-fw.dfu"
                                          << "";
    const QString once = "Only one firmware file can be given.";
    // With two files the request keeps the first, whether it came as an argument or through
    // --file, and commandLineError reports the conflict.
    QTest::newRow("two files") << QStringList{"a.dfu", "b.dfu"} << "a.dfu" << once;
    QTest::newRow("argument and --file") << QStringList{"-f", "a.dfu", "b.dfu"} << "a.dfu" << once;
    QTest::newRow("adaptive pacing") << QStringList{"--pacing", "adaptive", "a.dfu"} << "a.dfu" << "";
    // Pacing accepts only fixed or adaptive; any other value, empty included, is quoted as given
    // in the error, which is why the empty case shows two spaces after the colon.
    QTest::newRow("unknown pacing") << QStringList{"--pacing", "fast", "a.dfu"} << "a.dfu"
                                    << "Invalid --pacing value: fast (fixed or adaptive)";
    QTest::newRow("empty pacing") << QStringList{"--pacing", "", "a.dfu"} << "a.dfu"
                                  << "Invalid --pacing value:  (fixed or adaptive)";
}

void TestCommandLine::fileArgument()
{
    QFETCH(QStringList, args);
    QCommandLineParser parser;
    // These command lines all parse; the file conflict and the pacing value are caught only by
    // commandLineError.
    QVERIFY2(parseCommandLine(parser, args), qPrintable(parser.errorText()));
    QTEST(requestFromCommandLine(parser).file, "file");
    QTEST(commandLineError(parser), "error");
}

void TestCommandLine::helpText()
{
    QCommandLineParser parser;
    // No arguments are needed: the help depends only on the options that setupCommandLine
    // registers.
    QVERIFY(parseCommandLine(parser, {}));
    const QString help = parser.helpText();

    QVERIFY(help.contains("Tavrin DFU capable devices upgrade utility."));
    // Every visible option with its help text, in the order they were defined.
    const QStringList expected = {
        "-v, --version",           "-h, --help",
        "--ignore-dark",           "Ignore the system-wide dark theme setting.",
        "-l, --lang <lang>",       "Set UI language to <lang>.",
        "-t, --type <type>",       "Bootloader <type>.",
        "-p, --product <product>", "Product <name>.",
        "-f, --file <file>",       "Firmware update <file>.",
        "-d, --device <device>",   "Transport <device>.",
        "-b, --baud <baud>",       "Serial port <baudrate> (default: 115200).",
        "-r, --address <address>", "Device address (default: scan all).",
    };
    // Each search starts after the previous match, so an option that appears earlier in the text
    // than its predecessor fails as out of order.
    int from = 0;
    for (const QString &text : expected) {
        const int at = help.indexOf(text, from);
        QVERIFY2(at >= 0, qPrintable(QString("missing or out of order: %1\n%2").arg(text, help)));
        from = at + text.size();
    }
    // Then the optional package argument.
    QVERIFY2(help.indexOf(QRegularExpression("file +Firmware update file, as with --file."), from) > 0,
             qPrintable(help));
    // The accept option is left out of the help, so the help must not mention it.
    QVERIFY2(!help.contains("accept") && !help.contains("Suppress"), qPrintable(help));

    // The registered defaults stay inside the parser; the request takes only given options.
    QCOMPARE(parser.value("baud"), QString("115200"));
    // The address option has no registered default, so its value is empty when it is not given.
    QCOMPARE(parser.value("address"), QString());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
