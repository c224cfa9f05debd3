/*
 * The main window of the flashing tool. It loads the device database, shows one button per device
 * type, asks the type's selection steps (serial port, address, speed), and hosts one HIDDfu page
 * in its stacked widget to do the work. A DfuRequest carries the command-line choices: fields
 * already set skip their questions, and the queued setup() can click a named type or start a named
 * product directly. In accept mode nothing waits for a user: messages go to stderr and to
 * self-closing boxes, and the run ends once, through the quit handler, with an exit status mapped
 * from the page's result.
 */
#include "kxhiddfumain.h"

#include "devicedatabase.h"
#include "optionvalues.h"
#include "paths.h"
#include "prompts.h"
#include "qautoclosemessagebox.h"
#include "serialsettings.h"
#include "sparkleupdater.h"
#include "ui_kxhiddfumain.h"
#include "updatefeed.h"

#include <QCloseEvent>
#include <QCommandLinkButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

const char *const kVersionSuffix = " 0.3.0";
const char *const kSupportHost = "support.kxdevices.example";
constexpr int kCopyrightYear = 2026;
// Delay before the type named in the request is clicked.
constexpr int kTypeClickDelayMs = 10;
constexpr uint32_t kDefaultBaud = SerialSettings::DefaultBaud;
// Highest RS485 address the address prompt accepts; -1 below the range means a bus scan.
constexpr int kMaxAddress = 254;
// Seconds an unattended run's final message stays up before it closes itself.
constexpr int kAcceptMessageTimeout = 10;

// The ports the user may pick: the system's, and the virtual ones listed under
// "RS485/VirtualPorts" (ptys the system does not list, such as a networked RS485 line).
QList<SerialPortEntry> listedSerialPorts()
{
    QList<SerialPortEntry> entries;
    const QList<ListedSerialPort> ports = SerialSettings::availablePorts();
    // A port without a vendor id gets 0, so every label has a number in that place.
    for (const ListedSerialPort &port : ports)
        entries.append(
            {port.name, port.manufacturer, port.hasVendorId ? port.vendorId : quint16(0), port.serialNumber});
    return entries;
}

} // namespace

// Every hook starts with a working default: the standard prompts, the system port list, and
// QCoreApplication::exit. setPrompts, setSerialPortProvider and setQuitHandler ignore empty
// values; setUpdater and setPageSetup accept them.
KXHidDFUMain::KXHidDFUMain(const DfuRequest &request)
    : QMainWindow(nullptr), form(new Ui::KXHidDFUMain), m_request(request),
      prompts(std::make_unique<Prompts>()), serialPorts(&listedSerialPorts),
      quitHandler([](int status) { QCoreApplication::exit(status); })
{
    form->setupUi(this);
    setWindowTitle(tr("ZU DAD Uruzuze") + QLatin1String(kVersionSuffix));

    form->actionDisconnect->setVisible(false);
    connect(form->actionExit, &QAction::triggered, this, &KXHidDFUMain::leave);
    // An unattended run ends with its own status; the last window closing must not end it with 0.
    if (m_request.accept)
        QGuiApplication::setQuitOnLastWindowClosed(false);

    // Without a feed there is nothing to check: no updater, so no background check, and no menu
    // entry (the package manager updates a packaged program).
    const QString url =
        QSettings().value(QStringLiteral("Update/URL"), QString::fromUtf8(kBuiltInFeedUrl)).toString();
    // A feed URL made only of spaces counts as no feed.
    const bool hasFeed = !url.trimmed().isEmpty();
    if (hasFeed)
        updater.reset(new SparkleUpdater(url));
    form->actionUpdApplication->setVisible(hasFeed);
    form->menuCheck_Updates->menuAction()->setVisible(hasFeed);

    form->actionUpdDatabases->setVisible(false);
    connect(form->actionUpdApplication, &QAction::triggered, this, &KXHidDFUMain::checkUpdate);

    // The database is loaded once the event loop runs, so a fatal load can end that loop.
    QMetaObject::invokeMethod(this, "setup", Qt::QueuedConnection, Q_ARG(bool, false));
}

KXHidDFUMain::~KXHidDFUMain()
{
    // The page goes first, while the window it may still signal is whole.
    delete page;
}

