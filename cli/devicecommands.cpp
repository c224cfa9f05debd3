/*
 * Implements kxdfu's device commands: list, info, flash, launch/restart and erase-storage. Each
 * one loads the device types and picks and opens one device through openDevice. It talks to the
 * device directly for status, version and bootloader commands, and hands long operations to an
 * hiddfu_runner driven by a local event loop in runOperation. Paths end through finish, which
 * sends the sink's end event and returns the same status. Helpers that already ended the command
 * leave `status` set for the caller to return. Signals caught by the SignalWatcher are checked
 * between steps, and during an operation they abort the runner.
 */
#include "commands.h"

#include "deviceconnection.h"
#include "devicediscovery.h"
#include "dfupackage.h"
#include "dfupackagefile.h"
#include "dfuprotocol.h"
#include "eventsink.h"
#include "exitstatus.h"
#include "flashsteps.h"
#include "multiflash.h"
#include "hiddfu_runner.h"
#include "hiddfu_worker.h"
#include "optionvalues.h"
#include "packagefile.h"
#include "signalwatcher.h"
#include "uartcommunicator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>

namespace {

// Translation context "Kxdfu", the same name deviceconnection.cpp declares, so both files' texts
// share one context.
struct Kxdfu {
    Q_DECLARE_TR_FUNCTIONS(Kxdfu)
};

// Flags meaning the device is still erasing, writing or busy with something else; erase-storage
// refuses to start while any of them is set.
constexpr quint8 kStorageBusyMask = DFU_FLAG_ERASING | DFU_FLAG_WRITING | DFU_FLAG_BUSY_OTHER;

int caughtSignal()
{
    // 0 when no watcher instance exists, so the interruption checks then never fire.
    return SignalWatcher::instance() ? SignalWatcher::instance()->caughtSignal() : 0;
}

// Success is judged only by status == EXIT_OK; `device` may be empty when no device was picked
// yet.
int finish(EventSink &sink, const QString &device, int status, const QString &error = QString())
{
    sink.end(device, status == EXIT_OK, status, error);
    return status;
}

// Ends a command that a signal cut short before an operation ran.
int finishInterrupted(EventSink &sink, const QString &device)
{
    return finish(sink, device, interruptedStatus(caughtSignal()), Kxdfu::tr("Interrupted."));
}

// On failure the command is already ended here, so callers return `status` without calling finish
// again.
DeviceTypes loadTypes(EventSink &sink, int &status)
{
    QString error;
    const DeviceTypes types = loadDeviceTypes(status, error);
    if (status != EXIT_OK)
        finish(sink, QString(), status, error);
    return types;
}

// Picks and opens the device, or ends the command; null then, with `status` set.
std::unique_ptr<DeviceConnection> openDevice(const ToolRequest &request, EventSink &sink, int &status)
{
    const DeviceTypes types = loadTypes(sink, status);
    if (status != EXIT_OK)
        return nullptr;
    // The signal check comes before the null check. A pick cut short by a signal also returns no
    // device (pickRs485 gives EXIT_NO_DEVICE with an empty text), and it must end as interrupted.
    DevicePick pick = pickDevice(request.selector, types, sink);
    if (caughtSignal()) {
        status = finishInterrupted(sink, QString());
        return nullptr;
    }
    if (!pick.device) {
        status = finish(sink, QString(), pick.status, pick.error);
        return nullptr;
    }
    return std::move(pick.device);
}

// Runs one runner operation ("flash", "eerase") on the device to its end, relaying its events
// to the sink. A SIGINT or SIGTERM meanwhile aborts it through the runner, which returns only
// once the worker has let go of the device. Returns the exit status; `doneText` gets the
// success text the worker gave.
int runOperation(DeviceConnection &device, const QString &name, const QString &op, QFile *file, qint64 total,
                 EventSink &sink, QString *doneText = nullptr)
{
    // medium() tells the runner USB or RS485, and handle() below passes the matching proxy or
    // communicator.
    hiddfu_runner runner(device.medium());
    QEventLoop loop;
    // -1 means still running. Each handler ignores events once a final status is set, so an error
    // arriving after done or after an abort cannot change the result.
    int status = -1;
    QString error;
    int polls = 0;

    QObject::connect(&runner, &hiddfu_runner::progress, &loop, [&](int value) {
        // Poll ticks are not progress. Every 10th one becomes a detail line (polls 10, 20, 30 each
        // report once), and the rest are dropped.
        if (value == DFU_PROGRESS_POLL) {
            if (++polls % 10 == 0)
                sink.detail(device.id(), Kxdfu::tr("%n status polls", nullptr, polls));
            return;
        }
        sink.progress(device.id(), value);
    });
    QObject::connect(&runner, &hiddfu_runner::error, &loop, [&](int code, const QVariant &param) {
        if (status >= 0)
            return;
        // Worker messages are relayed and do not end the loop.
        if (code == DFU_EVT_MESSAGE) {
            sink.message(device.id(), param.toString());
            return;
        }
        if (code == DFU_EVT_DONE) {
            status = EXIT_OK;
            if (doneText)
                *doneText = param.toString();
        } else {
            status = EXIT_FAILED;
            error = runnerEventText(code, param);
        }
        loop.quit();
    });
    QObject::connect(SignalWatcher::instance(), &SignalWatcher::caught, &loop, [&](int signalNumber) {
        if (status >= 0)
            return;
        // abort returns only once the worker has let go of the device, so the device is free when
        // this function returns.
        runner.abort();
        status = interruptedStatus(signalNumber);
        error = Kxdfu::tr("Interrupted: the operation was stopped; the device may need to be flashed again.");
        loop.quit();
    });

    // Sent before the signal check, so an interrupted run still reports a begin followed by an
    // end.
    sink.begin(name, device.id(), total);
    if (caughtSignal())
        return finishInterrupted(sink, device.id());
    runner.start(op, device.handle(), file, QVariantList());
    // If a handler already set a final status while start ran, the loop is skipped. A quit() that
    // came before exec() would not end the loop.
    if (status < 0)
        loop.exec();
    // On success the command is not ended here. Callers still have steps (launch, the done text)
    // before their own finish.
    if (status != EXIT_OK)
        return finish(sink, device.id(), status, error);
    return EXIT_OK;
}

// The key of the first type whose "id" list holds `product`.
QString typeOfProduct(const DeviceTypes &types, const QString &product)
{
    for (const DeviceType &type : types) {
        // A product listed under several types gets the first in database order. The result is
        // empty when no type lists it, and list shows that as "-".
        if (type.object.value(QLatin1String("id")).toArray().contains(QJsonValue(product)))
            return type.key;
    }
    return QString();
}

QJsonObject infoObject(const DfuDeviceInfo &info, const QString &version)
{
    // flags as two hex digits, e.g. 5 becomes "0x05".
    return {
        {QStringLiteral("flags"), QStringLiteral("0x%1").arg(info.flags, 2, 16, QLatin1Char('0'))},
        {QStringLiteral("status"), int(info.status)},
        {QStringLiteral("statusText"), statusText(info.status)},
        {QStringLiteral("writeAddress"), hexWordText(info.address)},
        {QStringLiteral("space"), qint64(info.space)},
        {QStringLiteral("board"), hexWordText(info.board)},
        {QStringLiteral("version"), version},
    };
}

} // namespace

