/*
 * Drives the firmware update page. A timer searches for a DFU device over USB HID or RS485 while a
 * progress dialog counts the attempts, and the first device that answers a status query is
 * attached. A dropped package is then checked (header, board, body size against the device's
 * space) and handed to a hiddfu_runner, whose error and progress signals feed the log, the
 * progress bar and the result. Work that spins local event loops runs inside SyncScope, and
 * event() holds back deletion until the outermost scope ends. In accept mode warnings close
 * themselves and also go to stderr, a refusal ends the run and success launches the firmware.
 */
#include "hiddfu.h"

#include "devicediscovery.h"
#include "dfupackage.h"
#include "dfupackagefile.h"
#include "dfuprotocol.h"
#include "hiddfu_runner.h"
#include "hiddfu_worker.h"
#include "hidproxydesktop.h"
#include "pageprompts.h"
#include "paths.h"
#include "qmaterialicon.h"
#include "theme.h"
#include "uartcommunicator.h"
#include "ui_hiddfu.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

namespace {

constexpr uint kDefaultBaud = 115200;
constexpr int kSearchInterval = 500;
constexpr int kSearchStartDelay = 1000;
// The timer ticks every 500 ms, starting 1000 ms after startSearch, and the search gives up after
// 10 failed attempts; the dialog's range is 0..10.
constexpr int kSearchAttempts = 10;
// finished() follows a tool command after this many milliseconds.
constexpr int kCloseDelay = 2000;
constexpr int kEepromWarningTimeout = 5;
// A --file that is not there: said briefly, then the page waits for a drop.
constexpr int kFileNotFoundTimeout = 5;
// Unattended runs must never wait for a click: their final warnings close themselves.
constexpr int kAcceptWarningTimeout = 10;
constexpr int kVersionLength = 32;
// An address in 0..254 is queried directly; a negative address or 255 and above makes the search
// scan the bus instead.
constexpr int kBroadcast = 255;
// An EEPROM erase is refused while any of these flags is set.
constexpr quint8 kEepromBusyMask = DFU_FLAG_ERASING | DFU_FLAG_WRITING | DFU_FLAG_BUSY_OTHER;

// Latin-1 text up to the first NUL byte.
QString latin1UpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

// Text from a file or a device as one line of the log: shown as it is, never as markup.
QString plainLogLine(const QString &text)
{
    // Escaping keeps device or file text from acting as markup. The span tag makes the log take
    // the line as rich text, so the escaped entities and the <br> breaks render rather than show
    // literally.
    return QStringLiteral("<span>%1</span>")
        .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
}

} // namespace

// Marks synchronous work of the page; see m_syncDepth.
class HIDDfu::SyncScope {
public:
    // Scopes nest: a handler may run inside another handler's local event loop.
    explicit SyncScope(HIDDfu *page) : m_page(page) { ++m_page->m_syncDepth; }
    ~SyncScope()
    {
        // Only the outermost scope re-posts the deletion that event() held back; by then the depth
        // is 0, so event() lets the new one through.
        if (--m_page->m_syncDepth == 0 && m_page->m_deleteDeferred) {
            m_page->m_deleteDeferred = false;
            m_page->deleteLater();
        }
    }
    SyncScope(const SyncScope &) = delete;
    SyncScope &operator=(const SyncScope &) = delete;

private:
    HIDDfu *m_page;
};