// RESULT_NONE, meaning the page is still searching or idle, maps to EXIT_INCOMPLETE. So does any
// value that the switch does not return for.
ExitStatus KXHidDFUMain::exitStatus(HIDDfu::Result result)
{
    switch (result) {
    case HIDDfu::RESULT_SUCCEEDED:
        return EXIT_OK;
    case HIDDfu::RESULT_NO_DEVICE:
        return EXIT_NO_DEVICE;
    case HIDDfu::RESULT_REFUSED:
        return EXIT_REFUSED;
    case HIDDfu::RESULT_FAILED:
        return EXIT_FAILED;
    case HIDDfu::RESULT_PERMISSION_DENIED:
        return EXIT_PERMISSION;
    case HIDDfu::RESULT_NONE:
        break;
    }
    return EXIT_INCOMPLETE;
}

// A null object is ignored, so notify() and the questions can always call prompts.
void KXHidDFUMain::setPrompts(std::unique_ptr<Prompts> newPrompts)
{
    if (newPrompts)
        prompts = std::move(newPrompts);
}

void KXHidDFUMain::setDatabaseLoader(const DeviceDatabaseLoader &loader)
{
    databaseLoader = loader;
}

// An empty provider is ignored, because selectSerialPort() calls serialPorts() without a check.
void KXHidDFUMain::setSerialPortProvider(std::function<QList<SerialPortEntry>()> provider)
{
    if (provider)
        serialPorts = std::move(provider);
}

void KXHidDFUMain::setUpdater(std::unique_ptr<KXUpdater> newUpdater)
{
    updater = std::move(newUpdater);
}

void KXHidDFUMain::setPageSetup(PageSetup setup)
{
    pageSetup = std::move(setup);
}

void KXHidDFUMain::setQuitHandler(QuitHandler handler)
{
    // An empty handler is ignored, because endUnattendedRun() calls quitHandler without a check.
    if (handler)
        quitHandler = std::move(handler);
}

// In accept mode the box bypasses prompts and closes itself after kAcceptMessageTimeout seconds,
// so an unattended run is never held by it. Interactively, Critical goes to prompts->critical()
// and every other icon to a warning.
void KXHidDFUMain::notify(QMessageBox::Icon icon, const QString &text)
{
    const QString title = tr("DFU Device");
    if (m_request.accept) {
        // A script sees why its run ended in its log, not only in a box nobody reads.
        std::fprintf(stderr, "%s\n", qPrintable(text));
        QAutoCloseMessageBox box(icon, title, text, QMessageBox::Ok, this);
        // Plain text, since the message can carry a type name, port names or a baud rate taken
        // from the request.
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Ok);
        box.setTimeout(kAcceptMessageTimeout);
        box.exec();
        return;
    }
    if (icon == QMessageBox::Critical)
        prompts->critical(this, title, text);
    else
        prompts->warning(this, title, text);
}

// Does nothing interactively. quitQueued drops every later call, so the first reason to stop
// decides the exit status. Queuing lets the caller, often inside a signal of the page or a modal
// box, return before the quit handler runs.
void KXHidDFUMain::endUnattendedRun(ExitStatus status)
{
    if (!m_request.accept || quitQueued)
        return;
    quitQueued = true;
    QMetaObject::invokeMethod(
        this, [this, status] { quitHandler(status); }, Qt::QueuedConnection);
}

// Removing the page from the stack leaves it with no place in the window, so it is reparented to
// the window and hidden. Disconnecting keeps its finished() from reaching dfuFinished() once it is
// no longer current. deleteLater() lets the page hold its deletion back while its synchronous work
// with local event loops still runs.
void KXHidDFUMain::dropPage()
{
    if (!page)
        return;
    HIDDfu *old = page;
    page = nullptr;
    form->stackedWidget->removeWidget(old);
    old->setParent(this);
    disconnect(old, nullptr, this, nullptr);
    old->hide();
    old->deleteLater();
}

