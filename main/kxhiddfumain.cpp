#include "kxhiddfumain.h"

#include "devicedatabase.h"
#include "prompts.h"
#include "sparkleupdater.h"
#include "ui_kxhiddfumain.h"

#include <QCommandLinkButton>
#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const kVersionSuffix = " 0.3.0";
const char *const kDefaultAppcastUrl =
    "https://update.kxdevices.example/software/kxhiddfu/updates/win/appcast.xml";
const char *const kSupportHost = "support.kxdevices.example";
constexpr int kCopyrightYear = 2026;
constexpr int kTypeClickDelayMs = 10;
constexpr uint32_t kDefaultBaud = 115200;
constexpr int kMaxBaud = 5000000;
constexpr int kMaxAddress = 254;

} // namespace

KXHidDFUMain::KXHidDFUMain(const DfuRequest &request)
    : QMainWindow(nullptr), form(new Ui::KXHidDFUMain), m_request(request),
      prompts(std::make_unique<Prompts>()), serialPorts(&availableSerialPorts)
{
    form->setupUi(this);
    setWindowTitle(tr("ZU DAD Uruzuze") + QLatin1String(kVersionSuffix));

    form->actionDisconnect->setVisible(false);
    connect(form->actionExit, &QAction::triggered, qApp, &QCoreApplication::quit);

    const QString url =
        QSettings().value(QStringLiteral("Update/URL"), QString::fromLatin1(kDefaultAppcastUrl)).toString();
    updater.reset(new SparkleUpdater(url));

    form->actionUpdDatabases->setVisible(false);
    connect(form->actionUpdApplication, &QAction::triggered, this, &KXHidDFUMain::checkUpdate);

    // The database is loaded once the event loop runs, so a fatal load can end that loop.
    QMetaObject::invokeMethod(this, "setup", Qt::QueuedConnection, Q_ARG(bool, false));
}

KXHidDFUMain::~KXHidDFUMain() = default;

void KXHidDFUMain::setPrompts(std::unique_ptr<Prompts> newPrompts)
{
    if (newPrompts)
        prompts = std::move(newPrompts);
}

void KXHidDFUMain::setDatabaseLoader(const DeviceDatabaseLoader &loader)
{
    databaseLoader = loader;
}

void KXHidDFUMain::setSerialPortProvider(std::function<QList<SerialPortEntry>()> provider)
{
    if (provider)
        serialPorts = std::move(provider);
}

void KXHidDFUMain::setUpdater(std::unique_ptr<KXUpdater> newUpdater)
{
    updater = std::move(newUpdater);
}

void KXHidDFUMain::execute(QStringList products)
{
    // Placeholder until the DFU page exists: report what would be opened.
    emit executeRequested(m_request.transport, products);
}

void KXHidDFUMain::execute()
{
    execute(QStringList());
}

void KXHidDFUMain::setup(bool force_int)
{
    const DeviceDatabaseLoader::Result db = databaseLoader.load(force_int);
    if (db.status == DeviceDatabaseLoader::Status::EmbeddedUnreadable) {
        qCritical("Binary is corrupt - cannot parse dfu data");
        QCoreApplication::exit(1);
        return;
    }
    if (db.status == DeviceDatabaseLoader::Status::EmbeddedInvalid)
        return;

    auto *layout = qobject_cast<QVBoxLayout *>(form->selectorPage->layout());
    if (!layout) {
        layout = new QVBoxLayout(form->selectorPage);
    } else {
        // A repeated setup replaces the buttons instead of adding a second set.
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }

    QList<QCommandLinkButton *> buttons;
    for (const DeviceType &type : db.types) {
        QCommandLinkButton *button = addTypeButton(type);
        layout->addWidget(button);
        buttons.append(button);
    }
    layout->addStretch();

    if (m_request.product.isEmpty()) {
        const int index = findDeviceType(db.types, m_request.type);
        if (index >= 0)
            QTimer::singleShot(kTypeClickDelayMs, buttons.at(index), &QAbstractButton::click);
        return;
    }
    if (m_request.transport.isEmpty())
        m_request.transport = productTransport(db.types, m_request.product);
    QMetaObject::invokeMethod(this, qOverload<>(&KXHidDFUMain::execute), Qt::QueuedConnection);
}

