/*
 * Flashes one package onto several devices: each chosen USB board, and the devices of each RS485
 * line. At the end it prints a summary table, writes an optional JSON report and returns one exit
 * status. collectJobs turns the selection into Jobs. run then drives them from a local event loop,
 * where pump starts Waiting jobs up to the jobs limit and advances each Ready one on the main
 * thread. A job's runner writes the device in the background and reports its end through
 * onRunnerEvent, which makes the job Ready again and queues another pump. A caught signal aborts
 * the running runners and stops new starts.
 */
#include "multiflash.h"

#include "deviceconnection.h"
#include "devicediscovery.h"
#include "dfupackage.h"
#include "dfupackagefile.h"
#include "dfuprotocol.h"
#include "eventsink.h"
#include "exitstatus.h"
#include "flashsteps.h"
#include "hiddfu_runner.h"
#include "hiddfu_worker.h"
#include "hidproxydesktop.h"
#include "signalwatcher.h"
#include "uartcommunicator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Kxdfu {
    Q_DECLARE_TR_FUNCTIONS(Kxdfu)
};

// One row of the summary.
struct DeviceResult {
    // Skipped is the default, so a row that was added and never ended reads as not started.
    enum Outcome { Skipped, Ok, Failed };
    QString id;
    Outcome outcome = Skipped;
    int status = EXIT_OK;
    QString error;
    // Milliseconds from the device's package check to its end.
    qint64 ms = 0;
};

// A USB device, or an RS485 line with its devices. A job runs on its own runner; a line's
// devices take turns on it.
struct Job {
    enum State {
        Waiting, // not started
        Ready,   // its next step runs on the main thread (open, check, launch, next device)
        Running, // its runner writes a device
        Done,
    };

    bool rs485 = false;
    UsbCandidate candidate; // USB
    QString port;           // RS485
    QList<int> addresses;   // RS485: the devices to flash; found by a scan when none were named
    // True when the addresses need no scan: either they were named on the command line, or
    // openLine has already scanned.
    bool scanned = false;
    // Advanced before each device is tried, so an address that was skipped or refused is not tried
    // again.
    int next = 0; // RS485: the next address to flash

    State state = Waiting;
    // Destroyed after the runner (see finishJob), because the runner uses this transport.
    std::unique_ptr<DeviceConnection> connection;
    std::unique_ptr<hiddfu_runner> runner;
    // The package opened anew for this device; reset when the device ends.
    std::unique_ptr<QFile> file;
    int row = -1;           // the summary row of the device being flashed, -1: none
    bool opEnded = false;   // the runner reported the end of the operation
    int opStatus = EXIT_OK; // and how it ended
    QString opError;
    QElapsedTimer timer;
};

QString resultText(const DeviceResult &result)
{
    if (result.outcome == DeviceResult::Ok)
        return Kxdfu::tr("ok");
    if (result.outcome == DeviceResult::Skipped)
        return Kxdfu::tr("not started");
    return Kxdfu::tr("failed (%1)").arg(result.status);
}

class MultiFlash {
public:
    // Keeps references to the request, package and sink, so these must outlive the object.
    MultiFlash(const ToolRequest &request, const DfuPackage &package, EventSink &sink)
        : m_request(request), m_package(package), m_sink(sink),
          m_fileName(QFileInfo(request.package).fileName())
    {
    }

    int run();

private:
    int collectJobs();
    void pump();
    void startJobs();
    void advance(Job &job);
    void advanceUsb(Job &job);
    void advanceLine(Job &job);
    bool openLine(Job &job);
    // Checks the package against the connection's device and starts the runner on it; ends the
    // device at once when it refuses.
    void beginDevice(Job &job, const QString &id);
    void endDevice(Job &job, int status, const QString &error);
    void finishJob(Job &job);
    void onRunnerEvent(Job &job, int code, const QVariant &param);
    void onSignal(int signalNumber);
    int addRow(const QString &id);
    // No new device starts once a signal was caught, or after the first failure under fail-fast;
    // devices already running go on.
    bool stopStarting() const { return m_signal != 0 || (m_request.multi.failFast && m_failed); }
    int exitStatus() const;
    int summarize(int status);
    bool writeReport(int status, QString &error) const;
    QJsonArray rowsJson() const;

