// kxdfu-sim usb: a command run with the devices plugged in as emulated USB bootloaders.

#include "commandrun.h"
#include "simbootloader.h"
#include "simdevices.h"
#include "simsessions.h"
#include "simtestbed.h"
#include "testbed.h"

#include "exitstatus.h"
#include "optionvalues.h"

#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace {

// Builds the image file name for a serial: every character outside A–Z, a–z, 0–9, '.', '_' and '-'
// becomes '_', and the result gets "usb-" before it and ".bin" after it. For example, "SIM 01"
// gives "usb-SIM_01.bin". If that name is already in taken, it gets "-2", "-3" and so on, so
// "usb-SIM_01-2.bin" comes next.
QString imageName(const QString &serial, const QStringList &taken)
{
    QString name = QStringLiteral("usb-%1").arg(
        QString(serial).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_")));
    QString candidate = name + QLatin1String(".bin");
    // Stops at the first suffix that is not in the list. Two serials that sanitise alike, such as
    // "a b" and "a/b", therefore still get different files.
    for (int n = 2; taken.contains(candidate); ++n)
        candidate = QStringLiteral("%1-%2.bin").arg(name).arg(n);
    return candidate;
}

} // namespace

// Returns EXIT_NOT_STARTED when there is no test bed, when the output cannot be prepared or when a
// device is refused. Otherwise it returns the status that runCommand() reports for the command.
int runUsbCommand(const SimToolRequest &request)
{
    QTextStream err(stderr);
    Testbed *testbed = Testbed::instance();
    if (!testbed) {
        err << "kxdfu-sim: the USB emulation needs umockdev's preload library (Debian package umockdev)\n";
        return EXIT_NOT_STARTED;
    }
    // The emulated devices' handlers use the models until the test bed is shut down, below.
    SimDevices devices;
    QString error;
    if (!devices.prepareOutput(request.logFile, request.imageDir, &error)) {
        err << "kxdfu-sim: " << error << '\n';
        return EXIT_NOT_STARTED;
    }
    QStringList names;
    err << QStringLiteral("kxdfu-sim: %1 emulated USB bootloader(s):\n").arg(request.devices.size());
    for (const SimDeviceDescription &description : request.devices) {
        // The device is added to SimDevices first, so its model exists when usbDesc() and
        // usbBehaviour() are built from it.
        SimDevices::Device &device = devices.add(description);
        EmulatedUsbDevice *usb =
            testbed->addUsbDevice(SimTestbed::usbDesc(*device.model, description.product, description.serial),
                                  SimTestbed::usbBehaviour(device.model.get()));
        if (!usb) {
            err << "kxdfu-sim: the USB emulation did not take the device " << description.serial << '\n';
            // Shuts the test bed down before returning, while `devices` still holds the models
            // that the devices already added use.
            Testbed::shutdown();
            return EXIT_NOT_STARTED;
        }
        // The hidraw node path serves as the device's id and is the first field of its listing
        // line.
        device.id = usb->hidrawNode();
        device.imageName = imageName(description.serial, names);
        // Recording each name here is what makes a later serial with the same sanitised form get a
        // numbered suffix.
        names << device.imageName;
        err << QStringLiteral("  %1: \"%2\", serial %3, %4, board %5, %6 bytes%7\n")
                   .arg(device.id, description.product, description.serial,
                        description.config.vendorInterface ? QStringLiteral("bulk interface")
                                                           : QStringLiteral("HID only"))
                   .arg(hexWordText(description.config.board))
                   .arg(description.config.space)
                   .arg(description.text.isEmpty() ? QString()
                                                   : QStringLiteral(" (%1)").arg(description.text));
    }
    devices.logDevices(QStringLiteral("usb"));
    QProcessEnvironment env = testbed->childEnvironment();
    env.remove(QStringLiteral("KXDFU_SIM_PRELOADED"));
    const int status = runCommand(
        request.command, env, [&devices] { devices.flushTrace(); }, err);
    // The images are written after the command has ended and before shutdown, while the models are
    // still alive for the handlers.
    devices.finish(request.imageDir, err);
    Testbed::shutdown();
    return status;
}
