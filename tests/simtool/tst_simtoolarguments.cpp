// kxdfu-sim's command line as a pure function: modes, options, the devices with what their
// position fills in, the command of usb, and every refusal with its message.

#include "simtoolarguments.h"

#include <QtTest>

class TestSimToolArguments : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void helpNamesModesAndKeys();
};

namespace {

// The parts of a request a row checks, as one text.
QString describe(const SimToolRequest &r)
{
    // USB devices print as product/serial and RS485 devices as address/name, so each row checks
    // the identity that mode fills in.
    QStringList devices;
    for (const SimDeviceDescription &d : r.devices) {
        devices << (r.mode == SimToolRequest::Usb ? QStringLiteral("%1/%2").arg(d.product, d.serial)
                                                  : QStringLiteral("%1/%2").arg(d.address).arg(QString::fromUtf8(d.name)));
    }
    // The mode prints as its number, and the command's words are joined by spaces.
    return QStringLiteral("mode=%1 link=%2 baud=%3 image=%4 log=%5 devices=%6 command=%7")
        .arg(r.mode)
        .arg(r.link)
        .arg(r.baud)
        .arg(r.imageDir, r.logFile, devices.join(QLatin1Char(';')), r.command.join(QLatin1Char(' ')));
}

} // namespace

void TestSimToolArguments::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("request");

    const QString rs485 = QString::number(SimToolRequest::Rs485);
    const QString usb = QString::number(SimToolRequest::Usb);
    // The help rows give mode 0 and version gives mode 1. Both leave every other part empty, with
    // the baud rate at its 115200 default.
    QTest::newRow("help") << QStringList{"--help"} << "mode=0 link= baud=115200 image= log= devices= command=";
    QTest::newRow("help inside a mode") << QStringList{"rs485", "-h"}
                                        << "mode=0 link= baud=115200 image= log= devices= command=";
    QTest::newRow("version") << QStringList{"--version"} << "mode=1 link= baud=115200 image= log= devices= command=";
    // With no device given, rs485 has one device at address 1 named KX-RS485.
    QTest::newRow("rs485: one default device")
        << QStringList{"rs485"} << "mode=" + rs485 + " link= baud=115200 image= log= devices=1/KX-RS485 command=";
    QTest::newRow("rs485: options both ways")
        << QStringList{"rs485", "--link", "/tmp/bus", "--baud=9600", "--image=img", "--log", "t.jsonl"}
        << "mode=" + rs485 + " link=/tmp/bus baud=9600 image=img log=t.jsonl devices=1/KX-RS485 command=";
    // Given addresses (1 and 3) are kept, and the others take the lowest free ones in order:
    // name=A gets 2, the empty item gets 4 and name=E gets 5. An empty argument is a device with
    // every default.
    QTest::newRow("rs485: free addresses from 1 on around given ones")
        << QStringList{"rs485", "name=A", "address=1", "", "address=3", "name=E"}
        << "mode=" + rs485 + " link= baud=115200 image= log= devices=2/A;1/KX-RS485;4/KX-RS485;3/KX-RS485;5/E command=";
    QTest::newRow("rs485: a command") << QStringList{"rs485", "address=2", "--", "kxdfu", "list"}
                                      << "mode=" + rs485 + " link= baud=115200 image= log= devices=2/KX-RS485 command=kxdfu list";
    // Default serials follow position: the second device is SIM0002. Only the first -- ends the
    // devices, so a later -- stays in the command.
    QTest::newRow("usb: defaults by position, command with its options")
        << QStringList{"usb", "serial=X", "bulk=off", "--", "kxdfu", "flash", "--all", "--", "-v"}
        << "mode=" + usb +
               " link= baud=115200 image= log= devices=DFU HID Interface/X;DFU HID Interface/SIM0002 command=kxdfu "
               "flash --all -- -v";
    // usb with no device gets one default device, SIM0001.
    QTest::newRow("usb: no device given") << QStringList{"usb", "--log=l", "--", "true"}
                                          << "mode=" + usb + " link= baud=115200 image= log=l devices=DFU HID "
                                                             "Interface/SIM0001 command=true";
}

