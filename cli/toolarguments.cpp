/*
 * Turns the program's arguments into one ToolRequest and writes the help texts. Both use the same
 * command table and the same per-command option definitions, so help lists exactly what parsing
 * accepts. Parsing finds the command word, defines only that command's options so
 * QCommandLineParser rejects the rest, then checks selector, multi-device and positional arguments
 * in a fixed order, stopping at the first problem. A problem yields a request holding only an
 * error message; parseToolArguments then restores the --json flag so the error can be reported in
 * the asked-for form.
 */
#include "toolarguments.h"

#include "dfupacing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// Same context as the QT_TRANSLATE_NOOP entries below, so Kxdfu::tr(entry.summary) finds their
// translations.
struct Kxdfu {
    Q_DECLARE_TR_FUNCTIONS(Kxdfu)
};

// More parallel flashes than this gain nothing on one host and exhaust its USB bandwidth.
constexpr int kMaxJobs = 64;

// syntax's first word doubles as the name in "Missing argument" messages, e.g. "PKG" for inspect
// and flash.
struct CommandEntry {
    const char *name;
    ToolRequest::Command command;
    const char *syntax;  // what follows "kxdfu NAME"
    const char *summary; // one line for the overview
};

// In the order the overview lists them.
const CommandEntry kCommands[] = {
    {"list", ToolRequest::List, "[--product NAME | --type KEY] [--device PORT [--baud B] [--address A]]",
     QT_TRANSLATE_NOOP("Kxdfu", "List the devices that can be reached.")},
    {"info", ToolRequest::Info, "SELECTOR", QT_TRANSLATE_NOOP("Kxdfu", "Show a device's status record and version.")},
    {"inspect", ToolRequest::Inspect, "PKG", QT_TRANSLATE_NOOP("Kxdfu", "Show what a package holds (no device).")},
    {"flash", ToolRequest::Flash,
     "PKG SELECTOR [--no-launch] [--sha256 HEX] [--pacing MODE] [--all] [--jobs N] [--fail-fast] [--report FILE]",
     QT_TRANSLATE_NOOP("Kxdfu", "Write a package to a device, then launch its firmware.")},
    {"launch", ToolRequest::Launch, "SELECTOR", QT_TRANSLATE_NOOP("Kxdfu", "Start the firmware on a device.")},
    {"restart", ToolRequest::Restart, "SELECTOR", QT_TRANSLATE_NOOP("Kxdfu", "Restart a device's bootloader.")},
    {"erase-storage", ToolRequest::EraseStorage, "SELECTOR",
     QT_TRANSLATE_NOOP("Kxdfu", "Erase a device's external storage.")},
    {"pack", ToolRequest::Pack, "--board HEX [--info TEXT] BODY -o OUT",
     QT_TRANSLATE_NOOP("Kxdfu", "Make a package from a firmware image.")},
    {"help", ToolRequest::Help, "[COMMAND]", QT_TRANSLATE_NOOP("Kxdfu", "Show the help of a command.")},
};