// Builds a fresh page for these product ids from the request's transport, port, speed and address,
// and starts its search. The transport must be set before startSearch(), which refuses an unknown
// transport or RS485 without a port. File and accept are set just after it, before the first
// attempt about 1.5 s later.
void KXHidDFUMain::execute(QStringList products)
{
    // Any earlier page is dropped first, so two pages never search at once.
    dropPage();

    page = new HIDDfu(this);
    page->setSdfuVisible(false);
    // The hook runs before startSearch() prepares the transport, so it can still replace the
    // page's proxy factory or prompts.
    if (pageSetup)
        pageSetup(page);

    const auto fail = [this](QMessageBox::Icon icon, const QString &text) {
        notify(icon, text);
        // The request keeps the prompts' answers, so a second attempt does not ask again.
        if (page) {
            // This page was never added to the stack, so it needs no dropPage().
            page->deleteLater();
            page = nullptr;
        }
        endUnattendedRun(EXIT_NOT_STARTED);
    };

    if (m_request.transport.isEmpty()) {
        fail(QMessageBox::Warning, tr("Specify a transport for this product type"));
        return;
    }

    page->setTransport(m_request.transport);
    // A product named in the request narrows the search to that product alone; otherwise the
    // type's ids are tried in their order.
    page->setProducts(m_request.product.isEmpty() ? products : QStringList{m_request.product});
    page->setMedium(m_request.device);
    // The request's speed wins. Without one, an unattended run uses SerialSettings::storedBaud()
    // and an interactive run uses kDefaultBaud.
    if (m_request.baud != 0)
        page->setBaudrate(m_request.baud);
    else
        page->setBaudrate(m_request.accept ? SerialSettings::storedBaud() : kDefaultBaud);
    // Any negative address becomes -1, the page's bus scan.
    page->setAddress(m_request.address < 0 ? -1 : m_request.address);

    if (!page->startSearch()) {
        fail(QMessageBox::Critical, tr("The device is not connected or is not in DFU mode. "));
        return;
    }

    if (!m_request.file.isEmpty()) {
        // A file that does not exist expands to nothing; the page still gets its name, so that
        // an unattended run refuses it instead of waiting for a drop.
        const QString expanded = expandHomePath(m_request.file);
        page->setFile(expanded.isEmpty() ? m_request.file : expanded);
    }
    page->setAccept(m_request.accept);
    // Connected only after a successful start, so a page that failed to start never reaches
    // dfuFinished().
    connect(page, &HIDDfu::finished, this, &KXHidDFUMain::dfuFinished);
    form->stackedWidget->addWidget(page);
    form->stackedWidget->setCurrentWidget(page);
    form->actionDisconnect->setVisible(true);

    // Clearing the one-shot choices makes the next type selection ask again for port, address and
    // speed, and stops a repeated setup() from restarting this product. File and accept stay for
    // the whole run.
    m_request.transport.clear();
    m_request.device.clear();
    m_request.type.clear();
    m_request.product.clear();
    m_request.address = -1;
    m_request.baud = 0;
}

void KXHidDFUMain::execute()
{
    execute(QStringList());
}

// Loads the database, rebuilds the type buttons and reports a rejected baud rate. It then either
// clicks the type named in the request, or, for a named product, queues execute() with that
// product's transport. force_int reads only the embedded database.
void KXHidDFUMain::setup(bool force_int)
{
    const DeviceDatabaseLoader::Result db = databaseLoader.load(force_int);
    // Ends the event loop with EXIT_FAILED in either mode.
    if (db.status == DeviceDatabaseLoader::Status::EmbeddedUnreadable) {
        qCritical("Binary is corrupt - cannot parse dfu data");
        QCoreApplication::exit(EXIT_FAILED);
        return;
    }
    // Ends an unattended run. In an interactive run the selector page keeps whatever it showed
    // before.
    if (db.status == DeviceDatabaseLoader::Status::EmbeddedInvalid) {
        endUnattendedRun(EXIT_NOT_STARTED);
        return;
    }

    auto *layout = qobject_cast<QVBoxLayout *>(form->selectorPage->layout());
    if (!layout) {
        layout = new QVBoxLayout(form->selectorPage);
    } else {
        // A repeated setup replaces the buttons instead of adding a second set.
        while (QLayoutItem *item = layout->takeAt(0)) {
            // Deleting the item's widget first also handles the stretch left by the previous
            // setup, whose widget() is null.
            delete item->widget();
            delete item;
        }
    }

    // buttons follows the order of db.types, so an index from findDeviceType() picks the matching
    // button.
    QList<QCommandLinkButton *> buttons;
    for (const DeviceType &type : db.types) {
        QCommandLinkButton *button = addTypeButton(type);
        layout->addWidget(button);
        buttons.append(button);
    }
    layout->addStretch();

    if (!m_request.badBaud.isEmpty()) {
        // Said once; an interactive run then asks for the speed as if none was given.
        notify(QMessageBox::Warning, tr("The baud rate %1 is not supported: use %2 to %3.")
                                         .arg(m_request.badBaud)
                                         .arg(MinBaud)
                                         .arg(MaxBaud));
        // Cleared so that a repeated setup() does not warn again.
        m_request.badBaud.clear();
        if (m_request.accept) {
            endUnattendedRun(EXIT_NOT_STARTED);
            return;
        }
    }

    if (m_request.product.isEmpty()) {
        const int index = findDeviceType(db.types, m_request.type);
        if (index >= 0) {
            // The click arrives from the event loop after setup() has returned, with the button as
            // sender(), which dfuSelected() requires.
            QTimer::singleShot(kTypeClickDelayMs, buttons.at(index), &QAbstractButton::click);
        } else if (m_request.accept && !m_request.type.isEmpty()) {
            // Nobody is there to pick another type: an unattended run ends here.
            notify(QMessageBox::Warning, tr("Unknown device type %1").arg(m_request.type));
            endUnattendedRun(EXIT_NOT_STARTED);
        }
        return;
    }
    // A product without a transport takes the transport of the first type listing it. An unknown
    // product leaves it empty, and execute() then reports the missing transport.
    if (m_request.transport.isEmpty())
        m_request.transport = productTransport(db.types, m_request.product);
    // Queued so that execute() runs from the event loop after setup() has returned.
    QMetaObject::invokeMethod(this, qOverload<>(&KXHidDFUMain::execute), Qt::QueuedConnection);
}