    const ToolRequest &m_request;
    const DfuPackage &m_package;
    EventSink &m_sink;
    const QString m_fileName;

    std::vector<std::unique_ptr<Job>> m_jobs;
    QList<DeviceResult> m_rows;
    // Runs while any job is not Done. It is also the context object of the signal and runner
    // connections, so they go away with this object.
    QEventLoop m_loop;
    QPointer<DeviceDiscovery> m_scan; // the bus scan under way, to cancel it
    // Guards against re-entering pump from a nested event loop; a nested call only sets
    // m_pumpAgain.
    bool m_inPump = false;
    bool m_pumpAgain = false;
    bool m_failed = false;
    int m_signal = 0;
};

int MultiFlash::run()
{
    const int status = collectJobs();
    if (status != EXIT_OK)
        return status;

    // Connected before the first pump, so a signal during it is caught. A signal that arrived
    // before the connection is read from caughtSignal.
    QObject::connect(SignalWatcher::instance(), &SignalWatcher::caught, &m_loop,
                     [this](int signalNumber) { onSignal(signalNumber); });
    if (SignalWatcher::instance()->caughtSignal())
        onSignal(SignalWatcher::instance()->caughtSignal());
    m_sink.setDeviceRows(true);
    // The first pump may finish every job at once, for example when every USB open fails. The loop
    // is entered only when some job is still unfinished, because pump's quit only ends a loop that
    // is already running.
    pump();
    const bool allDone = std::all_of(m_jobs.begin(), m_jobs.end(),
                                     [](const std::unique_ptr<Job> &job) { return job->state == Job::Done; });
    if (!allDone)
        m_loop.exec();
    m_sink.setDeviceRows(false);
    return summarize(exitStatus());
}

// When the database, the selector or the USB matches leave nothing to flash, it reports the status
// through an end event and returns it non-zero.
int MultiFlash::collectJobs()
{
    QString error;
    int status = EXIT_OK;
    const DeviceTypes types = loadDeviceTypes(status, error);
    if (status != EXIT_OK) {
        m_sink.end(QString(), false, status, error);
        return status;
    }
    const SelectorProducts products = selectorProducts(m_request.selector, types);
    if (products.status != EXIT_OK) {
        m_sink.end(QString(), false, products.status, products.error);
        return products.status;
    }

    const MultiSelection &multi = m_request.multi;
    // RS485 gives one job per distinct port, in the order named; the same address list applies to
    // each port.
    if (m_request.selector.rs485()) {
        QStringList ports;
        for (const QString &port : multi.devices) {
            if (!ports.contains(port))
                ports << port;
        }
        for (const QString &port : qAsConst(ports)) {
            auto job = std::make_unique<Job>();
            job->rs485 = true;
            job->port = port;
            job->addresses = multi.addresses;
            // Named addresses skip the bus scan.
            job->scanned = !multi.addresses.isEmpty();
            m_jobs.push_back(std::move(job));
        }
        return EXIT_OK;
    }

    // hidapi lists a device once per HID usage, and a board may show several HID interfaces:
    // each board is flashed once, known by where it is plugged in (else by its node).
    QStringList boards;
    for (const UsbCandidate &candidate : DeviceDiscovery::usbCandidates(products.usbProducts)) {
        // A path filter matches either the node or the candidate's name; an empty filter lets
        // every candidate through.
        if (!multi.paths.isEmpty() && !multi.paths.contains(candidate.path) && !multi.paths.contains(candidate.name))
            continue;
        if (!multi.serials.isEmpty() && !multi.serials.contains(candidate.serial))
            continue;
        const QString place = HIDProxyDesktop::physicalPlace(candidate.path);
        // A board with no physical place is known by its node, so two nodes of such a board are
        // flashed as two boards.
        const QString board = place.isEmpty() ? candidate.path : place;
        if (boards.contains(board))
            continue;
        boards << board;
        auto job = std::make_unique<Job>();
        job->candidate = candidate;
        m_jobs.push_back(std::move(job));
    }
    if (m_jobs.empty()) {
        m_sink.end(QString(), false, EXIT_NO_DEVICE, Kxdfu::tr("No DFU capable USB device available"));
        return EXIT_NO_DEVICE;
    }
    // Nothing named them and --all was not given: as for one device, a choice is needed.
    if (!multi.all && multi.paths.isEmpty() && multi.serials.isEmpty() && m_jobs.size() > 1) {
        // %n is filled with the job count, for example "3 devices match; ...".
        const QString error = Kxdfu::tr("%n devices match; flash them all with --all, or pick with --serial SN or "
                                        "--path P", nullptr, int(m_jobs.size()));
        m_sink.end(QString(), false, EXIT_AMBIGUOUS, error);
        return EXIT_AMBIGUOUS;
    }
    return EXIT_OK;
}