// Exact, case-sensitive match; "Flash" or an abbreviation gives nullptr, reported as an unknown
// command.
const CommandEntry *findCommand(const QString &name)
{
    for (const CommandEntry &entry : kCommands) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

// Built on use, so that their texts are translated.
QList<QCommandLineOption> globalOptions()
{
    // None of these takes a value, which lets parseArguments step over them before the command
    // word.
    return {
        {{QStringLiteral("h"), QStringLiteral("help")}, Kxdfu::tr("Show this help.")},
        {QStringLiteral("version"), Kxdfu::tr("Show the version.")},
        {QStringLiteral("json"), Kxdfu::tr("Write JSON Lines on stdout.")},
        {{QStringLiteral("q"), QStringLiteral("quiet")}, Kxdfu::tr("Print nothing on stderr but errors.")},
        {{QStringLiteral("v"), QStringLiteral("verbose")}, Kxdfu::tr("Also print the protocol steps.")},
    };
}

QCommandLineOption valueOption(const QStringList &names, const QString &description, const QString &value)
{
    return QCommandLineOption(names, description, value);
}

// inspect, pack and help get no selector options, so --device there fails in parse as an unknown
// option.
bool takesSelector(ToolRequest::Command command)
{
    switch (command) {
    case ToolRequest::List:
    case ToolRequest::Info:
    case ToolRequest::Flash:
    case ToolRequest::Launch:
    case ToolRequest::Restart:
    case ToolRequest::EraseStorage:
        return true;
    default:
        return false;
    }
}

// Defines the options of `command` (the global ones included) on `parser`.
void defineOptions(QCommandLineParser &parser, ToolRequest::Command command)
{
    // Lets -qv mean -q -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions(globalOptions());
    if (takesSelector(command)) {
        parser.addOptions({
            valueOption({QStringLiteral("p"), QStringLiteral("product")},
                        Kxdfu::tr("A product of the device database."), QStringLiteral("name")),
            valueOption({QStringLiteral("t"), QStringLiteral("type")},
                        Kxdfu::tr("A device type of the device database (boot1, ...)."), QStringLiteral("key")),
            valueOption({QStringLiteral("path")}, Kxdfu::tr("Only the USB device at this hidraw node or path."),
                        QStringLiteral("path")),
            valueOption({QStringLiteral("serial")}, Kxdfu::tr("Only the USB device with this serial number."),
                        QStringLiteral("sn")),
            valueOption({QStringLiteral("d"), QStringLiteral("device")},
                        Kxdfu::tr("The serial port of an RS485 bus."), QStringLiteral("port")),
            valueOption({QStringLiteral("b"), QStringLiteral("baud")},
                        Kxdfu::tr("Line speed of the bus, 1200 to 4000000 (default: the stored one, 115200)."),
                        QStringLiteral("baud")),
            valueOption({QStringLiteral("r"), QStringLiteral("address")},
                        Kxdfu::tr("Bus address 0..254; absent, -1 or 255: the first device a scan finds."),
                        QStringLiteral("address")),
        });
    }
    // Options are added per command, so pack --all or inspect --jobs 4 fail in parse with the
    // parser's own message.
    if (command == ToolRequest::Flash) {
        parser.addOption({QStringLiteral("no-launch"), Kxdfu::tr("Leave the bootloader running after the flash.")});
        parser.addOption(valueOption({QStringLiteral("sha256")},
                                     Kxdfu::tr("Refuse a package whose body has another SHA-256."),
                                     QStringLiteral("hex")));
        parser.addOption(valueOption({QStringLiteral("pacing")},
                                     Kxdfu::tr("Status polls: fixed (default) or adaptive (see README)."),
                                     QStringLiteral("mode")));
        parser.addOption({QStringLiteral("all"),
                          Kxdfu::tr("Flash every matching USB device, or every device a bus scan finds.")});
        parser.addOption(valueOption({QStringLiteral("jobs")},
                                     Kxdfu::tr("USB devices or RS485 lines flashed at once (default 4)."),
                                     QStringLiteral("n")));
        parser.addOption({QStringLiteral("fail-fast"), Kxdfu::tr("Start no further device after a failure.")});
        parser.addOption(valueOption({QStringLiteral("report")}, Kxdfu::tr("Write the summary as JSON to this file."),
                                     QStringLiteral("file")));
    }
    if (command == ToolRequest::Pack) {
        parser.addOption(valueOption({QStringLiteral("board")}, Kxdfu::tr("The board word, hexadecimal."),
                                     QStringLiteral("hex")));
        parser.addOption(valueOption({QStringLiteral("info")}, Kxdfu::tr("The package's description (Latin-1)."),
                                     QStringLiteral("text")));
        parser.addOption(valueOption({QStringLiteral("o"), QStringLiteral("output")},
                                     Kxdfu::tr("The package file to write."), QStringLiteral("file")));
    }
}

// Every other field keeps its default; runTool checks error before anything else.
ToolRequest usageError(const QString &message)
{
    ToolRequest request;
    request.error = message;
    return request;
}

QString selectorHelp()
{
    return Kxdfu::tr("SELECTOR: --product NAME or --type KEY, narrowed by --path P or --serial SN;\n"
                     "or an RS485 bus: --device PORT [--baud B] [--address A].\n");
}

} // namespace


// The anchored pattern takes exactly 64 hex digits in either case, so fromHex gives 32 bytes; on
// refusal value is left as it was.
bool parseSha256Value(const QString &text, QByteArray &value)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex.match(text).hasMatch())
        return false;
    value = QByteArray::fromHex(text.toLatin1());
    return true;
}


