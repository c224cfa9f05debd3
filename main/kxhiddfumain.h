#pragma once

#include "devicedatabaseloader.h"
#include "dfurequest.h"
#include "exitstatus.h"
#include "hiddfu.h"
#include "kxupdater.h"
#include "prompts.h"
#include "serialportentry.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

namespace Ui {
class KXHidDFUMain;
}

class QCommandLinkButton;

// The application's only top-level window, living on the GUI thread. Page 0 of its stack is the
// device-type selector built from the device database; page 1 hosts the open DFU page.
//
// Owns its form, the application updater, the prompts, the device database loader and at most one
// DFU page (a child widget, created by `execute` and removed when it reports `finished()`). The
// command-line request is copied in and used as working storage: the prompts write the serial
// port, address and baud rate into it, the type selection writes the transport; a page that
// started its search clears what it consumed, except the file and the accept flag.
//
// With the request's accept flag (--accept) the run is unattended: the end of the page ends the
// event loop with an ExitStatus (exitstatus.h) telling a script what happened, and the messages that end such a
// run close themselves after 10 s instead of waiting for a click.
//
// The database is loaded by `setup`, queued from the constructor, so a caller (a test) may swap
// the loader, the prompts or the serial port list between construction and the first event loop.
class KXHidDFUMain : public QMainWindow {
    Q_OBJECT

public:
    // Sets up the page for one search before `execute` hands it the request (tests give it a
    // simulated transport and prompts that answer by themselves).
    using PageSetup = std::function<void(HIDDfu *page)>;
    // Ends the application with a status; the default is QCoreApplication::exit.
    using QuitHandler = std::function<void(int status)>;

    // The exit status of an unattended run whose page ended with `result`.
    static ExitStatus exitStatus(HIDDfu::Result result);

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
    // Called on every page `execute` creates, right after its creation. Null: none.
    void setPageSetup(PageSetup setup);
    // Replaces how an unattended run ends the application. Null is ignored.
    void setQuitHandler(QuitHandler handler);

    // The open DFU page; null while the selector is shown.
    HIDDfu *dfuPage() const { return page; }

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

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool selectSerialPort();
    bool askAddress();
    bool askBaudrate();
    QCommandLinkButton *addTypeButton(const DeviceType &type);
    // A message titled "DFU Device": modal through the prompts, or closing itself in accept mode.
    void notify(QMessageBox::Icon icon, const QString &text);
    // Takes the page out of the stack, cuts its connections to the window and deletes it once
    // control is back in the event loop (it may be inside one of its own local loops).
    void dropPage();
    // In accept mode: queues the end of the event loop with `status` (once). Otherwise nothing.
    void endUnattendedRun(ExitStatus status);
    // File > Exit: quits; an unattended run cut short ends with the page's status, never with 0.
    void leave();

    std::unique_ptr<Ui::KXHidDFUMain> form;
    DfuRequest m_request;
    std::unique_ptr<KXUpdater> updater;
    std::unique_ptr<Prompts> prompts;
    DeviceDatabaseLoader databaseLoader;
    std::function<QList<SerialPortEntry>()> serialPorts;
    QPointer<HIDDfu> page;
    PageSetup pageSetup;
    QuitHandler quitHandler;
    bool quitQueued = false;
};