HIDDfu::HIDDfu(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), ui(new Ui::HIDDfu), m_prompts(std::make_unique<PagePrompts>()),
      m_proxyFactory([] { return new HIDProxyDesktop(); })
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/dfu/images/dfu_icon.ico")));

    QMaterialIcon *icons = QMaterialIcon::instance();
    ui->restartTool->setIcon(icons->icon(QStringLiteral("autorenew")));
    ui->sdfuTool->setIcon(icons->icon(QStringLiteral("system_update_alt")));
    ui->eStorTool->setIcon(icons->icon(QStringLiteral("sd_storage")));
    ui->eepromTool->setIcon(icons->icon(QStringLiteral("memory")));
    ui->launchTool->setIcon(icons->icon(QStringLiteral("launch")));

    // Tools stay hidden or disabled until attachDevice enables the controls and readVersionText
    // decides on the EEPROM tool.
    ui->eStorTool->hide();
    ui->eepromTool->hide();
    ui->sdfuTool->hide();
    ui->progressBar->hide();
    ui->stackedWidget->setCurrentWidget(ui->dropPage);
    ui->controlWidget->setEnabled(false);
    ui->stackedWidget->setEnabled(false);
    // A plain QWidget subclass paints no style-sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(isDarkTheme() ? QStringLiteral("HIDDfu{background:black;}")
                                : QStringLiteral("HIDDfu{background:white;}"));
    // Device names and version texts come from the device: never markup.
    ui->infoLabel->setTextFormat(Qt::PlainText);
    ui->statusBar->setTextFormat(Qt::PlainText);

    m_discovery = new DeviceDiscovery(this);

    m_searchTimer = new QTimer(this);
    m_searchTimer->setInterval(kSearchInterval);
    // Each tick is one search attempt; connectDfu ignores ticks that arrive while an attempt is
    // still running.
    connect(m_searchTimer, &QTimer::timeout, this, &HIDDfu::connectDfu);
}

HIDDfu::~HIDDfu()
{
    if (m_runner) {
        // Disconnected first, so no event of the ending operation reaches a page that is being
        // destroyed.
        disconnect(m_runner, nullptr, this, nullptr);
        // The worker may be inside a device call that only its own timeout ends: say why the
        // window does not react until then. The transport is closed only after it has left.
        if (m_runner->isBusy()) {
            ui->dfuLog->append(tr("Stopping…"));
            if (isVisible())
                repaint();
        }
        // The runner is stopped and deleted before the package and the transport go, because its
        // worker reads the QFile and calls the handle.
        m_runner->abort();
        delete m_runner;
        m_runner = nullptr;
    }
    m_package.reset();
    closeTransport();
}

bool HIDDfu::event(QEvent *event)
{
    // A search attempt, a status query or a modal box runs a local event loop; deleting the
    // page (and its transport) there would pull the ground from under the code that waits.
    if (event->type() == QEvent::DeferredDelete && m_syncDepth > 0) {
        // The deletion is swallowed here; the outermost SyncScope destructor posts it again.
        m_deleteDeferred = true;
        return true;
    }
    return QWidget::event(event);
}

void HIDDfu::closeTransport()
{
    if (m_proxy) {
        m_proxy->close();
        m_proxy.reset();
    }
    if (m_comm) {
        m_comm->close();
        m_comm.reset();
    }
}

bool HIDDfu::isConnected() const
{
    // Only the transport of the current kind counts; a stale object of the other kind is ignored.
    if (m_kind == TRANSPORT_RS485)
        return m_comm && m_comm->isOpen();
    return m_proxy && m_proxy->isOpen();
}

void HIDDfu::setTransport(const QString &transport)
{
    if (m_transport == transport)
        return;
    m_transport = transport;
    emit transportChanged(m_transport);
}

void HIDDfu::setMedium(const QString &medium)
{
    if (m_medium == medium)
        return;
    m_medium = medium;
    emit mediumChanged(m_medium);
}

void HIDDfu::setBaudrate(uint baudrate)
{
    // 0 stands for the default rate.
    if (baudrate == 0)
        baudrate = kDefaultBaud;
    if (m_baudrate == baudrate)
        return;
    m_baudrate = baudrate;
    emit baudrateChanged(m_baudrate);
}

void HIDDfu::setAddress(int address)
{
    if (m_address == address)
        return;
    m_address = address;
    emit addressChanged(m_address);
}

void HIDDfu::setFile(const QString &file)
{
    // When expandHomePath yields nothing for a non-empty name, that name is kept in m_missingFile
    // for attachDevice to report. An empty name clears both.
    const QString path = file.isEmpty() ? QString() : expandHomePath(file);
    m_missingFile = path.isEmpty() ? file : QString();
    if (m_file == path)
        return;
    m_file = path;
    emit fileChanged(m_file);
}

void HIDDfu::setProducts(const QStringList &products)
{
    if (m_products == products)
        return;
    m_products = products;
    emit productsChanged(m_products);
}