// "3, 7,12" gives [3, 7, 12]: each item is trimmed, must pass parseAddressValue, must not be
// negative (so -1 is refused) and may appear once, so "3,3" fails. values changes only when every
// item passes.
bool parseAddressList(const QString &text, QList<int> &values)
{
    QList<int> parsed;
    for (const QString &item : text.split(QLatin1Char(','))) {
        int address = -1;
        if (!parseAddressValue(item.trimmed(), address) || address < 0 || parsed.contains(address))
            return false;
        parsed << address;
    }
    values = parsed;
    return true;
}

// 1 to kMaxJobs in plain decimal; toInt would take "+4", so a leading plus is refused. "0", "65"
// and "4x" fail.
bool parseJobsValue(const QString &text, int &value)
{
    bool ok = false;
    const int jobs = text.toInt(&ok, 10);
    if (!ok || jobs < 1 || jobs > kMaxJobs || text.startsWith(QLatin1Char('+')))
        return false;
    value = jobs;
    return true;
}


namespace {

ToolRequest parseArguments(const QStringList &arguments)
{
    const QString program = arguments.value(0, QStringLiteral("kxdfu"));

    // The command is the first argument that is not an option; only the global options, which
    // take no value, may stand before it.
    int commandIndex = 1;
    // Stops at the first non-option word, or at "-" or "--": for kxdfu --json -q flash a.pkg,
    // commandIndex ends at 3.
    while (commandIndex < arguments.size() && arguments.at(commandIndex).startsWith(QLatin1Char('-')) &&
           arguments.at(commandIndex) != QLatin1String("-") && arguments.at(commandIndex) != QLatin1String("--"))
        ++commandIndex;

    // With no command word the request is parsed as help, so --help and --version work alone;
    // anything else ends as "No command given".
    const bool hasCommand = commandIndex < arguments.size() && arguments.at(commandIndex) != QLatin1String("--");
    const CommandEntry *entry = hasCommand ? findCommand(arguments.at(commandIndex)) : nullptr;
    if (hasCommand && !entry)
        return usageError(Kxdfu::tr("Unknown command: %1").arg(arguments.at(commandIndex)));

    const ToolRequest::Command command = entry ? entry->command : ToolRequest::Help;
    // rest starts after the program name, so the command sits at commandIndex - 1: [kxdfu, --json,
    // flash, a.pkg] gives [--json, a.pkg].
    QStringList rest = arguments.mid(1);
    if (hasCommand)
        rest.removeAt(commandIndex - 1);

    QCommandLineParser parser;
    defineOptions(parser, command);
    parser.addPositionalArgument(QStringLiteral("arguments"), QString());
    // parse, unlike process, neither prints nor exits; it skips its first element, hence the
    // program name put back in front.
    if (!parser.parse(QStringList{program} + rest))
        return usageError(parser.errorText());

    ToolRequest request;
    request.command = command;
    request.json = parser.isSet(QStringLiteral("json"));
    request.quiet = parser.isSet(QStringLiteral("quiet"));
    request.verbose = parser.isSet(QStringLiteral("verbose"));

    // --help wins over --version and every later check. The topic is the command it follows: kxdfu
    // flash --help shows flash's help, kxdfu help --help the overview.
    if (parser.isSet(QStringLiteral("help"))) {
        request.command = ToolRequest::Help;
        request.topic = entry && entry->command != ToolRequest::Help ? QString::fromLatin1(entry->name) : QString();
        return request;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        request.command = ToolRequest::Version;
        return request;
    }
    if (!entry)
        return usageError(Kxdfu::tr("No command given."));

    const QStringList positional = parser.positionalArguments();
    // Too many arguments names the first surplus one; too few names the syntax's first word.
    const auto wantPositional = [&](int count) -> QString {
        if (positional.size() > count)
            return Kxdfu::tr("Unexpected argument: %1").arg(positional.at(count));
        if (positional.size() < count)
            return Kxdfu::tr("Missing argument: %1").arg(QString::fromLatin1(entry->syntax).section(QLatin1Char(' '), 0, 0));
        return QString();
    };

    if (takesSelector(command)) {
        DeviceSelector &selector = request.selector;
        // value() gives the last occurrence of a repeated option; flash reads all of them below
        // through values().
        selector.product = parser.value(QStringLiteral("product"));
        selector.type = parser.value(QStringLiteral("type"));
        selector.path = parser.value(QStringLiteral("path"));
        selector.serial = parser.value(QStringLiteral("serial"));
        selector.device = parser.value(QStringLiteral("device"));
        if (parser.isSet(QStringLiteral("baud")) && !parseBaudValue(parser.value(QStringLiteral("baud")), selector.baud))
            return usageError(Kxdfu::tr("Invalid --baud value: %1 (a line speed of %2 to %3 Bd)")
                                  .arg(parser.value(QStringLiteral("baud")))
                                  .arg(MinBaud)
                                  .arg(MaxBaud));
        const QString address = parser.value(QStringLiteral("address"));
        // Only flash reads a comma list, into multi.addresses; any other address goes through
        // parseAddressValue into selector.address.
        if (command == ToolRequest::Flash && address.contains(QLatin1Char(','))) {
            if (!parseAddressList(address, request.multi.addresses))
                return usageError(Kxdfu::tr("Invalid --address list: %1 (addresses 0 to 254, each once)").arg(address));
        } else if (parser.isSet(QStringLiteral("address")) && !parseAddressValue(address, selector.address)) {
            return usageError(Kxdfu::tr("Invalid --address value: %1 (0 to 254; -1 or 255 scan the bus)").arg(address));
        }
        if (command == ToolRequest::Flash) {
            MultiSelection &multi = request.multi;
            multi.paths = parser.values(QStringLiteral("path"));
            multi.serials = parser.values(QStringLiteral("serial"));
            multi.devices = parser.values(QStringLiteral("device"));
            multi.all = parser.isSet(QStringLiteral("all"));
            multi.failFast = parser.isSet(QStringLiteral("fail-fast"));
            multi.report = parser.value(QStringLiteral("report"));
            if (parser.isSet(QStringLiteral("jobs")) && !parseJobsValue(parser.value(QStringLiteral("jobs")), multi.jobs))
                return usageError(Kxdfu::tr("Invalid --jobs value: %1 (1 to %2)")
                                      .arg(parser.value(QStringLiteral("jobs")))
                                      .arg(kMaxJobs));
            // A single address of 0 or more becomes a one-item list, so one or several addresses
            // take the same path; a negative one leaves the list empty.
            if (multi.addresses.isEmpty() && selector.address >= 0)
                multi.addresses << selector.address;
            if (multi.all && !multi.addresses.isEmpty())
                return usageError(Kxdfu::tr("--all scans the bus; it does not go with --address."));
        } else {
            // value() keeps only the last occurrence, so a repeated one would otherwise be dropped
            // without a word.
            for (const char *name : {"path", "serial", "device"}) {
                if (parser.values(QLatin1String(name)).size() > 1)
                    return usageError(Kxdfu::tr("--%1 is given more than once; only flash takes several devices.")
                                          .arg(QLatin1String(name)));
            }
        }
        // These run after the flash block, so they also cover a comma list given to --address.
        if (!selector.rs485() && (parser.isSet(QStringLiteral("baud")) || parser.isSet(QStringLiteral("address"))))
            return usageError(Kxdfu::tr("--baud and --address need --device."));
        if (selector.rs485() && (!selector.path.isEmpty() || !selector.serial.isEmpty()))
            return usageError(Kxdfu::tr("--path and --serial select USB devices; they do not go with --device."));
        if (command != ToolRequest::List && selector.empty())
            return usageError(Kxdfu::tr("No device selected: give --product, --type or --device."));
    }

    switch (command) {
    case ToolRequest::Help:
        // At most one topic, and it must be a known command: kxdfu help flash passes, kxdfu help
        // foo fails.
        if (positional.size() > 1)
            return usageError(Kxdfu::tr("Unexpected argument: %1").arg(positional.at(1)));
        request.topic = positional.value(0);
        if (!request.topic.isEmpty() && !findCommand(request.topic))
            return usageError(Kxdfu::tr("Unknown command: %1").arg(request.topic));
        return request;
    case ToolRequest::Inspect:
    case ToolRequest::Flash:
        if (const QString error = wantPositional(1); !error.isEmpty())
            return usageError(error);
        request.package = positional.first();
        if (command == ToolRequest::Flash) {
            request.noLaunch = parser.isSet(QStringLiteral("no-launch"));
            bool known = true;
            // dfuPacingFromText is called only to set known; the text stays in request.pacing, and
            // an absent --pacing leaves known true.
            if (parser.isSet(QStringLiteral("pacing"))) {
                request.pacing = parser.value(QStringLiteral("pacing"));
                dfuPacingFromText(request.pacing, &known);
            }
            if (!known)
                return usageError(Kxdfu::tr("Invalid --pacing value: %1 (fixed or adaptive)").arg(request.pacing));
            if (parser.isSet(QStringLiteral("sha256")) &&
                !parseSha256Value(parser.value(QStringLiteral("sha256")), request.sha256))
                return usageError(Kxdfu::tr("Invalid --sha256 value: %1 (64 hexadecimal digits)")
                                      .arg(parser.value(QStringLiteral("sha256"))));
        }
        return request;
    case ToolRequest::Pack:
        if (const QString error = wantPositional(1); !error.isEmpty())
            return usageError(Kxdfu::tr("Missing argument: BODY"));
        request.body = positional.first();
        // --board and -o are required; --info may stay empty and is checked by runPack.
        if (!parser.isSet(QStringLiteral("board")))
            return usageError(Kxdfu::tr("pack needs --board."));
        if (!parseBoardValue(parser.value(QStringLiteral("board")), request.board))
            return usageError(Kxdfu::tr("Invalid --board value: %1 (up to 8 hexadecimal digits)")
                                  .arg(parser.value(QStringLiteral("board"))));
        request.output = parser.value(QStringLiteral("output"));
        if (request.output.isEmpty())
            return usageError(Kxdfu::tr("pack needs -o OUT."));
        request.info = parser.value(QStringLiteral("info"));
        return request;
    // list, info, launch, restart and erase-storage take options only; any positional is an error.
    default:
        if (const QString error = wantPositional(0); !error.isEmpty())
            return usageError(error);
        return request;
    }
}

} // namespace