// Every step that touches a device from the main thread runs here, one at a time: some of them
// (a bus scan, an RS485 status query) wait in a local event loop, where the runners' events
// and a signal keep arriving and ask for the pump again.
void MultiFlash::pump()
{
    if (m_inPump) {
        m_pumpAgain = true;
        return;
    }
    m_inPump = true;
    // Repeats while startJobs or finishJob asked for another round, so a slot freed in this round
    // is filled at once.
    do {
        m_pumpAgain = false;
        startJobs();
        for (const std::unique_ptr<Job> &job : m_jobs) {
            if (job->state == Job::Ready)
                advance(*job);
        }
    } while (m_pumpAgain);
    m_inPump = false;

    // From run's first pump, quitting a loop that is not yet running has no effect; run checks
    // allDone by itself.
    const bool allDone = std::all_of(m_jobs.begin(), m_jobs.end(),
                                     [](const std::unique_ptr<Job> &job) { return job->state == Job::Done; });
    if (allDone)
        m_loop.quit();
}

void MultiFlash::startJobs()
{
    // Counts the active jobs first, then promotes Waiting jobs in order until m_request.multi.jobs
    // of them are Ready or Running. With a limit of 2 and three Waiting USB jobs, the third waits
    // until one of the others is Done.
    int active = 0;
    for (const std::unique_ptr<Job> &job : m_jobs) {
        if (job->state == Job::Ready || job->state == Job::Running)
            ++active;
    }
    for (const std::unique_ptr<Job> &job : m_jobs) {
        if (job->state != Job::Waiting)
            continue;
        if (stopStarting()) {
            // Never started: its devices say so in the summary.
            if (!job->rs485)
                addRow(job->candidate.path);
            else if (job->scanned)
                for (int address : qAsConst(job->addresses))
                    addRow(QStringLiteral("%1@%2").arg(job->port).arg(address));
            else
                addRow(job->port);
            // Marking the job Done asks for another round, so that the loop's allDone check sees
            // it.
            job->state = Job::Done;
            m_pumpAgain = true;
            continue;
        }
        // Break rather than continue keeps the order: no job starts ahead of one listed before it.
        if (active >= m_request.multi.jobs)
            break;
        job->state = Job::Ready;
        ++active;
    }
}

void MultiFlash::advance(Job &job)
{
    if (job.rs485)
        advanceLine(job);
    else
        advanceUsb(job);
}

