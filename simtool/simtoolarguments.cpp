/*
 * Turns the command line into a SimToolRequest: the first argument picks the mode, and the rest
 * are options, device descriptions and, after "--", the command to run. A failure returns a
 * request carrying only the first error found. Once the loop ends, completeDevices checks the
 * devices against the transport and fills in what was left unset: a default device when none was
 * given, free RS485 addresses and names, and USB products and serials. The help text lists the
 * same modes and options.
 */
#include "simtoolarguments.h"

#include "optionvalues.h"

namespace {

SimToolRequest usageError(const QString &message)
{
    // Only `error` is set; any devices, options or command parsed so far are dropped.
    SimToolRequest request;
    request.error = message;
    return request;
}

// "--name value" or "--name=value" at `i`; advances `i` past what it took.
bool takeValue(const QStringList &args, int &i, const QString &name, QString &value, QString &error)
{
    const QString &arg = args.at(i);
    // "--log=FILE" takes what follows the equals sign; "--log FILE" takes the next argument
    // whatever it is, even one starting with a dash, and moves `i` onto it so the caller's loop
    // skips it.
    if (arg.startsWith(name + QLatin1Char('='))) {
        value = arg.mid(name.size() + 1);
    } else if (i + 1 < args.size()) {
        value = args.at(++i);
    } else {
        error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    // An empty value is refused in both forms, e.g. "--log=" or "--log ''".
    if (value.isEmpty()) {
        error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    return true;
}

bool isOption(const QString &arg, const QString &name)
{
    // Matches the bare name or the name followed by '=', so "--login" is not taken for "--log".
    return arg == name || arg.startsWith(name + QLatin1Char('='));
}

// Fills in what the devices leave to their position; false (with `error`) for a clash or a
// key the transport has no use for.
bool completeDevices(SimToolRequest &request, QString &error)
{
    const bool usb = request.mode == SimToolRequest::Usb;
    // Keys that belong to the other transport: a USB run refuses RS485 keys, and the other way
    // round.
    const QStringList foreign = usb ? simDeviceRs485Keys() : simDeviceUsbKeys();
    const int most = usb ? MaxUsbDevices : MaxRs485Devices;
    // No device given means one device with the description's defaults, as the help text says.
    if (request.devices.isEmpty())
        request.devices.append(SimDeviceDescription());
    if (request.devices.size() > most) {
        error = QStringLiteral("at most %1 devices").arg(most);
        return false;
    }
    QList<int> taken;
    for (const SimDeviceDescription &device : qAsConst(request.devices)) {
        for (const QString &key : device.keys) {
            if (foreign.contains(key)) {
                error = QStringLiteral("%1 is for %2 devices only").arg(key, usb ? "RS485" : "USB");
                return false;
            }
        }
        // A negative address means none was given; such devices get one in the second pass, once
        // all given addresses are known.
        if (device.address < 0)
            continue;
        if (taken.contains(device.address)) {
            error = QStringLiteral("two devices at address %1").arg(device.address);
            return false;
        }
        taken << device.address;
    }
    for (int i = 0; i < request.devices.size(); ++i) {
        SimDeviceDescription &device = request.devices[i];
        if (usb) {
            if (device.product.isEmpty())
                device.product = QStringLiteral("DFU HID Interface");
            if (device.serial.isEmpty())
                device.serial = QStringLiteral("SIM%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            continue;
        }
        if (device.address < 0) {
            // The lowest free address from 1 up: with addresses 1 and 3 given, the first unset
            // device gets 2 and the next gets 4.
            int address = 1;
            while (taken.contains(address))
                ++address;
            device.address = address;
            taken << address;
        }
        if (device.name.isEmpty())
            device.name = "KX-RS485";
    }
    return true;
}

} // namespace

SimToolRequest parseSimToolArguments(const QStringList &arguments)
{
    // The program's name is dropped, so args[0] is the mode.
    const QStringList args = arguments.mid(1);
    SimToolRequest request;
    if (args.isEmpty())
        return usageError(QStringLiteral("no mode given (rs485 or usb)"));
    const QString &mode = args.first();
    // Help is recognised as the mode word with or without dashes; version only as --version.
    if (mode == QLatin1String("-h") || mode == QLatin1String("--help") || mode == QLatin1String("help")) {
        request.mode = SimToolRequest::Help;
        return request;
    }
    if (mode == QLatin1String("--version")) {
        request.mode = SimToolRequest::Version;
        return request;
    }
    if (mode == QLatin1String("rs485"))
        request.mode = SimToolRequest::Rs485;
    else if (mode == QLatin1String("usb"))
        request.mode = SimToolRequest::Usb;
    else
        return usageError(QStringLiteral("unknown mode \"%1\" (rs485 or usb)").arg(mode));
    const bool usb = request.mode == SimToolRequest::Usb;

    bool commandFollows = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        QString value;
        QString error;
        // Everything after the first "--" is the command, even arguments that look like options or
        // devices.
        if (arg == QLatin1String("--")) {
            request.command = args.mid(i + 1);
            commandFollows = true;
            break;
        }
        // Help anywhere before "--" wins over errors in later arguments; errors in earlier
        // arguments have already returned.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            request.mode = SimToolRequest::Help;
            return request;
        }
        // --link and --baud apply only to rs485; in a usb run they are not matched here and fall
        // through to the unknown-option error.
        if (isOption(arg, QStringLiteral("--link")) && !usb) {
            if (!takeValue(args, i, QStringLiteral("--link"), request.link, error))
                return usageError(error);
        } else if (isOption(arg, QStringLiteral("--baud")) && !usb) {
            if (!takeValue(args, i, QStringLiteral("--baud"), value, error))
                return usageError(error);
            if (!parseBaudValue(value, request.baud))
                return usageError(QStringLiteral("bad value for --baud: \"%1\" (%2 to %3)")
                                      .arg(value)
                                      .arg(MinBaud)
                                      .arg(MaxBaud));
        } else if (isOption(arg, QStringLiteral("--image"))) {
            if (!takeValue(args, i, QStringLiteral("--image"), request.imageDir, error))
                return usageError(error);
        } else if (isOption(arg, QStringLiteral("--log"))) {
            if (!takeValue(args, i, QStringLiteral("--log"), request.logFile, error))
                return usageError(error);
        } else if (arg.startsWith(QLatin1Char('-'))) {
            return usageError(QStringLiteral("unknown option %1 for %2").arg(arg, mode));
        } else {
            const SimDeviceDescriptionParse parsed = parseSimDeviceDescription(arg);
            // In a usb run, a word that fails as a device and has no '=' is taken for a command
            // given without "--", and gets a message saying so instead of the parser's error.
            if (!parsed.ok && usb && !arg.contains(QLatin1Char('=')))
                return usageError(QStringLiteral("usb needs -- before the command (\"%1\" is no device): "
                                                 "kxdfu-sim usb [DEVICE...] -- COMMAND [ARGS...]")
                                      .arg(arg));
            if (!parsed.ok)
                return usageError(
                    QStringLiteral("device %1: %2").arg(request.devices.size() + 1).arg(parsed.error));
            request.devices.append(parsed.description);
        }
    }
    // usb needs "--" and at least one word after it; rs485 may run without a command.
    if (usb && (!commandFollows || request.command.isEmpty()))
        return usageError(
            QStringLiteral("usb needs a command to run: kxdfu-sim usb [DEVICE...] -- COMMAND [ARGS...]"));
    // Catches an empty program word, e.g. "rs485 -- ''"; "rs485 --" alone also lands here, since
    // value(0) of an empty list is an empty string.
    if (commandFollows && request.command.value(0).isEmpty())
        return usageError(QStringLiteral("the command to run is empty"));
    QString error;
    if (!completeDevices(request, error))
        return usageError(error);
    return request;
}

QString simToolHelpText()
{
    // The device keys' part of the text comes from simDeviceDescriptionHelp, placed between the
    // options and the examples.
    return QStringLiteral(
               "Usage: kxdfu-sim rs485 [--link PATH] [--baud B] [--image DIR] [--log FILE] [DEVICE...] [-- "
               "COMMAND...]\n"
               "       kxdfu-sim usb [--image DIR] [--log FILE] [DEVICE...] -- COMMAND [ARGS...]\n"
               "\n"
               "Simulated DFU bootloaders, for trying kxdfu and kxhiddfu without hardware.\n"
               "\n"
               "rs485  Puts the devices on a pseudo-terminal bus, prints its path and the commands that\n"
               "       reach it, and serves until SIGINT (Ctrl+C) or SIGTERM, or while COMMAND runs (then\n"
               "       ends with its status); then a summary per device.\n"
               "usb    Runs COMMAND with the devices plugged in as emulated USB bootloaders (through\n"
               "       umockdev); ends with COMMAND's exit status, after a summary per device.\n"
               "\n"
               "Options:\n"
               "  --link PATH   also reach the bus through a symbolic link at PATH\n"
               "  --baud B      the bus's line speed (default 115200): frames take a real line's time,\n"
               "                and a program set to another speed is not understood\n"
               "  --image DIR   write each device's flashed image to DIR at the end\n"
               "  --log FILE    write the protocol trace as JSON Lines to FILE\n"
               "  -h, --help    show this help;  --version  show the version\n"
               "\n"
               "DEVICE: key=value items separated by commas (none: one device with the defaults):\n") +
           simDeviceDescriptionHelp() +
           QStringLiteral(
               "\nExamples:\n"
               "  kxdfu-sim rs485 --link /tmp/ttyBUS address=5 address=7,unit-status=6@10\n"
               "  kxdfu-sim rs485 --link /tmp/ttyBUS -- kxdfu flash fw.dfu --device /tmp/ttyBUS\n"
               "  kxdfu-sim usb serial=A1 serial=B2,bulk=off -- kxdfu flash fw.dfu --type boot2 --all\n"
               "\n"
               "Exit status: 0 served and stopped, no protocol violation (rs485); 1 a program broke\n"
               "the protocol (rs485) or an image was not written; 4 the simulation could not start;\n"
               "64 the command line is wrong; with a COMMAND: its own status, 127 when it does not start.\n");
}