void KXHidDFUMain::setup()
{
    setup(false);
}

// The title and description come from the type's "name" and "descr". The properties returned by
// typeProperties() are set on the button, and dfuSelected() later reads "transport", "id" and
// "select" back from it.
QCommandLinkButton *KXHidDFUMain::addTypeButton(const DeviceType &type)
{
    const QLatin1String nameKey("name");
    const QLatin1String descrKey("descr");
    auto *button = new QCommandLinkButton(type.object.value(nameKey).toString(),
                                          type.object.value(descrKey).toString(), form->selectorPage);
    const QVariantMap properties = typeProperties(type, *button->metaObject());
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        button->setProperty(it.key().toLatin1().constData(), it.value());
    connect(button, &QCommandLinkButton::clicked, this, &KXHidDFUMain::dfuSelected);
    return button;
}

void KXHidDFUMain::on_actionAbout_triggered()
{
    const QString host = QString::fromLatin1(kSupportHost);
    const QString text =
        tr("Utility to flash Tavrin DFU capable devices.") + QLatin1String("<br><br>") +
        tr("Copyright © %1 KX Devices. All rights reserved.").arg(kCopyrightYear) +
        QLatin1String("<br><br>") + QStringLiteral("<a href=\"https://%1/\">%1</a><br><br>").arg(host) +
        tr("Uses:") +
        QLatin1String("<ul>"
                      "<li><a href=\"https://github.com/libusb/hidapi\">hidapi</a> (BSD-style license)</li>"
                      "<li><a href=\"https://fonts.google.com/icons\">Material Icons</a>"
                      " (Apache License Version 2.0)</li>"
                      "</ul>");
    prompts->about(this, tr("ZU DAD Uruzuze") + QLatin1String(kVersionSuffix), text);
}

// close() lets the page end its work first. dfuFinished() is queued so it runs after that close,
// and in accept mode it turns the page's result into the exit status.
void KXHidDFUMain::on_actionDisconnect_triggered()
{
    if (!page)
        return;
    page->close();
    QMetaObject::invokeMethod(this, "dfuFinished", Qt::QueuedConnection);
}

void KXHidDFUMain::dfuSelected()
{
    auto *button = qobject_cast<QCommandLinkButton *>(sender());
    // Only a button on the selector page is accepted, so a direct call (no sender) or any other
    // sender does nothing.
    if (!button || button->parentWidget() != form->selectorPage)
        return;

    const QString transport = button->property("transport").toString();
    QStringList ids = button->property("id").toStringList();
    const QStringList select = button->property("select").toStringList();

    if (ids.isEmpty()) {
        notify(QMessageBox::Critical, tr("No known devices for this type"));
        endUnattendedRun(EXIT_NOT_STARTED);
        return;
    }
    // Each product id is searched only once.
    ids.removeDuplicates();

    if (transport != QLatin1String("usb") && transport != QLatin1String("rs485")) {
        notify(QMessageBox::Warning,
               tr("The %1 transport is not supported by this version. Please upgrade.").arg(transport));
        endUnattendedRun(EXIT_NOT_STARTED);
        return;
    }

    // Steps run in the order the type lists them, and an unknown step name is skipped. A step
    // returning false (cancelled, or the run ended) stops here before execute(). Answers already
    // given stay in the request.
    for (const QString &step : select) {
        bool ok = true;
        if (step == QLatin1String("serial"))
            ok = selectSerialPort();
        else if (step == QLatin1String("address"))
            ok = askAddress();
        else if (step == QLatin1String("speed"))
            ok = askBaudrate();
        if (!ok)
            return;
    }

    // Set only after every step has succeeded.
    m_request.transport = transport;
    execute(ids);
}

// Interactively the program quits at once with status 0. Unattended, the exit status comes from
// the page's result, or EXIT_INCOMPLETE when no page exists.
void KXHidDFUMain::leave()
{
    if (!m_request.accept) {
        QCoreApplication::quit();
        return;
    }
    endUnattendedRun(exitStatus(page ? page->result() : HIDDfu::RESULT_NONE));
}

