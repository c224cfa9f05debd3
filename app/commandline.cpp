/*
 * Builds the program's options on a QCommandLineParser and, once the parser has processed argv,
 * checks its result and turns it into the DfuRequest handed to the main window. The three
 * functions share only the parser. setupCommandLine must run before process(). commandLineError
 * and requestFromCommandLine read the processed parser afterwards, the error check first, so that
 * a refused line never becomes a request. The later functions look options up again by their long
 * names, so a renamed option must change in all three places.
 */
#include "commandline.h"

#include "dfupacing.h"
#include "optionvalues.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Translation context of the option texts.
struct CommandLine {
    // Gives the option texts the translation context "CommandLine", so translators see them
    // grouped on their own.
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
};

} // namespace

void setupCommandLine(QCommandLineParser &parser)
{
    parser.addVersionOption();
    parser.addHelpOption();
    parser.setApplicationDescription(CommandLine::tr("Tavrin DFU capable devices upgrade utility."));

    parser.addOption(
        {QStringLiteral("ignore-dark"), CommandLine::tr("Ignore the system-wide dark theme setting.")});
    parser.addOption({{QStringLiteral("l"), QStringLiteral("lang")},
                      CommandLine::tr("Set UI language to <lang>."),
                      QStringLiteral("lang")});
    parser.addOption({{QStringLiteral("t"), QStringLiteral("type")},
                      CommandLine::tr("Bootloader <type>."),
                      QStringLiteral("type")});
    parser.addOption({{QStringLiteral("p"), QStringLiteral("product")},
                      CommandLine::tr("Product <name>."),
                      QStringLiteral("product")});
    parser.addOption({{QStringLiteral("f"), QStringLiteral("file")},
                      CommandLine::tr("Firmware update <file>."),
                      QStringLiteral("file")});

    // --accept is built on its own only to set HiddenFromHelp on it. It still parses like any
    // flag, and requestFromCommandLine reads it with isSet.
    QCommandLineOption accept({QStringLiteral("a"), QStringLiteral("accept")},
                              CommandLine::tr("Suppress confirmation dialog."));
    accept.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(accept);

    parser.addOption({{QStringLiteral("d"), QStringLiteral("device")},
                      CommandLine::tr("Transport <device>."),
                      QStringLiteral("device")});
    // The default shows only in --help. requestFromCommandLine checks isSet first, so an absent
    // --baud leaves baud at 0 and never yields "115200".
    parser.addOption({{QStringLiteral("b"), QStringLiteral("baud")},
                      CommandLine::tr("Serial port <baudrate> (default: 115200)."),
                      QStringLiteral("baud"),
                      QStringLiteral("115200")});
    parser.addOption({{QStringLiteral("r"), QStringLiteral("address")},
                      CommandLine::tr("Device address (default: scan all)."),
                      QStringLiteral("address"),
                      QString()});
    parser.addOption({QStringLiteral("pacing"),
                      CommandLine::tr("Status polls while flashing: <mode> fixed (default) or adaptive."),
                      QStringLiteral("mode")});
    // A desktop entry or file manager hands a package over as the only argument.
    parser.addPositionalArgument(QStringLiteral("file"),
                                 CommandLine::tr("Firmware update file, as with --file."),
                                 QStringLiteral("[file]"));
}

QString commandLineError(const QCommandLineParser &parser)
{
    // Example: `prog -f a.kxd b.kxd` counts 1 positional + 1 for --file = 2 and is refused, while
    // `prog a.kxd` counts 1. A --file given twice still counts as 1 here, and value() then returns
    // its last value.
    const int files = parser.positionalArguments().size() + (parser.isSet(QStringLiteral("file")) ? 1 : 0);
    // Only one package can be opened; silently dropping the others would flash something else.
    if (files > 1)
        return CommandLine::tr("Only one firmware file can be given.");
    // A mistyped mode must not quietly flash with another pacing than the one asked for.
    bool known = true;
    // dfuPacingFromText is called here only for its `known` flag; main applies the mode itself
    // afterwards.
    if (parser.isSet(QStringLiteral("pacing")))
        dfuPacingFromText(parser.value(QStringLiteral("pacing")), &known);
    if (!known)
        return CommandLine::tr("Invalid --pacing value: %1 (fixed or adaptive)")
            .arg(parser.value(QStringLiteral("pacing")));
    return QString();
}

DfuRequest requestFromCommandLine(const QCommandLineParser &parser)
{
    DfuRequest request;
    request.accept = parser.isSet(QStringLiteral("accept"));
    // When both --product and --type are given, request.type stays empty.
    if (parser.isSet(QStringLiteral("product")))
        request.product = parser.value(QStringLiteral("product"));
    else if (parser.isSet(QStringLiteral("type")))
        request.type = parser.value(QStringLiteral("type"));
    if (parser.isSet(QStringLiteral("file")))
        request.file = parser.value(QStringLiteral("file"));
    else if (!parser.positionalArguments().isEmpty())
        request.file = parser.positionalArguments().constFirst();
    if (parser.isSet(QStringLiteral("device")))
        request.device = parser.value(QStringLiteral("device"));
    if (parser.isSet(QStringLiteral("baud"))) {
        // What does not parse (also a negative or a too large number) counts as not given.
        bool ok = false;
        const QString text = parser.value(QStringLiteral("baud"));
        // Example: "9600" parses. "-1" and "4294967296" fail toUInt and leave baud at 0. "0"
        // parses but falls to the else branch and also means not given.
        const uint baud = text.toUInt(&ok, 10);
        // A parsed non-zero value outside MinBaud..MaxBaud is kept as typed in badBaud, and baud
        // stays 0.
        if (ok && baud != 0 && (baud < MinBaud || baud > MaxBaud))
            request.badBaud = text;
        else if (ok)
            request.baud = baud;
    }
    if (parser.isSet(QStringLiteral("address"))) {
        bool ok = false;
        // Example: "12" gives 12 and "255" gives the bus scan. "256", "-3" and "x" all leave the
        // default -1.
        const int address = parser.value(QStringLiteral("address")).toInt(&ok, 10);
        // An address beyond the bus range would be cut to 8 bits further on and reach another
        // device; 255 is the bus scan.
        if (ok && address >= 0 && address <= DfuRequest::ScanAddress)
            request.address = address;
    }
    return request;
}
