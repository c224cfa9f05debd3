#pragma once

#include "devicedatabaseloader.h"
#include "dfurequest.h"
#include "kxupdater.h"
#include "prompts.h"
#include "serialportentry.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

namespace Ui {
class KXHidDFUMain;
}

class QCommandLinkButton;

// The application's only top-level window, living on the GUI thread. Page 0 of its stack is the
// device-type selector built from the device database; page 1 will host the DFU page.
//
// Owns its form, the application updater, the prompts and the device database loader. The
// command-line request is copied in and used as working storage: the prompts write the serial
// port, address and baud rate into it, the type selection writes the transport.
//
// The database is loaded by `setup`, queued from the constructor, so a caller (a test) may swap
// the loader, the prompts or the serial port list between construction and the first event loop.
class KXHidDFUMain : public QMainWindow {
    Q_OBJECT

public:
    explicit KXHidDFUMain(const DfuRequest &request);
    ~KXHidDFUMain() override;

    const DfuRequest &request() const { return m_request; }

    // Questions and message boxes; the default shows the standard dialogs. Null is ignored.
    void setPrompts(std::unique_ptr<Prompts> prompts);
    // Where `setup` reads the device database; the default uses the per-user and embedded copies.
    void setDatabaseLoader(const DeviceDatabaseLoader &loader);
    // The ports the serial port prompt offers; the default lists the system's ports. Null is ignored.
    void setSerialPortProvider(std::function<QList<SerialPortEntry>()> provider);
    // Replaces the updater made at construction; null leaves the window without one.
    void setUpdater(std::unique_ptr<KXUpdater> newUpdater);

signals:
    // Stands in for the DFU page until it exists. Emitted by `execute` with the request's transport and the
    // product names to search for, before anything else happens; the request's device, baud and address are
    // read from `request()` at that moment.
    void executeRequested(const QString &transport, const QStringList &products);

public slots:
    void execute(QStringList products);
    void execute();

private slots:
    void setup(bool force_int);
    void setup();
    void on_actionAbout_triggered();
    void on_actionDisconnect_triggered();
    void dfuSelected();
    void dfuFinished();
    void on_actionUpdDatabases_triggered();
    void checkUpdate();

private:
    bool selectSerialPort();
    bool askAddress();
    bool askBaudrate();
    QCommandLinkButton *addTypeButton(const DeviceType &type);

    std::unique_ptr<Ui::KXHidDFUMain> form;
    DfuRequest m_request;
    std::unique_ptr<KXUpdater> updater;
    std::unique_ptr<Prompts> prompts;
    DeviceDatabaseLoader databaseLoader;
    std::function<QList<SerialPortEntry>()> serialPorts;
};