int runList(const ToolRequest &request, EventSink &sink)
{
    int status = EXIT_OK;
    const DeviceTypes types = loadTypes(sink, status);
    if (status != EXIT_OK)
        return status;
    // Refuses an unknown product or type, or one reached over the other transport, before any port
    // or USB device is touched.
    const SelectorProducts products = selectorProducts(request.selector, types);
    if (products.status != EXIT_OK)
        return finish(sink, QString(), products.status, products.error);

    if (!request.selector.rs485()) {
        int count = 0;
        QStringList seen;
        for (const UsbCandidate &candidate : DeviceDiscovery::usbCandidates(products.usbProducts)) {
            // A path can come back more than once from the candidate list; only its first entry is
            // listed and counted.
            if (seen.contains(candidate.path))
                continue;
            seen << candidate.path;
            ++count;
            // Devices that cannot be opened are still listed, with their reason, so access
            // problems show up in list.
            const bool openable = candidate.access == HidNodes::ACCESS_OK;
            const QString type = typeOfProduct(types, candidate.product);
            const QJsonObject object{
                {QStringLiteral("device"), candidate.path},
                {QStringLiteral("transport"), QStringLiteral("usb")},
                {QStringLiteral("path"), candidate.path},
                {QStringLiteral("name"), candidate.name},
                {QStringLiteral("serial"), candidate.serial},
                {QStringLiteral("product"), candidate.product},
                {QStringLiteral("type"), type},
                {QStringLiteral("bulk"), candidate.hasBulkInterface},
                {QStringLiteral("openable"), openable},
                {QStringLiteral("reason"), openable ? QString() : candidate.accessError},
            };
            // Example line: "PATH  PRODUCT  serial -  type -  bulk no  openable" for a device with
            // no serial and no type in the database.
            const QString line =
                QStringLiteral("%1  %2  serial %3  type %4  bulk %5  %6")
                    .arg(candidate.path, candidate.product,
                         candidate.serial.isEmpty() ? QStringLiteral("-") : candidate.serial,
                         type.isEmpty() ? QStringLiteral("-") : type,
                         candidate.hasBulkInterface ? Kxdfu::tr("yes") : Kxdfu::tr("no"),
                         openable ? Kxdfu::tr("openable") : Kxdfu::tr("not openable: %1").arg(candidate.accessError));
            sink.record(QStringLiteral("device"), object, {line});
        }
        if (count == 0)
            return finish(sink, QString(), EXIT_NO_DEVICE, Kxdfu::tr("No DFU capable USB device available"));
        return finish(sink, QString(), EXIT_OK);
    }

    const DeviceSelector &selector = request.selector;
    const uint baud = lineSpeed(selector);
    UARTCommunicator comm;
    QString reason;
    if (!DeviceDiscovery::openPort(comm, selector.device, baud, &reason))
        return finish(sink, QString(), EXIT_NO_DEVICE,
                      Kxdfu::tr("Cannot open serial port %1: %2").arg(selector.device, reason));
    DeviceDiscovery discovery;
    QObject::connect(SignalWatcher::instance(), &SignalWatcher::caught, &discovery, &DeviceDiscovery::cancel);
    // A given address is asked alone; otherwise the whole bus is scanned. Either one stops early
    // when a signal calls cancel.
    const DeviceDiscovery::BusResult result = selector.address >= 0
                                                  ? discovery.query(comm, quint8(selector.address), baud)
                                                  : discovery.scan(comm, baud);
    // The port is closed before reporting; list keeps no connection open.
    comm.close();
    for (const BusDevice &device : result.devices) {
        // The id joins port and address: port COM3 and address 7 give "COM3@7", the same form
        // pickRs485 uses.
        const QString id = QStringLiteral("%1@%2").arg(selector.device).arg(device.address);
        sink.record(QStringLiteral("device"),
                    {{QStringLiteral("device"), id},
                     {QStringLiteral("transport"), QStringLiteral("rs485")},
                     {QStringLiteral("port"), selector.device},
                     {QStringLiteral("address"), int(device.address)},
                     {QStringLiteral("name"), device.name}},
                    {QStringLiteral("%1  address %2  %3").arg(id).arg(device.address).arg(device.name)});
    }
    // Devices found before the signal were already reported, and the run still ends as
    // interrupted.
    if (caughtSignal())
        return finishInterrupted(sink, QString());
    if (result.devices.isEmpty())
        return finish(sink, QString(), EXIT_NO_DEVICE, Kxdfu::tr("No DFU device answered on %1").arg(selector.device));
    return finish(sink, QString(), EXIT_OK);
}