void HIDDfu::setAccept(bool accept)
{
    if (m_accept == accept)
        return;
    m_accept = accept;
    emit acceptChanged(m_accept);
}

void HIDDfu::setSdfuVisible(bool visible)
{
    // The widget is updated even when the property is unchanged, so the two cannot drift apart.
    ui->sdfuTool->setVisible(visible);
    if (m_sdfuVisible == visible)
        return;
    m_sdfuVisible = visible;
    emit sdfuVisibleChanged(m_sdfuVisible);
}

void HIDDfu::setProxyFactory(ProxyFactory factory)
{
    // A null factory is ignored and the current one stays.
    if (factory)
        m_proxyFactory = std::move(factory);
}

void HIDDfu::setPrompts(std::unique_ptr<PagePrompts> prompts)
{
    // A null prompts object is ignored, so m_prompts is never null.
    if (prompts)
        m_prompts = std::move(prompts);
}

void HIDDfu::setResult(Result result)
{
    if (m_result == result)
        return;
    m_result = result;
    emit resultChanged(m_result);
}

void HIDDfu::warn(const QString &text, const QString &informative)
{
    // In accept mode the text goes to stderr first, then into a box that closes itself after 10 s.
    if (m_accept) {
        // A script sees why its run ended in its log, not only in a box nobody reads.
        std::fprintf(stderr, "%s\n", qPrintable(informative.isEmpty() ? text : text + QLatin1Char(' ') + informative));
        m_prompts->autoCloseWarning(kAcceptWarningTimeout, this, tr("Firmware Update"), text, informative);
        return;
    }
    m_prompts->warning(this, tr("Firmware Update"), text, informative);
}

void HIDDfu::appendLog(const QString &text)
{
    ui->dfuLog->append(plainLogLine(text));
}

void HIDDfu::eepromWarning(const QString &text)
{
    m_prompts->autoCloseWarning(kEepromWarningTimeout, this, tr("Firmware Update"), text);
    appendLog(text);
}

bool HIDDfu::startSearch()
{
    // The runner's worker leaves the transport before the transport goes.
    if (m_runner) {
        // The runner is deleted before closeTransport, so its worker leaves the handle first.
        disconnect(m_runner, nullptr, this, nullptr);
        delete m_runner;
        m_runner = nullptr;
    }
    closeTransport();

    const QString transport = m_transport.toLower();
    if (transport == QLatin1String("usb")) {
        m_kind = TRANSPORT_USB;
    } else if (transport == QLatin1String("rs485")) {
        // Without a port name the search is not started; the old runner and transport are already
        // gone at this point.
        if (m_medium.isEmpty())
            return false;
        m_kind = TRANSPORT_RS485;
        m_comm = std::make_unique<UARTCommunicator>();
        if (m_baudrate == 0)
            m_baudrate = kDefaultBaud;
    } else {
        return false;
    }

    m_runner = new hiddfu_runner(m_kind, this);
    connect(m_runner, &hiddfu_runner::error, this, &HIDDfu::thread_error);
    connect(m_runner, &hiddfu_runner::progress, this, &HIDDfu::thread_progress);

    m_searchTimer->stop();
    // A dialog left from an earlier search is replaced, and the timer waits for the start delay
    // again.
    if (m_searchDialog) {
        m_searchDialog->close();
        delete m_searchDialog;
    }
    m_searchDialog = new QProgressDialog(tr("Search DFU Devices"), tr("Cancel"), 0, kSearchAttempts, this);
    m_searchDialog->setWindowModality(Qt::WindowModal);
    // A bus scan waits in a local loop for seconds: Cancel ends it there and then.
    connect(m_searchDialog, &QProgressDialog::canceled, m_discovery, &DeviceDiscovery::cancel);
    // Failure details start empty for each search.
    m_searchFailure = SearchFailure();

    // An attempt made meanwhile (or a search that ended) must not be followed by more.
    QTimer::singleShot(kSearchStartDelay, m_searchTimer, [this] {
        // The timer is started only if the dialog still exists and nothing attached during the
        // delay.
        if (m_searchDialog && !isConnected())
            m_searchTimer->start();
    });
    return true;
}