void TestSimToolArguments::accepted()
{
    QFETCH(QStringList, args);
    QFETCH(QString, request);

    // The program name is put in front, as it would come in the process's arguments.
    const SimToolRequest parsed = parseSimToolArguments(QStringList{"kxdfu-sim"} + args);
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QCOMPARE(describe(parsed), request);
}

void TestSimToolArguments::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QStringList() << "no mode given (rs485 or usb)";
    QTest::newRow("unknown mode") << QStringList{"can"} << "unknown mode \"can\" (rs485 or usb)";
    // Options are checked per mode, so --link is refused for usb.
    QTest::newRow("unknown option") << QStringList{"rs485", "--speed", "9600"} << "unknown option --speed for rs485";
    QTest::newRow("link is for rs485") << QStringList{"usb", "--link", "/tmp/x", "--", "true"}
                                       << "unknown option --link for usb";
    QTest::newRow("baud out of range") << QStringList{"rs485", "--baud", "4000001"}
                                       << "bad value for --baud: \"4000001\" (1200 to 4000000)";
    QTest::newRow("missing value") << QStringList{"rs485", "--link"} << "--link needs a value";
    // An empty value after = counts as a missing one.
    QTest::newRow("empty value") << QStringList{"rs485", "--log="} << "--log needs a value";
    // Devices are counted from 1 in messages.
    QTest::newRow("bad device, counted") << QStringList{"rs485", "address=1", "adress=2"}
                                         << "device 2: unknown key \"adress\"";
    QTest::newRow("same address twice") << QStringList{"rs485", "address=4", "name=B,address=4"}
                                        << "two devices at address 4";
    QTest::newRow("usb key on rs485") << QStringList{"rs485", "serial=1"} << "serial is for USB devices only";
    QTest::newRow("rs485 key on usb") << QStringList{"usb", "noise=on", "--", "true"}
                                      << "noise is for RS485 devices only";
    // Without --, a first word that is no key=value item gets this hint, naming the word.
    QTest::newRow("usb without --, a command") << QStringList{"usb", "kxdfu", "list"}
                                               << "usb needs -- before the command (\"kxdfu\" is no device)";
    QTest::newRow("usb without --, devices only") << QStringList{"usb", "bulk=off"} << "usb needs a command to run";
    QTest::newRow("usb with nothing after --") << QStringList{"usb", "--"} << "usb needs a command to run";
    QTest::newRow("usb with an empty command") << QStringList{"usb", "--", ""} << "the command to run is empty";
    QTest::newRow("rs485 with an empty command") << QStringList{"rs485", "--", ""} << "the command to run is empty";
    QStringList seventeen{"usb"};
    for (int i = 0; i < 17; ++i)
        seventeen << "bulk=on";
    // Seventeen devices is one more than the 16 allowed.
    QTest::newRow("too many USB devices") << seventeen + QStringList{"--", "true"} << "at most 16 devices";
}

void TestSimToolArguments::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);

    const SimToolRequest parsed = parseSimToolArguments(QStringList{"kxdfu-sim"} + args);
    // Only the start of the message is checked, so a row can leave out the rest of the message.
    QVERIFY2(parsed.error.startsWith(error), qPrintable(parsed.error));
}

void TestSimToolArguments::helpNamesModesAndKeys()
{
    const QString help = simToolHelpText();
    // The help must name both modes, each option, the value formats of the fault keys and the exit
    // statuses.
    for (const char *word : {"kxdfu-sim rs485", "kxdfu-sim usb", "--link", "--baud", "--image", "--log",
                             "unit-status=N@K", "erase-status=N", "Exit status"})
        QVERIFY2(help.contains(QLatin1String(word)), word);
}

QTEST_GUILESS_MAIN(TestSimToolArguments)
#include "tst_simtoolarguments.moc"
