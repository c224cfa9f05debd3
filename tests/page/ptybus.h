#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <thread>

class SimBootloader;

// An RS485 bus on a pseudo-terminal with several simulated bootloaders on it, for the page's
// discovery tests. The program opens portPath(); a thread of the bus answers on the master end,
// so replies come while the test's main thread waits.
//
// Frames to a device's address go to that device, broadcast frames to every device in the order
// they were added; each device that answers replies with a frame from its address. Extra
// discovery replies (any payload, any address) go out first on every broadcast discovery. Every
// frame that arrives is kept, as raw bytes, for the test to inspect.
class PtyBus {
public:
    PtyBus();
    ~PtyBus();

    bool isValid() const { return m_master >= 0; }
    QString portPath() const { return m_slavePath; }

    // Call before the program opens the port.
    void addDevice(quint8 address, SimBootloader *device);
    void addDiscoveryReply(quint8 address, const QByteArray &payload);

    // Raw frames received so far, in arrival order.
    QList<QByteArray> frames() const;
    // Input and output speed the program set on its end of the line (termios values).
    unsigned inputSpeed() const;
    unsigned outputSpeed() const;

private:
    struct Device {
        quint8 address;
        SimBootloader *device;
    };
    struct Reply {
        quint8 address;
        QByteArray payload;
    };

    void run();
    void consume();
    void writeAll(const QByteArray &bytes);

    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    QString m_slavePath;
    QByteArray m_buffer;
    QList<Device> m_devices;
    QList<Reply> m_discoveryReplies;
    mutable QMutex m_mutex;
    QList<QByteArray> m_frames;
    std::thread m_thread;
};