void HIDDfu::connectDfu()
{
    // m_inTick blocks re-entry, because a search attempt runs local loops in which the timer can
    // fire again.
    if (m_inTick || !m_runner || isConnected())
        return;
    SyncScope scope(this);
    m_inTick = true;
    const bool attached = m_kind == TRANSPORT_RS485 ? searchRs485() : searchUsb();
    // Only attempts that attach nothing count toward the attempt limit.
    if (!attached)
        endOfTick();
    m_inTick = false;
}

bool HIDDfu::searchUsb()
{
    // A fresh proxy for each attempt; reset() deletes the one before.
    m_proxy.reset(m_proxyFactory());
    if (!m_proxy)
        return false;

    // What this attempt saw decides the message if it turns out to be the last one: a device
    // that refuses to open right after it appeared may be fine once udev has applied its rules.
    m_searchFailure = SearchFailure();
    const QStringList candidates = DeviceDiscovery::usbDeviceNames(*m_proxy, m_products);
    for (const QString &candidate : candidates) {
        const HidNodes::Access access = DeviceDiscovery::openUsbDevice(*m_proxy, candidate);
        // The first candidate that opens and answers the status query is attached. Only the first
        // candidate refused for permission is remembered.
        if (access == HidNodes::ACCESS_OK && attachDevice(candidate))
            return true;
        if (access == HidNodes::ACCESS_DENIED && m_searchFailure.deniedDevice.isEmpty())
            m_searchFailure.deniedDevice = candidate;
    }
    m_proxy->close();
    m_proxy.reset();
    return false;
}

bool HIDDfu::searchRs485()
{
    if (!m_comm)
        return false;

    QString reason;
    // A port that cannot open cancels the dialog, so endOfTick in this same tick sees
    // wasCanceled() and ends the search with the port's reason.
    if (!DeviceDiscovery::openPort(*m_comm, m_medium, m_baudrate, &reason)) {
        // Trying again will not help: the search ends with the port's own reason.
        m_searchFailure.portError = tr("Cannot open serial port %1: %2").arg(m_medium, reason);
        if (m_searchDialog)
            m_searchDialog->cancel();
        return false;
    }

    const DeviceDiscovery::BusResult result = m_address >= 0 && m_address < kBroadcast
                                                  ? m_discovery->query(*m_comm, quint8(m_address), m_baudrate)
                                                  : m_discovery->scan(*m_comm, m_baudrate);
    if (!result.devices.isEmpty()) {
        const BusDevice &device = result.devices.first();
        // The target is set before attachDevice, so its status and version queries go to the found
        // address.
        m_comm->setTarget(device.address);
        if (attachDevice(device.name))
            return true;
    }
    m_comm->close();
    return false;
}

void HIDDfu::endOfTick()
{
    ++m_attempts;
    if (m_searchDialog)
        m_searchDialog->setValue(m_attempts);
    // A missing dialog also counts as cancelled, so the search ends on this tick.
    const bool cancelled = !m_searchDialog || m_searchDialog->wasCanceled();
    if (m_attempts != kSearchAttempts && !cancelled)
        return;

    m_searchTimer->stop();
    // Message precedence: a port error first, then a denied device, otherwise no device found.
    if (!m_searchFailure.portError.isEmpty()) {
        setResult(RESULT_NO_DEVICE);
        warn(m_searchFailure.portError);
    } else if (!m_searchFailure.deniedDevice.isEmpty()) {
        setResult(RESULT_PERMISSION_DENIED);
        warn(tr("Found %1, but it cannot be opened: permission denied.").arg(m_searchFailure.deniedDevice),
             tr("Install the device rules (see README: Device access on Linux) and plug the device in again."));
    } else {
        setResult(RESULT_NO_DEVICE);
        warn(tr("No DFU capable USB device available"), tr("Check that the device is connected and in DFU mode."));
    }
    if (m_searchDialog) {
        m_searchDialog->deleteLater();
        m_searchDialog = nullptr;
    }
    // The search is over without a device, so the page's run ends here.
    emit finished();
}