void KXHidDFUMain::setup()
{
    setup(false);
}

QCommandLinkButton *KXHidDFUMain::addTypeButton(const DeviceType &type)
{
    const QLatin1String nameKey("name");
    const QLatin1String descrKey("descr");
    auto *button = new QCommandLinkButton(type.object.value(nameKey).toString(),
                                          type.object.value(descrKey).toString(), form->selectorPage);
    for (auto it = type.object.constBegin(); it != type.object.constEnd(); ++it) {
        if (it.key() == nameKey || it.key() == descrKey)
            continue;
        button->setProperty(it.key().toLatin1().constData(), it.value().toVariant());
    }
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

void KXHidDFUMain::on_actionDisconnect_triggered()
{
    // Placeholder until the DFU page exists: there is nothing to close yet.
    dfuFinished();
}

void KXHidDFUMain::dfuSelected()
{
    auto *button = qobject_cast<QCommandLinkButton *>(sender());
    if (!button || button->parentWidget() != form->selectorPage)
        return;

    const QString transport = button->property("transport").toString();
    QStringList ids = button->property("id").toStringList();
    const QStringList select = button->property("select").toStringList();

    if (ids.isEmpty()) {
        prompts->critical(this, tr("DFU Device"), tr("No known devices for this type"));
        return;
    }
    ids.removeDuplicates();

    if (transport != QLatin1String("usb") && transport != QLatin1String("rs485")) {
        prompts->warning(
            this, tr("DFU Device"),
            tr("The %1 transport is not supported by this version. Please upgrade.").arg(transport));
        return;
    }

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

    m_request.transport = transport;
    execute(ids);
}

void KXHidDFUMain::dfuFinished()
{
    // Placeholder until the DFU page exists: back to the selector.
    form->actionDisconnect->setVisible(false);
    form->stackedWidget->setCurrentIndex(0);
}

void KXHidDFUMain::on_actionUpdDatabases_triggered() {}

void KXHidDFUMain::checkUpdate()
{
    if (updater)
        updater->checkForUpdates();
}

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
        const QString label = QStringLiteral("%1 (%2:%3:%4)")
                                  .arg(port.portName, port.manufacturer,
                                       QString::number(port.vendorIdentifier), port.serialNumber);
        labels.append(label);
        portByLabel.insert(label, port.portName);
    }

    if (labels.isEmpty()) {
        prompts->warning(this, tr("DFU Device"),
                         tr("This dfu type requires a serial device, but none found"));
        return false;
    }

    bool ok = false;
    const QString chosen =
        prompts->getItem(this, tr("Serial port"), tr("Select a serial port:"), labels, 0, false, &ok);
    if (!ok || !portByLabel.contains(chosen))
        return false;
    m_request.device = portByLabel.value(chosen);
    return true;
}

bool KXHidDFUMain::askAddress()
{
    if (m_request.address >= 0)
        return true;

    bool ok = false;
    const int value = prompts->getInt(this, tr("Device address"), tr("Device address (-1 - scan all)") + ':',
                                      -1, -1, kMaxAddress, 1, &ok);
    m_request.address = ok ? qBound(-1, value, kMaxAddress) : -1;
    return ok;
}

bool KXHidDFUMain::askBaudrate()
{
    if (m_request.baud != 0)
        return true;

    bool ok = false;
    const int value =
        prompts->getInt(this, tr("Baudrate"), tr("Baudrate") + ':', int(kDefaultBaud), 1, kMaxBaud, 1, &ok);
    m_request.baud = ok ? uint32_t(qBound(1, value, kMaxBaud)) : kDefaultBaud;
    return ok;
}
