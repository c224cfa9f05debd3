#pragma once

#include "uartmessage.h"

#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QVariantHash>

class QEventLoop;

// Addressed messages on an RS485 line over one serial port (framing in uartframing.h).
//
// Owns the port (its child, so both move between threads together), the receive buffer of
// bytes not yet consumed as frames, and the queue of received messages. Lives in one thread
// at a time: the DFU page creates it in the GUI thread and the runner may move it into its
// worker thread for an operation; every call, the receive step and waitMessageReady's loop run
// in the owning thread.
class UARTCommunicator : public QObject {
    Q_OBJECT
    Q_PROPERTY(int baud READ baud WRITE setBaud)
    Q_PROPERTY(uint8_t target READ target WRITE setTarget)
    Q_PROPERTY(QString portName READ portName)

public:
    explicit UARTCommunicator(QObject *parent = nullptr);
    ~UARTCommunicator() override;

    int baud() const { return m_baud; }
    // Stores the rate and applies it to an open port; open() takes its rate from the settings.
    void setBaud(int baud);
    uint8_t target() const { return m_target; }
    void setTarget(uint8_t target) { m_target = target; }
    // "<port>:<target>" while open, empty when closed.
    QString portName() const;

    Q_INVOKABLE bool isOpen() const;
    // Configures the port from `cfg` (keys "RS485/...") when it has entries, else from the
    // stored settings, and opens it. The port must be listed (see serialsettings.h).
    Q_INVOKABLE bool open(const QString &port, const QVariantHash &cfg);
    Q_INVOKABLE bool open(const QString &port);
    // Flushes and closes the port and drops a partial frame; queued messages stay.
    Q_INVOKABLE void close();
    Q_INVOKABLE void drop();
    // Reads and discards whatever the open port holds.
    Q_INVOKABLE void clear();
    // Forgets everything received so far: the queue, a partial frame and the bytes the port
    // holds, so that the next message taken answers a request sent after this call.
    Q_INVOKABLE void discardReceived();
    Q_INVOKABLE bool pending() const;
    Q_INVOKABLE int queue() const;
    // The oldest queued message; address 255 with an empty payload when there is none.
    Q_INVOKABLE UARTMessage get();
    // Waits for the next frame: ms 0 answers pending() at once; ms > 0 waits at most ms + 500;
    // a negative ms waits for a frame alone. True when a message (or an unread byte) is there.
    Q_INVOKABLE bool waitMessageReady(int ms);
    Q_INVOKABLE bool waitMessageReady();
    // Ends a waitMessageReady in progress at once (from the owning thread, e.g. a queued call
    // that the wait's event loop delivers); it then answers as it would have at its timeout.
    Q_INVOKABLE void cancelWait();

public slots:
    // False when the port is closed, the payload exceeds 255 bytes or the frame did not go out.
    bool sendto(uint8_t addr, QByteArray msg);
    bool sendto(UARTMessage msg);
    bool send(QByteArray msg);
    // Pulls in and parses whatever has arrived on an open port.
    void readAll();

signals:
    // One valid frame was queued.
    void readyRead();
    // The port closed (relayed from its aboutToClose; the error handler emits it once more).
    void disconnected();

private slots:
    void hnd_readyRead();
    void hnd_error(QSerialPort::SerialPortError error);

private:
    int m_baud = 115200;
    uint8_t m_target = 0;
    QSerialPort *m_port;
    QByteArray m_buffer;
    QList<UARTMessage> m_queue;
    // The loop of the waitMessageReady in progress.
    QEventLoop *m_waitLoop = nullptr;
    // The name open() was given: a virtual port is known by its path, which QSerialPort
    // would shorten for paths under /dev.
    QString m_openName;
};