bool HIDDfu::attachDevice(const QString &name)
{
    // RS485 shows the bus address in two hex digits; for target 5 and name "X" the label reads
    // "0x05:X".
    if (m_kind == TRANSPORT_RS485)
        ui->infoLabel->setText(
            QStringLiteral("0x%1:%2").arg(m_comm->target(), 2, 16, QLatin1Char('0')).arg(name));
    else
        ui->infoLabel->setText(name);

    DfuDeviceInfo info;
    // A device that does not answer is not attached; the caller goes on to the next candidate or
    // attempt.
    if (!queryInfo(info))
        return false;

    ui->statusBar->setText(readVersionText());

    m_searchTimer->stop();
    if (m_searchDialog) {
        m_searchDialog->setValue(kSearchAttempts);
        m_searchDialog->deleteLater();
        m_searchDialog = nullptr;
    }
    ui->controlWidget->setEnabled(true);
    ui->stackedWidget->setEnabled(true);

    if (!m_file.isEmpty()) {
        // Queued, so the flash starts only after attachDevice and the search's SyncScope have
        // returned.
        QMetaObject::invokeMethod(this, "on_dfuDropArea_changed", Qt::QueuedConnection,
                                  Q_ARG(QString, m_file));
        // Cleared, so a later attach does not flash the same package again.
        m_file.clear();
        emit fileChanged(m_file);
    } else if (m_accept && !m_missingFile.isEmpty()) {
        // An unattended run asked for a package that is not there: let the package flow
        // refuse it (and end the run) instead of waiting for a drop that never comes.
        QMetaObject::invokeMethod(this, "on_dfuDropArea_changed", Qt::QueuedConnection,
                                  Q_ARG(QString, m_missingFile));
    } else if (!m_missingFile.isEmpty()) {
        const QString missing = m_missingFile;
        // Deferred out of the search tick; the prompt's own local loop is wrapped in a scope of
        // its own.
        QTimer::singleShot(0, this, [this, missing] {
            SyncScope scope(this);
            m_prompts->autoCloseWarning(kFileNotFoundTimeout, this, tr("Firmware Update"),
                                        tr("File not found: %1").arg(missing));
        });
    }
    m_missingFile.clear();
    return true;
}

bool HIDDfu::queryInfo(DfuDeviceInfo &info)
{
    if (!isConnected())
        return false;
    if (m_kind == TRANSPORT_RS485)
        return queryDeviceInfo(m_comm.get(), info);
    return queryDeviceInfo(m_proxy.get(), info);
}

void *HIDDfu::handle()
{
    if (m_kind == TRANSPORT_RS485)
        return m_comm.get();
    return m_proxy.get();
}

QString HIDDfu::readVersionText()
{
    // Hidden unless this device's version text ends in " S".
    ui->eepromTool->setVisible(false);
    if (!isConnected())
        return QString();

    QString text;
    if (m_kind == TRANSPORT_USB) {
        QByteArray data;
        if (m_proxy->getFeature(kVersionLength, data, DFU_REPORT_VERSION))
            text = latin1UpToNul(data.left(kVersionLength));
    } else {
        // The reply wait is 4,000,000 / baud ms; at 115200 that is 34 ms in integer division.
        const int wait = int(4000000u / m_baudrate);
        if (m_comm->sendto(m_comm->target(), QByteArray(1, char(DFU_REPORT_VERSION))) &&
            m_comm->waitMessageReady(wait) && m_comm->pending())
            text = latin1UpToNul(m_comm->get().data.mid(1));
    }

    // A trailing " E" is removed from the shown text. A trailing " S" stays in the text and shows
    // the EEPROM tool, as in "1.2 S".
    if (text.endsWith(QLatin1String(" E")))
        text.chop(2);
    else if (text.endsWith(QLatin1String(" S")))
        ui->eepromTool->setVisible(true);
    return text;
}