void KXHidDFUMain::closeEvent(QCloseEvent *event)
{
    // Quitting on the last window is off in accept mode, so closing the window ends an unattended
    // run here.
    if (m_request.accept)
        endUnattendedRun(exitStatus(page ? page->result() : HIDDfu::RESULT_NONE));
    QMainWindow::closeEvent(event);
}

// In accept mode the page stays, and only the exit is queued. Interactively the page is dropped
// and the selector page shown again.
void KXHidDFUMain::dfuFinished()
{
    if (m_request.accept) {
        endUnattendedRun(exitStatus(page ? page->result() : HIDDfu::RESULT_NONE));
        return;
    }
    dropPage();
    form->actionDisconnect->setVisible(false);
    form->stackedWidget->setCurrentIndex(0);
}

void KXHidDFUMain::on_actionUpdDatabases_triggered() {}

void KXHidDFUMain::checkUpdate()
{
    if (updater)
        updater->checkForUpdates();
}

// True once m_request.device holds a port name; false after a warning or a cancel.
bool KXHidDFUMain::selectSerialPort()
{
    if (!m_request.device.isEmpty())
        return true;

    QStringList labels;
    QHash<QString, QString> portByLabel;
    const QList<SerialPortEntry> ports = serialPorts();
    for (const SerialPortEntry &port : ports) {
        // COM1 is the motherboard's legacy port on Windows, never an RS485 adapter.
        if (port.portName == QLatin1String("COM1"))
            continue;
        // For example, COM3 from manufacturer M with vendor id 0 and serial S1 reads "COM3
        // (M:0:S1)"; the hash maps that label back to "COM3".
        const QString label = QStringLiteral("%1 (%2:%3:%4)")
                                  .arg(port.portName, port.manufacturer,
                                       QString::number(port.vendorIdentifier), port.serialNumber);
        labels.append(label);
        portByLabel.insert(label, port.portName);
    }

    if (labels.isEmpty()) {
        notify(QMessageBox::Warning, tr("This dfu type requires a serial device, but none found"));
        endUnattendedRun(EXIT_NOT_STARTED);
        return false;
    }
    if (m_request.accept) {
        // Nobody is there to choose: the only port is the one meant, several are a guess.
        if (labels.size() == 1) {
            m_request.device = portByLabel.value(labels.first());
            return true;
        }
        QStringList names = portByLabel.values();
        // Sorting makes the list of ports read the same on every run, whatever the hash order.
        names.sort();
        notify(QMessageBox::Warning,
               tr("This dfu type requires a serial device, and %1 were found: %2. Name one with --device.")
                   .arg(names.size())
                   .arg(names.join(QStringLiteral(", "))));
        endUnattendedRun(EXIT_NOT_STARTED);
        return false;
    }

    bool ok = false;
    const QString chosen =
        prompts->getItem(this, tr("Serial port"), tr("Select a serial port:"), labels, 0, false, &ok);
    // The lookup also refuses any returned text that is not one of the labels.
    if (!ok || !portByLabel.contains(chosen))
        return false;
    m_request.device = portByLabel.value(chosen);
    return true;
}

bool KXHidDFUMain::askAddress()
{
    // Unattended, no address means a bus scan.
    if (m_request.address >= 0 || m_request.accept)
        return true;

    bool ok = false;
    // Range -1..254 with -1 preselected. A cancel stores -1 and returns false, which stops the
    // type selection.
    const int value = prompts->getInt(this, tr("Device address"), tr("Device address (-1 - scan all)") + ':',
                                      -1, -1, kMaxAddress, 1, &ok);
    // The clamp keeps any returned value inside -1..254.
    m_request.address = ok ? qBound(-1, value, kMaxAddress) : -1;
    return ok;
}

bool KXHidDFUMain::askBaudrate()
{
    if (m_request.baud != 0)
        return true;
    // Unattended runs take the stored speed without asking.
    if (m_request.accept) {
        m_request.baud = SerialSettings::storedBaud();
        return true;
    }

    bool ok = false;
    const int value = prompts->getInt(this, tr("Baudrate"), tr("Baudrate") + ':', int(kDefaultBaud),
                                      int(MinBaud), int(MaxBaud), 1, &ok);
    // A cancel stores kDefaultBaud and returns false. Any accepted value is clamped to
    // MinBaud..MaxBaud.
    m_request.baud =
        ok ? uint32_t(qBound(int(MinBaud), value, int(MaxBaud))) : kDefaultBaud;
    return ok;
}
