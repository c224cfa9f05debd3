#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

class SimBootloader;

// The RS485 side of a SimBootloader: a responder on the device end of a serial line.
//
// By default it makes a pseudo-terminal pair and serves its master end; the program opens
// portPath() (a virtual port, so it must be listed under "RS485/VirtualPorts"). It can also
// serve a descriptor someone else made, such as the test end of an emulated USB serial
// adapter. The responder runs on a thread of its own, so it answers while the test's main
// thread is blocked.
//
// Frames from the program are checked strictly: a byte outside a frame, a bad checksum or
// a short frame is a violation. Frames to the device's bus address go to the model, and to
// the broadcast address 255 too (discovery); replies leave as frames from the device's
// address. Noise injection puts garbage bytes and a frame with a bad checksum in front of
// every reply, which the program's receiver must skip.
class SimRs485Line {
public:
    explicit SimRs485Line(SimBootloader *device);
    // Serves `fd`, which stays owned by the caller and must outlive this object.
    SimRs485Line(SimBootloader *device, int fd);
    // Serves a line reached through functions (such as the test end of an emulated serial
    // adapter): `read` returns what has arrived without blocking and is polled every
    // millisecond; both are called on the responder's thread.
    SimRs485Line(SimBootloader *device, std::function<QByteArray()> read,
                 std::function<bool(const QByteArray &)> write);
    ~SimRs485Line();

    bool isValid() const { return m_fd >= 0 || m_read; }
    // The program's end of the pseudo-terminal; empty when serving a foreign descriptor.
    QString portPath() const { return m_slavePath; }

    void setNoise(bool on) { m_noise = on; }
    // Replies to status requests come from this address instead (-1: the device's own).
    void setStatusReplyAddress(int address) { m_replyAddress = address; }
    // Status replies carry this many extra bytes (a record of the wrong length).
    void setStatusReplyPadding(int bytes) { m_replyPadding = bytes; }

    QStringList violations() const;
    int framesReceived() const { return m_frames; }

    // Builds a frame as the line protocol has it (for tests that inject their own bytes).
    static QByteArray frame(quint8 address, const QByteArray &payload);

private:
    void start();
    void run();
    void consume();
    void writeAll(const QByteArray &bytes);

    SimBootloader *m_device;
    std::function<QByteArray()> m_read;
    std::function<bool(const QByteArray &)> m_write;
    int m_fd = -1;
    bool m_ownsFd = false;
    int m_slaveFd = -1;
    int m_wake[2] = {-1, -1};
    QString m_slavePath;
    QByteArray m_buffer;
    std::atomic<bool> m_noise{false};
    std::atomic<int> m_replyAddress{-1};
    std::atomic<int> m_replyPadding{0};
    std::atomic<int> m_frames{0};
    mutable QMutex m_mutex;
    QStringList m_violations;
    std::thread m_thread;
};
