#pragma once

#include "hiddfu_worker.h"

class UARTCommunicator;

// Flashes and erases an RS485 device through the page's UARTCommunicator (the handle),
// addressing every message to the communicator's target.
//
// Lives in the runner's worker thread. The runner moves the communicator into this thread
// before it invokes an operation; the operation moves it back to the application's main
// thread before it emits its last events, so that whoever reacts to the end of an operation
// finds the communicator in the main thread already.
//
// Flashing follows the USB report path with 248-byte data messages: erase, a 500 ms pause,
// the erase wait, the body from its second unit on, then the first unit last at offset 0.
// Each set-address is checked against the address the device reports back.
class hiddfu_uart_worker : public hiddfu_worker {
    Q_OBJECT

public:
    explicit hiddfu_uart_worker(QObject *parent = nullptr);

protected:
    void flash(void *vhandle, QFile *iofile) override;
    void eeprom_erase(void *handle) override;
    void interruptTransport() override;

private:
    // Flash steps up to, but excluding, the end of the operation. Returns the final event
    // (code and parameter); code -1 means "end without an event".
    struct End {
        bool ok;
        int code;
        QVariant param;
    };
    End runFlash(UARTCommunicator *comm, QFile *file);
    End runErase(UARTCommunicator *comm);
    // Hands the communicator back to the main thread, then reports the end in the order the
    // page expects: a failure's event before finished(false); finished(true) before the
    // success event (a flash has reported progress(100) just before).
    void endOperation(UARTCommunicator *comm, const End &end);
    // False without sending once a stop was requested.
    bool sendCommand(UARTCommunicator *comm, const QByteArray &payload);

    // The communicator of the running operation (worker thread only).
    UARTCommunicator *m_comm = nullptr;
};