bool HIDDfu::sendToolCommand(quint8 code)
{
    if (!isConnected())
        return false;

    bool sent = false;
    if (m_kind == TRANSPORT_USB) {
        // A five-byte command: the code followed by a 32-bit parameter of zero.
        const char command[5] = {char(code), 0, 0, 0, 0};
        sent = m_proxy->send(command, int(sizeof command), DFU_REPORT_COMMAND);
    } else {
        QByteArray command;
        // Over RS485 only the report code and the command code are sent.
        command.append(char(DFU_REPORT_COMMAND));
        command.append(char(code));
        sent = m_comm->sendto(m_comm->target(), command);
    }
    if (!sent)
        return false;

    ui->controlWidget->setEnabled(false);
    // finished() follows 2 s after a command that was sent; the controls stay disabled until then.
    QTimer::singleShot(kCloseDelay, this, &HIDDfu::finished);
    return true;
}

void HIDDfu::on_launchTool_clicked()
{
    sendToolCommand(DFU_CMD_LAUNCH);
}

void HIDDfu::on_restartTool_clicked()
{
    sendToolCommand(DFU_CMD_RESTART);
}

void HIDDfu::on_sdfuTool_clicked()
{
    sendToolCommand(DFU_CMD_STM_DFU);
}

void HIDDfu::on_dfuDropArea_changed(QString file)
{
    // startFlash can show modal prompts, which run local event loops.
    SyncScope scope(this);
    ui->stackedWidget->setCurrentWidget(ui->dfuPage);
    ui->controlWidget->setEnabled(false);
    startFlash(file);
}

bool HIDDfu::startFlash(const QString &path)
{
    ui->dfuLog->clear();
    ui->progressBar->setValue(0);

    if (!isConnected()) {
        warn(tr("The device is not connected"));
        // Staying on the log page would leave the user with every control disabled; a package
        // still open belongs to a running operation and stays with it.
        if (!m_package)
            refuse();
        return false;
    }
    // A package still open marks an operation in progress.
    if (m_package) {
        warn(tr("Busy flashing. Please wait"));
        return false;
    }

    ui->progressBar->show();
    QString error;
    m_package = openPackageFile(path, &error);
    if (!m_package) {
        warn(error);
        refuse();
        return false;
    }

    QString info;
    // checkPackage shows its own warning when it refuses.
    if (!checkPackage(*m_package, QFileInfo(path).fileName(), info)) {
        refuse();
        return false;
    }
    appendLog(tr("Opened firmware file %1").arg(info));

    // The body is whatever follows the position at which the package check left the file.
    const qint64 body = m_package->size() - m_package->pos();

    DfuDeviceInfo device;
    // The status is queried again here to read the device's space for the size check.
    if (!queryInfo(device)) {
        warn(tr("Communication error: during %1").arg(QStringLiteral("get status")));
        refuse();
        return false;
    }
    const qint64 excess = dfuBodyExcess(body, device.space);
    if (excess > 0) {
        warn(dfuSizeRefusal(excess));
        refuse();
        return false;
    }

    // Accept mode skips the question; otherwise only an explicit Yes goes on, since No is the
    // default button.
    if (!m_accept) {
        const QString shown = info.isEmpty() ? QStringLiteral("<no info>") : info;
        const QMessageBox::StandardButton answer =
            m_prompts->question(this, tr("Firmware Update"), tr("Update firmware to %1?").arg(shown),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            resetToDropPage();
            return false;
        }
    }

    ui->stackedWidget->setCurrentWidget(ui->dfuPage);
    ui->controlWidget->setEnabled(false);
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    // The runner receives the raw QFile; m_package must stay alive until operationDone releases
    // it.
    m_runner->start(QStringLiteral("flash"), handle(), m_package.get(), QVariantList());
    return true;
}

std::unique_ptr<QFile> HIDDfu::openPackageFile(const QString &path, QString *error)
{
    return openDfuPackageFile(path, error);
}

bool HIDDfu::checkPackage(QFile &package, const QString &name, QString &info)
{
    const DfuPackage parsed = readDfuPackage(package);
    if (parsed.result != DfuPackage::Ok) {
        // The package is closed here, but m_package itself is released by refuse() in the caller.
        warn(dfuPackageRefusal(parsed.result, name));
        package.close();
        return false;
    }

    DfuDeviceInfo device;
    // A failed status query is refused the same way as a board mismatch.
    if (!queryInfo(device) || device.board != parsed.header.board) {
        warn(dfuBoardRefusal(name));
        package.close();
        return false;
    }

    info = parsed.description;
    return true;
}