void MultiFlash::advanceUsb(Job &job)
{
    // With no connection and no row, the device was never tried; this first entry opens it, checks
    // it and starts it.
    if (!job.connection && job.row < 0) {
        const QString id = job.candidate.path;
        DevicePick pick = openUsbCandidate(job.candidate, m_sink);
        if (!pick.device) {
            job.row = addRow(id);
            // A device that failed to open has no timer, so its time is 0.
            m_rows[job.row].ms = 0;
            endDevice(job, pick.status, pick.error);
            finishJob(job);
            return;
        }
        job.connection = std::move(pick.device);
        beginDevice(job, id);
        // beginDevice may refuse the device and end it at once, leaving the job Ready; then no
        // runner event will come, so the job finishes here.
        if (job.state != Job::Running)
            finishJob(job);
        return;
    }
    // Reached again after onRunnerEvent or onSignal has set opEnded: this closes the row and
    // releases the runner and the transport.
    if (job.opEnded) {
        endDevice(job, job.opStatus, job.opError);
        finishJob(job);
    }
}

// Opens the line's port at the rate chosen for that port, and scans it when no addresses were
// named. It then builds the connection and one RS485 runner for every device of the line. It
// returns false after ending a row of its own when the port does not open or nothing answers.
bool MultiFlash::openLine(Job &job)
{
    DeviceSelector selector = m_request.selector;
    selector.device = job.port;
    const uint baud = lineSpeed(selector);
    auto comm = std::make_unique<UARTCommunicator>();
    QString reason;
    if (!DeviceDiscovery::openPort(*comm, job.port, baud, &reason)) {
        job.row = addRow(job.port);
        endDevice(job, EXIT_NO_DEVICE, Kxdfu::tr("Cannot open serial port %1: %2").arg(job.port, reason));
        return false;
    }
    if (!job.scanned) {
        m_sink.detail(job.port, Kxdfu::tr("scanning the bus at %1 Bd").arg(baud));
        DeviceDiscovery discovery;
        // Published in m_scan, so onSignal can cancel the scan while it waits in its event loop; a
        // signal caught before this point cancels it at once.
        m_scan = &discovery;
        if (m_signal)
            discovery.cancel();
        const DeviceDiscovery::BusResult result = discovery.scan(*comm, baud);
        // Cleared once the scan returns, since the discovery object ends with this block.
        m_scan = nullptr;
        job.scanned = true;
        for (const BusDevice &device : result.devices)
            job.addresses << device.address;
        // Without --all a line stands for one device, the first to answer (as for one line).
        if (!m_request.multi.all)
            job.addresses = job.addresses.mid(0, 1);
        if (job.addresses.isEmpty()) {
            job.row = addRow(job.port);
            // A scan ended by a signal reports the interruption, not a silent line.
            if (m_signal)
                endDevice(job, interruptedStatus(m_signal), Kxdfu::tr("Interrupted."));
            else
                endDevice(job, EXIT_NO_DEVICE, Kxdfu::tr("No DFU device answered on %1").arg(job.port));
            return false;
        }
        QStringList found;
        for (int address : qAsConst(job.addresses))
            found << QString::number(address);
        m_sink.message(job.port, Kxdfu::tr("%n device(s) answered: %1", nullptr, job.addresses.size())
                                     .arg(found.join(QStringLiteral(", "))));
    }
    // The connection's id starts as the port; retarget replaces it for each device.
    job.connection = std::make_unique<DeviceConnection>(std::move(comm), job.port);
    job.runner = std::make_unique<hiddfu_runner>(hiddfu_runner::MEDIUM_RS485);
    // j points at the Job inside its unique_ptr, and that Job does not move when m_jobs grows, so
    // the pointer stays valid for the job's life.
    QObject::connect(job.runner.get(), &hiddfu_runner::error, &m_loop,
                     [this, j = &job](int code, const QVariant &param) { onRunnerEvent(*j, code, param); });
    QObject::connect(job.runner.get(), &hiddfu_runner::progress, &m_loop, [this, j = &job](int value) {
        // Negative values are dropped, and so is progress arriving while the job is not Running.
        if (j->state == Job::Running && value >= 0)
            m_sink.progress(j->connection->id(), value);
    });
    return true;
}