int runInfo(const ToolRequest &request, EventSink &sink)
{
    int status = EXIT_OK;
    std::unique_ptr<DeviceConnection> device = openDevice(request, sink, status);
    if (!device)
        return status;
    DfuDeviceInfo info;
    if (!device->queryInfo(info))
        return finish(sink, device->id(), EXIT_FAILED,
                      Kxdfu::tr("Communication error: during %1").arg(QStringLiteral("get status")));
    QString version;
    // A failed version query is not fatal here; the version stays empty.
    device->queryVersion(version);

    QJsonObject object = infoObject(info, version);
    object.insert(QStringLiteral("device"), device->id());
    object.insert(QStringLiteral("transport"),
                  device->kind() == DeviceConnection::USB ? QStringLiteral("usb") : QStringLiteral("rs485"));
    sink.record(QStringLiteral("device"), object,
                {device->id(),
                 Kxdfu::tr("  version        %1").arg(version),
                 Kxdfu::tr("  board          %1").arg(hexWordText(info.board)),
                 Kxdfu::tr("  space          %1 bytes").arg(info.space),
                 Kxdfu::tr("  status         %1 (%2)").arg(info.status).arg(statusText(info.status)),
                 Kxdfu::tr("  flags          0x%1").arg(info.flags, 2, 16, QLatin1Char('0')),
                 Kxdfu::tr("  write address  %1").arg(hexWordText(info.address))});
    return finish(sink, device->id(), EXIT_OK);
}

