#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class HIDDfu;
}

class HIDProxy;
class PagePrompts;
class QFile;
class QProgressDialog;
class QTimer;
class DeviceDiscovery;
class UARTCommunicator;
class hiddfu_runner;
struct DfuDeviceInfo;

// The page on which one DFU device of a chosen bootloader type is found, connected and served:
// it searches over USB or RS485, shows the device's name and version, checks a dropped firmware
// package against the board, flashes it through the operation runner with a progress bar and a
// log, and sends the one-shot bootloader commands (restart, launch, switch to STM DFU).
//
// Lives in the GUI thread. Owns its form, its transport (a HIDProxy for USB or a
// UARTCommunicator for RS485), the operation runner (whose worker thread is the only other
// thread involved), the open package file while a flash is prepared or running, and the search
// progress dialog and timer. The page touches the transport itself only while no operation runs:
// the controls stay disabled from the moment an operation is prepared until it has ended.
//
// Use: set the properties and the product names, call startSearch() once, show the page, and
// remove it when finished() arrives. result() then tells how the page's work ended, so that an
// unattended run can report it as its exit status.
class HIDDfu : public QWidget {
    Q_OBJECT
    // "usb" or "rs485", compared after lower-casing.
    Q_PROPERTY(QString transport READ transport WRITE setTransport NOTIFY transportChanged)
    // Serial port name (RS485 only).
    Q_PROPERTY(QString medium READ medium WRITE setMedium NOTIFY mediumChanged)
    // Serial speed; 0 is taken as 115200.
    Q_PROPERTY(uint baudrate READ baudrate WRITE setBaudrate NOTIFY baudrateChanged)
    // RS485 device address 0..254; -1 (or 255 and above) scans the bus.
    Q_PROPERTY(int address READ address WRITE setAddress NOTIFY addressChanged)
    // Package flashed as soon as a device is attached; the setter keeps the canonical path of an
    // existing file (a leading %USERPROFILE% or %HOMEPATH% meaning the home folder), else empty.
    // In accept mode a named file that does not exist is refused once the device is attached.
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
    // USB product strings that qualify a device; searched in this order.
    Q_PROPERTY(QStringList products READ products WRITE setProducts NOTIFY productsChanged)
    // Unattended operation: no flash confirmation, launch after a successful flash, warnings
    // that end the run close themselves, a refused package ends the page.
    Q_PROPERTY(bool accept READ accept WRITE setAccept NOTIFY acceptChanged)
    Q_PROPERTY(bool sdfuVisible READ sdfuVisible WRITE setSdfuVisible NOTIFY sdfuVisibleChanged)
    Q_PROPERTY(Result result READ result NOTIFY resultChanged)

public:
    enum Transport { TRANSPORT_USB = 0, TRANSPORT_RS485 = 1 };
    Q_ENUM(Transport)

    // How the page's work ended so far. Later events overwrite earlier ones: a refused package
    // followed by a successful flash reads RESULT_SUCCEEDED.
    enum Result {
        RESULT_NONE,      // nothing decisive happened yet (searching, idle, tool command only)
        RESULT_SUCCEEDED, // an operation completed (and, in accept mode, the launch command left)
        RESULT_NO_DEVICE, // the search gave up (ten attempts, cancel, or the port did not open)
        RESULT_REFUSED,   // a package was refused before anything was written
        RESULT_FAILED,    // an operation failed, or the launch after it could not be sent
        RESULT_PERMISSION_DENIED, // the search found a device this user may not open
    };
    Q_ENUM(Result)

    // Creates the transport for one USB search attempt; the page owns what it returns.
    using ProxyFactory = std::function<HIDProxy *()>;