void MultiFlash::advanceLine(Job &job)
{
    // Each time the line's job is Ready, this opens the line on the first call, ends the device
    // whose operation just finished, and then starts the next address.
    if (!job.connection) {
        if (!openLine(job)) {
            finishJob(job);
            return;
        }
    }
    if (job.opEnded) {
        // Cleared first, so a later call does not end the same device twice.
        job.opEnded = false;
        endDevice(job, job.opStatus, job.opError);
    }
    // One device after another on the line.
    while (job.state == Job::Ready && job.next < job.addresses.size()) {
        const int address = job.addresses.at(job.next++);
        const QString id = QStringLiteral("%1@%2").arg(job.port).arg(address);
        // Under a signal or fail-fast, each remaining address gets a not-started row.
        if (stopStarting()) {
            addRow(id);
            continue;
        }
        job.connection->retarget(quint8(address), id);
        beginDevice(job, id);
    }
    // Still Ready here means no device is running and none is left on the line.
    if (job.state == Job::Ready)
        finishJob(job);
}

void MultiFlash::beginDevice(Job &job, const QString &id)
{
    // The row and the timer start before the checks, so a refused device also shows its time.
    job.row = addRow(id);
    job.timer.start();
    job.opEnded = false;

    QString error;
    QString fits;
    if (checkPackageFits(*job.connection, m_package, m_fileName, error, &fits) != EXIT_OK) {
        endDevice(job, EXIT_REFUSED, error);
        return;
    }
    m_sink.detail(id, fits);
    // Each device reads the package through a file of its own: the runners read in parallel.
    job.file = openDfuPackageFile(m_request.package, &error);
    // The package is read again through the new file and compared with the one checked at the
    // start, by result, board and body length; any difference refuses this device.
    const DfuPackage again = job.file ? readDfuPackage(*job.file) : DfuPackage();
    if (!job.file || again.result != DfuPackage::Ok || again.header.board != m_package.header.board ||
        again.bodyLength != m_package.bodyLength) {
        endDevice(job, EXIT_REFUSED,
                  error.isEmpty() ? Kxdfu::tr("The package %1 changed during the run").arg(m_fileName) : error);
        return;
    }
    // A signal caught during the checks stops the device before its runner starts.
    if (m_signal) {
        endDevice(job, interruptedStatus(m_signal), Kxdfu::tr("Interrupted."));
        return;
    }
    // A USB job gets its runner here, for the connection's medium; an RS485 line already has one
    // from openLine.
    if (!job.runner) {
        job.runner = std::make_unique<hiddfu_runner>(job.connection->medium());
        QObject::connect(job.runner.get(), &hiddfu_runner::error, &m_loop,
                         [this, j = &job](int code, const QVariant &param) { onRunnerEvent(*j, code, param); });
        QObject::connect(job.runner.get(), &hiddfu_runner::progress, &m_loop, [this, j = &job](int value) {
            if (j->state == Job::Running && value >= 0)
                m_sink.progress(j->connection->id(), value);
        });
    }
    m_sink.message(id, Kxdfu::tr("Opened firmware file %1").arg(m_package.description));
    // begin comes before start, so the first progress event finds the operation's total.
    m_sink.begin(QStringLiteral("flash"), id, m_package.bodyLength);
    job.state = Job::Running;
    job.runner->start(QStringLiteral("flash"), job.connection->handle(), job.file.get(), QVariantList());
}