int runFlash(const ToolRequest &request, EventSink &sink)
{
    // Everything the package alone can refuse is refused before a device is even looked for.
    QString error;
    const std::unique_ptr<QFile> opened = openDfuPackageFile(request.package, &error);
    if (!opened)
        return finish(sink, QString(), EXIT_REFUSED, error);
    QFile &file = *opened;
    const QString name = QFileInfo(request.package).fileName();
    const DfuPackage package = readDfuPackage(file);
    if (package.result != DfuPackage::Ok)
        return finish(sink, QString(), EXIT_REFUSED, dfuPackageRefusal(package.result, name));
    if (!request.sha256.isEmpty()) {
        // Hashing reads the body to its end, so the file is put back at bodyOffset for the flash.
        const QByteArray sha256 = sha256ToEnd(file);
        if (sha256 != request.sha256)
            return finish(sink, QString(), EXIT_REFUSED,
                          Kxdfu::tr("The body of %1 has the SHA-256 %2, not %3")
                              .arg(name, QString::fromLatin1(sha256.toHex()),
                                   QString::fromLatin1(request.sha256.toHex())));
        file.seek(package.bodyOffset);
    }

    // Set before any runner exists, so this run's workers use the pacing asked for.
    if (!request.pacing.isEmpty())
        hiddfu_worker::overridePacing(dfuPacingFromText(request.pacing));
    if (request.multi.active())
        return runMultiFlash(request, package, sink);

    int status = EXIT_OK;
    std::unique_ptr<DeviceConnection> device = openDevice(request, sink, status);
    if (!device)
        return status;

    QString fits;
    // checkPackageFits compares the package with the opened device. Its note on success goes out
    // as a detail.
    if (checkPackageFits(*device, package, name, error, &fits) != EXIT_OK)
        return finish(sink, device->id(), EXIT_REFUSED, error);
    sink.detail(device->id(), fits);
    sink.message(device->id(), Kxdfu::tr("Opened firmware file %1").arg(package.description));

    status = runOperation(*device, QStringLiteral("flash"), QStringLiteral("flash"), &file, package.bodyLength, sink);
    if (status != EXIT_OK)
        return status;
    if (!request.noLaunch) {
        // Last check before the launch: after a signal the freshly flashed device is left without
        // the launch command.
        if (caughtSignal())
            return finishInterrupted(sink, device->id());
        if (!device->sendCommand(DFU_CMD_LAUNCH))
            return finish(sink, device->id(), EXIT_FAILED,
                          Kxdfu::tr("Communication error: %1").arg(QStringLiteral("launch")));
        sink.detail(device->id(), QStringLiteral("launch"));
    }
    return finish(sink, device->id(), EXIT_OK);
}

int runBootloaderCommand(const ToolRequest &request, EventSink &sink)
{
    const bool launch = request.command == ToolRequest::Launch;
    int status = EXIT_OK;
    std::unique_ptr<DeviceConnection> device = openDevice(request, sink, status);
    if (!device)
        return status;
    const QString name = launch ? QStringLiteral("launch") : QStringLiteral("restart");
    // Total 0: a single command has no progress to report.
    sink.begin(name, device->id(), 0);
    if (!device->sendCommand(launch ? DFU_CMD_LAUNCH : DFU_CMD_RESTART))
        return finish(sink, device->id(), EXIT_FAILED, Kxdfu::tr("Communication error: %1").arg(name));
    return finish(sink, device->id(), EXIT_OK);
}

int runEraseStorage(const ToolRequest &request, EventSink &sink)
{
    int status = EXIT_OK;
    std::unique_ptr<DeviceConnection> device = openDevice(request, sink, status);
    if (!device)
        return status;
    DfuDeviceInfo info;
    if (!device->queryInfo(info))
        return finish(sink, device->id(), EXIT_FAILED,
                      Kxdfu::tr("Communication error: during %1").arg(QStringLiteral("get status")));
    if (info.flags & kStorageBusyMask)
        return finish(sink, device->id(), EXIT_FAILED, Kxdfu::tr("The device is busy"));
    // The window offers the storage erase only to a bootloader whose version announces it.
    QString version;
    // Example: a version ending in " S" passes. A version without it, or a failed query (empty
    // version in the message), ends with EXIT_NOT_STARTED.
    if (!device->queryVersion(version) || !version.endsWith(QLatin1String(" S")))
        return finish(sink, device->id(), EXIT_NOT_STARTED,
                      Kxdfu::tr("The device does not announce an external storage (version \"%1\")").arg(version));

    QString done;
    // No file and a total of 0, since the erase sends no data. The worker's done text is collected
    // and relayed as a message afterwards.
    status = runOperation(*device, QStringLiteral("erase-storage"), QStringLiteral("eerase"), nullptr, 0, sink, &done);
    if (status != EXIT_OK)
        return status;
    if (!done.isEmpty())
        sink.message(device->id(), done);
    return finish(sink, device->id(), EXIT_OK);
}