    explicit HIDDfu(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~HIDDfu() override;

    // Prepares the transport and the runner and starts the search (first attempt about 1.5 s
    // later, then every 500 ms, at most 10 attempts). False when the transport cannot be served:
    // an unknown transport name, or RS485 without a serial port.
    bool startSearch();

    QString transport() const { return m_transport; }
    QString medium() const { return m_medium; }
    uint baudrate() const { return m_baudrate; }
    int address() const { return m_address; }
    QString file() const { return m_file; }
    QStringList products() const { return m_products; }
    bool accept() const { return m_accept; }
    bool sdfuVisible() const { return m_sdfuVisible; }
    Result result() const { return m_result; }
    // The work ended well: shorthand for result() == RESULT_SUCCEEDED.
    bool succeeded() const { return m_result == RESULT_SUCCEEDED; }
    // A device is attached and its transport is open.
    bool isConnected() const;

    void setTransport(const QString &transport);
    void setMedium(const QString &medium);
    void setBaudrate(uint baudrate);
    void setAddress(int address);
    void setFile(const QString &file);
    void setProducts(const QStringList &products);
    void setAccept(bool accept);
    void setSdfuVisible(bool visible);

    // Replaces how USB search attempts create their proxy (default: a HIDProxyDesktop).
    // Set before startSearch().
    void setProxyFactory(ProxyFactory factory);
    // Replaces the message boxes and the questions (default: the standard modal boxes).
    void setPrompts(std::unique_ptr<PagePrompts> prompts);

signals:
    // The page is done; its owner removes it. result() holds the outcome.
    void finished();
    void transportChanged(const QString &transport);
    void mediumChanged(const QString &medium);
    void baudrateChanged(uint baudrate);
    void addressChanged(int address);
    void fileChanged(const QString &file);
    void productsChanged(const QStringList &products);
    void acceptChanged(bool accept);
    void sdfuVisibleChanged(bool visible);
    void resultChanged(HIDDfu::Result result);

public slots:
    // One search attempt; ends the search when a device was attached, after the tenth attempt
    // or when the search dialog was cancelled. Does nothing before startSearch(), while another
    // attempt runs (its waits run local event loops) or once a device is attached.
    void connectDfu();

private slots:
    // A package was chosen on the drop area (or handed over through `file`): flash it.
    void on_dfuDropArea_changed(QString file);
    void on_launchTool_clicked();
    void on_restartTool_clicked();
    void on_sdfuTool_clicked();
    void on_eepromTool_clicked();
    // Result and log events of the runner (codes of the operation workers).
    void thread_error(int code, QVariant param);
    // Runner progress: -1 one erase poll (a dot in the log), else percent written.
    void thread_progress(int prog);

protected:
    bool event(QEvent *event) override;

private:
    class SyncScope;

    void closeTransport();
    bool searchUsb();
    bool searchRs485();
    void endOfTick();
    bool attachDevice(const QString &name);
    QString readVersionText();
    bool sendToolCommand(quint8 code);
    bool queryInfo(DfuDeviceInfo &info);
    void *handle();

    bool startFlash(const QString &path);
    // The package opened for reading; null with a message in `error` for a file that is not a
    // regular file (a FIFO would block) or does not open.
    std::unique_ptr<QFile> openPackageFile(const QString &path, QString *error);
    // `name`: the package's file name without its folder, for the messages.
    bool checkPackage(QFile &package, const QString &name, QString &info);
    void operationDone(bool ok);
    void resetToDropPage();
    void refuse();
    void eraseEeprom();

    // A modal warning titled "Firmware Update"; in accept mode it closes itself.
    void warn(const QString &text, const QString &informative = QString());
    // One log line of text that may come from a file or a device: shown literally.
    void appendLog(const QString &text);
    // The EEPROM tool's auto-closing warning, also written to the log.
    void eepromWarning(const QString &text);
    void setResult(Result result);

    std::unique_ptr<Ui::HIDDfu> ui;
    std::unique_ptr<PagePrompts> m_prompts;
    ProxyFactory m_proxyFactory;

    QString m_transport;
    QString m_medium;
    uint m_baudrate = 115200;
    int m_address = -1;
    QString m_file;
    // A file named through `file` that could not be resolved; refused at attach in accept mode.
    QString m_missingFile;
    QStringList m_products;
    bool m_accept = false;
    bool m_sdfuVisible = false;
    Result m_result = RESULT_NONE;

    Transport m_kind = TRANSPORT_USB;
    std::unique_ptr<HIDProxy> m_proxy;
    std::unique_ptr<UARTCommunicator> m_comm;
    hiddfu_runner *m_runner = nullptr;
    std::unique_ptr<QFile> m_package;
    QPointer<QProgressDialog> m_searchDialog;
    QTimer *m_searchTimer = nullptr;
    int m_attempts = 0;
    DeviceDiscovery *m_discovery = nullptr;
    // Why the search has found nothing so far; decides the message when it gives up.
    struct SearchFailure {
        QString portError;    // the serial port did not open (ends the search at once)
        QString deniedDevice; // the last attempt found this device, but may not open it
    };
    SearchFailure m_searchFailure;
    // Set while a search attempt runs: its waits run local event loops, in which the search
    // timer must not start a second attempt.
    bool m_inTick = false;
    // Depth of synchronous work on the transport or in a modal box. Its local event loops may
    // deliver the owner's deleteLater(); the deletion waits until that work has returned.
    int m_syncDepth = 0;
    bool m_deleteDeferred = false;
};