void MultiFlash::onRunnerEvent(Job &job, int code, const QVariant &param)
{
    if (job.state != Job::Running)
        return; // after an abort
    // Log lines pass through; any other code ends the operation, and only DFU_EVT_DONE counts as
    // success.
    if (code == DFU_EVT_MESSAGE) {
        m_sink.message(job.connection->id(), param.toString());
        return;
    }
    job.opEnded = true;
    job.opStatus = code == DFU_EVT_DONE ? EXIT_OK : EXIT_FAILED;
    job.opError = code == DFU_EVT_DONE ? QString() : runnerEventText(code, param);
    job.state = Job::Ready;
    // The runner takes its next operation once its own end of this one has arrived, which is
    // queued behind this event.
    QMetaObject::invokeMethod(&m_loop, [this] { pump(); }, Qt::QueuedConnection);
}

void MultiFlash::endDevice(Job &job, int status, const QString &error)
{
    DeviceResult &row = m_rows[job.row];
    QString text = error;
    // A successful device is launched unless noLaunch is set. A launch that fails turns the row
    // into a failure with EXIT_FAILED.
    if (status == EXIT_OK && !m_request.noLaunch) {
        if (!job.connection->sendCommand(DFU_CMD_LAUNCH)) {
            status = EXIT_FAILED;
            text = Kxdfu::tr("Communication error: %1").arg(QStringLiteral("launch"));
        } else {
            m_sink.detail(row.id, QStringLiteral("launch"));
        }
    }
    row.outcome = status == EXIT_OK ? DeviceResult::Ok : DeviceResult::Failed;
    row.status = status;
    row.error = text;
    // A device ended before its timer started, such as a port that did not open, shows 0 s.
    row.ms = job.timer.isValid() ? job.timer.elapsed() : 0;
    // Any failure sets m_failed, which stops new starts under fail-fast.
    if (status != EXIT_OK)
        m_failed = true;
    m_sink.end(row.id, status == EXIT_OK, status, text);
    // Frees the row index and this device's package file; the runner and connection stay for a
    // line's next device.
    job.row = -1;
    job.file.reset();
}

void MultiFlash::finishJob(Job &job)
{
    // The runner lets go of the transport first; then the transport closes.
    job.runner.reset();
    job.connection.reset();
    job.state = Job::Done;
    // Another pump round lets startJobs give the freed slot to a Waiting job.
    m_pumpAgain = true;
}

void MultiFlash::onSignal(int signalNumber)
{
    // Only the first signal counts; later ones are ignored.
    if (m_signal)
        return;
    m_signal = signalNumber;
    if (m_scan)
        m_scan->cancel();
    // Every runner stops before any transport is closed; the devices hear nothing after that.
    for (const std::unique_ptr<Job> &job : m_jobs) {
        if (job->state != Job::Running)
            continue;
        // Each Running job is aborted and made Ready with an interrupted status, as if its runner
        // had ended, so the pump closes its row. Anything the aborted runner still sends is
        // dropped by onRunnerEvent, because the job is no longer Running.
        job->runner->abort();
        job->opEnded = true;
        job->opStatus = interruptedStatus(signalNumber);
        job->opError =
            Kxdfu::tr("Interrupted: the operation was stopped; the device may need to be flashed again.");
        job->state = Job::Ready;
    }
    pump();
}

int MultiFlash::addRow(const QString &id)
{
    DeviceResult row;
    row.id = id;
    m_rows << row;
    return m_rows.size() - 1;
}

int MultiFlash::exitStatus() const
{
    // A caught signal decides the status first.
    if (m_signal)
        return interruptedStatus(m_signal);
    int ok = 0;
    int common = -1;
    for (const DeviceResult &row : m_rows) {
        if (row.outcome == DeviceResult::Ok) {
            ++ok;
        } else if (row.outcome == DeviceResult::Failed) {
            // Failed rows that share a status give that status, otherwise EXIT_FAILED: two refused
            // rows (3) give 3, while a refused row and a row with no device (2) give 1.
            common = common < 0 || common == row.status ? row.status : EXIT_FAILED;
        }
    }
    // With all rows ok, including the case of no rows at all, the status is EXIT_OK. With some ok
    // it is EXIT_SOME_FAILED. With none ok it is the shared failure status, or EXIT_FAILED when
    // only not-started rows remain.
    if (ok == m_rows.size())
        return EXIT_OK;
    if (ok > 0)
        return EXIT_SOME_FAILED;
    return common < 0 ? EXIT_FAILED : common;
}

