#pragma once

#include "devicetype.h"
#include "toolrequest.h"

#include <QString>
#include <QStringList>

#include <memory>

class EventSink;
class HIDProxy;
class UARTCommunicator;
struct DfuDeviceInfo;
struct UsbCandidate;

// One device picked by the command line's selector, open on its transport: a HID proxy for
// USB, or a communicator whose target is the device's bus address for RS485. Owns the
// transport and closes it when destroyed. Main thread only; while an operation runs, the
// runner's worker uses the transport and nobody else touches it.
class DeviceConnection {
public:
    enum Kind { USB, RS485 };

    DeviceConnection(std::unique_ptr<HIDProxy> proxy, const QString &id);
    DeviceConnection(std::unique_ptr<UARTCommunicator> comm, const QString &id);
    ~DeviceConnection();
    DeviceConnection(const DeviceConnection &) = delete;
    DeviceConnection &operator=(const DeviceConnection &) = delete;

    Kind kind() const { return m_proxy ? USB : RS485; }
    // The device id every event carries: the hidraw node, or "PORT@ADDRESS".
    QString id() const { return m_id; }
    // The runner's medium and handle.
    int medium() const;
    void *handle() const;

    // RS485: the next device on the same line (its address, and the id its events carry).
    void retarget(quint8 address, const QString &id);

    bool queryInfo(DfuDeviceInfo &info);
    bool queryVersion(QString &text);
    // A one-shot bootloader command (launch, restart) in the transport's layout.
    bool sendCommand(quint8 code);

private:
    std::unique_ptr<HIDProxy> m_proxy;
    std::unique_ptr<UARTCommunicator> m_comm;
    QString m_id;
};

// The outcome of picking a device: the connection, or the exit status and why.
struct DevicePick {
    std::unique_ptr<DeviceConnection> device;
    int status = 0;
    QString error;
};

// The USB product strings a selector stands for in the database, or the RS485 decision.
struct SelectorProducts {
    int status = 0; // non-zero: the selector cannot be served (with `error`)
    QString error;
    QStringList usbProducts; // empty for RS485
};

// What --product/--type/--device mean in `types`. Without product and type, USB stands for
// every USB product of the database.
SelectorProducts selectorProducts(const DeviceSelector &selector, const DeviceTypes &types);

// The device database as the window reads it; `status`/`error` set when it cannot be read.
DeviceTypes loadDeviceTypes(int &status, QString &error);

// The rate of the bus: the command line's, else the stored one (as the window takes it).
uint lineSpeed(const DeviceSelector &selector);

// Opens a listed USB device by its node, or tells why it cannot be opened (EXIT_PERMISSION,
// EXIT_NO_DEVICE).
DevicePick openUsbCandidate(const UsbCandidate &candidate, EventSink &sink);

// Finds the one device the selector names and opens it. Several USB devices matching and
// nothing narrowing them is EXIT_AMBIGUOUS, with the candidates and how to pick one in `error`.
DevicePick pickDevice(const DeviceSelector &selector, const DeviceTypes &types, EventSink &sink);