// usageError cleared the flag, so it is taken from the raw words: only the exact "--json" token
// counts, in any position.
ToolRequest parseToolArguments(const QStringList &arguments)
{
    ToolRequest request = parseArguments(arguments);
    // A script that asked for JSON gets its end event even when the rest of the line is wrong.
    if (!request.error.isEmpty())
        request.json = arguments.mid(1).contains(QStringLiteral("--json"));
    return request;
}

// Overview for an empty topic or for help, the command's own help for a known one, and an empty
// string for an unknown one.
QString toolHelpText(const QString &topic)
{
    if (topic.isEmpty()) {
        QString text = Kxdfu::tr("Usage: kxdfu [--json] [-q|-v] COMMAND [options]\n"
                                 "Flashes and serves devices running the DFU bootloader, without a window.\n\n"
                                 "Commands:\n");
        for (const CommandEntry &entry : kCommands)
            text += QStringLiteral("  %1%2\n")
                        .arg(QString::fromLatin1(entry.name), -15)
                        .arg(Kxdfu::tr(entry.summary));
        text += QLatin1Char('\n') + selectorHelp();
        text += Kxdfu::tr("\nGlobal options: --json, -q/--quiet, -v/--verbose, -h/--help, --version.\n"
                          "Run \"kxdfu help COMMAND\" for the options of a command.\n");
        return text;
    }
    const CommandEntry *entry = findCommand(topic);
    if (!entry)
        return QString();
    if (entry->command == ToolRequest::Help)
        return toolHelpText(QString());

    QCommandLineParser parser;
    // The same defineOptions call as parsing, so the listed options are exactly those parse
    // accepts.
    defineOptions(parser, entry->command);
    QString text = QStringLiteral("Usage: kxdfu %1 %2\n%3\n\n")
                       .arg(QString::fromLatin1(entry->name), QString::fromLatin1(entry->syntax),
                            Kxdfu::tr(entry->summary));
    if (takesSelector(entry->command))
        text += selectorHelp() + QLatin1Char('\n');
    // Qt's own help text begins with its usage line; ours says more.
    const QString options = parser.helpText();
    // Keeps Qt's text from "Options:" on; when that word is not found, the whole text is kept.
    const int start = options.indexOf(QLatin1String("Options:"));
    text += start < 0 ? options : options.mid(start);
    return text;
}