QJsonArray MultiFlash::rowsJson() const
{
    QJsonArray rows;
    // status is null for devices never started; seconds come from the millisecond count.
    for (const DeviceResult &row : m_rows)
        rows.append(QJsonObject{
            {QStringLiteral("device"), row.id},
            {QStringLiteral("ok"), row.outcome == DeviceResult::Ok},
            {QStringLiteral("started"), row.outcome != DeviceResult::Skipped},
            {QStringLiteral("status"), row.outcome == DeviceResult::Skipped ? QJsonValue() : QJsonValue(row.status)},
            {QStringLiteral("seconds"), double(row.ms) / 1000.0},
            {QStringLiteral("error"), row.error},
        });
    return rows;
}

bool MultiFlash::writeReport(int status, QString &error) const
{
    // QSaveFile writes to a temporary file and replaces the report only on commit, so a failed
    // write leaves an earlier report in place.
    QSaveFile file(m_request.multi.report);
    const QJsonObject report{
        {QStringLiteral("package"), m_request.package},
        {QStringLiteral("status"), status},
        {QStringLiteral("devices"), rowsJson()},
    };
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(report).toJson()) < 0 || !file.commit()) {
        error = Kxdfu::tr("Cannot write the report %1: %2").arg(m_request.multi.report, file.errorString());
        return false;
    }
    return true;
}

int MultiFlash::summarize(int status)
{
    // The device column is as wide as the longest id, and at least 6 or the translated header's
    // width; negative field widths left-align.
    int width = qMax(6, Kxdfu::tr("device").size());
    for (const DeviceResult &row : qAsConst(m_rows))
        width = qMax(width, row.id.size());
    QStringList lines{QStringLiteral("%1  %2  %3  %4")
                          .arg(Kxdfu::tr("device"), -width)
                          .arg(Kxdfu::tr("result"), -14)
                          .arg(Kxdfu::tr("time"), 8)
                          .arg(Kxdfu::tr("error"))};
    int ok = 0;
    for (const DeviceResult &row : qAsConst(m_rows)) {
        if (row.outcome == DeviceResult::Ok)
            ++ok;
        lines << QStringLiteral("%1  %2  %3  %4")
                     .arg(row.id, -width)
                     .arg(resultText(row), -14)
                     .arg(Kxdfu::tr("%1 s").arg(double(row.ms) / 1000.0, 0, 'f', 1), 8)
                     .arg(row.error.section(QLatin1Char('\n'), 0, 0))
                     .trimmed();
    }
    m_sink.record(QStringLiteral("summary"),
                  {{QStringLiteral("device"), QString()},
                   {QStringLiteral("devices"), rowsJson()},
                   {QStringLiteral("succeeded"), ok},
                   {QStringLiteral("total"), m_rows.size()}},
                  lines);

    QString error;
    // A report that cannot be written turns only a success into EXIT_FAILED, but its error text
    // replaces the count line in either case.
    if (!m_request.multi.report.isEmpty() && !writeReport(status, error) && status == EXIT_OK)
        status = EXIT_FAILED;
    if (error.isEmpty() && status != EXIT_OK)
        error = m_signal ? Kxdfu::tr("Interrupted: %1 of %2 devices were flashed.").arg(ok).arg(m_rows.size())
                         : Kxdfu::tr("%1 of %2 devices were flashed.").arg(ok).arg(m_rows.size());
    m_sink.end(QString(), status == EXIT_OK, status, error);
    return status;
}

} // namespace

int runMultiFlash(const ToolRequest &request, const DfuPackage &package, EventSink &sink)
{
    // Builds the run on the stack for this one call; the request, package and sink must outlive
    // it.
    return MultiFlash(request, package, sink).run();
}