void HIDDfu::thread_error(int code, QVariant param)
{
    SyncScope scope(this);
    switch (code) {
    case DFU_EVT_DONE: {
        // An empty text logs "Flashed"; any other text is escaped before it joins the markup.
        const QString text = param.toString();
        ui->dfuLog->append(QStringLiteral("%1.<br>Press 'Launch' to start using new firmware")
                               .arg(text.isEmpty() ? QStringLiteral("Flashed") : text.toHtmlEscaped()));
        operationDone(true);
        ui->progressBar->hide();
        return;
    }
    case DFU_EVT_ERASE_FAILED:
        warn(tr("Error erasing old firmware"));
        break;
    case DFU_EVT_COMM_ERROR:
        warn(tr("Communication error: %1").arg(param.toString()));
        break;
    case DFU_EVT_FILE_ERROR:
        warn(tr("Error reading from file (%1)").arg(param.toString()));
        break;
    case DFU_EVT_FLASH_ERROR:
        warn(tr("Error flasing new firmware. Internal error:") + QLatin1Char('\n') + param.toString());
        break;
    // Log lines do not end the operation.
    case DFU_EVT_MESSAGE:
        appendLog(param.toString());
        return;
    default:
        warn(tr("Unknown error"));
        break;
    }
    // Every code except DONE and MESSAGE ends the operation as failed.
    operationDone(false);
}

void HIDDfu::thread_progress(int prog)
{
    if (prog == DFU_PROGRESS_POLL) {
        // Dots of one erase accumulate on the log's last line.
        ui->dfuLog->moveCursor(QTextCursor::End);
        ui->dfuLog->insertPlainText(QStringLiteral("."));
        return;
    }
    ui->progressBar->setValue(prog);
}

void HIDDfu::operationDone(bool ok)
{
    // The runner is done with the file once an outcome has arrived.
    m_package.reset();
    ui->controlWidget->setEnabled(true);
    ui->dfuDropArea->clear();

    if (!ok) {
        setResult(RESULT_FAILED);
        emit finished();
        return;
    }
    setResult(RESULT_SUCCEEDED);
    // In accept mode success launches the firmware; the launch command's delayed finished() then
    // ends the page.
    if (m_accept && !sendToolCommand(DFU_CMD_LAUNCH)) {
        // An unattended run counts only with the firmware started; without the launch nothing
        // would end the page.
        setResult(RESULT_FAILED);
        warn(tr("Communication error: %1").arg(QStringLiteral("launch")));
        emit finished();
    }
}

void HIDDfu::resetToDropPage()
{
    m_package.reset();
    ui->controlWidget->setEnabled(true);
    ui->dfuDropArea->clear();
    ui->stackedWidget->setCurrentWidget(ui->dropPage);
}

void HIDDfu::refuse()
{
    resetToDropPage();
    // The result is set after the reset, so the page shows the drop area again before
    // RESULT_REFUSED is reported.
    setResult(RESULT_REFUSED);
    // Nobody is there to drop another package: an unattended run ends with the refusal.
    if (m_accept)
        emit finished();
}

void HIDDfu::on_eepromTool_clicked()
{
    SyncScope scope(this);
    const QMessageBox::StandardButton answer =
        m_prompts->question(this, tr("EEPROM Tool"), tr("Erase EEPROM?"), QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    eraseEeprom();
}

void HIDDfu::eraseEeprom()
{
    if (!isConnected()) {
        eepromWarning(tr("The device is not connected"));
        return;
    }
    DfuDeviceInfo device;
    if (!queryInfo(device)) {
        eepromWarning(tr("Communication error: during %1").arg(QStringLiteral("get status")));
        return;
    }
    // Erasing, writing or any other busy flag refuses the erase.
    if (device.flags & kEepromBusyMask) {
        eepromWarning(tr("The device is busy"));
        return;
    }

    ui->stackedWidget->setCurrentWidget(ui->dfuPage);
    ui->controlWidget->setEnabled(false);
    // The erase takes no file.
    m_runner->start(QStringLiteral("eerase"), handle(), nullptr, QVariantList());
}
