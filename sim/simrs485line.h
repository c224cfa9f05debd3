#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <thread>

class SimBootloader;

// The RS485 side of one or more SimBootloaders: a responder on the device end of a serial
// line.
//
// By default it makes a pseudo-terminal pair and serves its master end; the program opens
// portPath() (a virtual port, so it must be listed under "RS485/VirtualPorts"). It can also
// serve a descriptor someone else made, such as the test end of an emulated USB serial
// adapter. The responder runs on a thread of its own, so it answers while the test's main
// thread is blocked.
//
// Frames from the program are checked strictly: a byte outside a frame, a bad checksum or
// a short frame is a violation. Frames to a device's bus address go to that model, and
// frames to the broadcast address 255 (discovery) to every device in the order they were
// put on the line; replies leave as frames from the answering device's address. Extra
// discovery replies (any payload, any address) go out ahead of the devices' replies to a
// broadcast discovery. Noise injection puts garbage bytes and a frame with a bad checksum in
// front of every reply, which the program's receiver must skip.
class SimRs485Line {
public:
    // A pseudo-terminal line with no device on it yet (see addDevice()).
    SimRs485Line();
    // A pseudo-terminal line with `device` on it, at the device's own bus address.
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

    // Puts another device on the line at `address` (which becomes the device's bus address).
    void addDevice(quint8 address, SimBootloader *device);
    // A frame from `address` carrying `payload`, sent on every broadcast discovery before the
    // devices answer.
    void addDiscoveryReply(quint8 address, const QByteArray &payload);

    // Makes the line take the time a real one at `baud` (10 bits a byte, one frame at a time
    // in either direction) takes to carry each frame: a frame from the program reaches the
    // devices when its last byte would have, and a reply reaches the program when its last
    // byte would have. A pseudo-terminal alone carries bytes at no line speed. 0: off.
    // On a pseudo-terminal of its own, a frame that arrives while the program's end is set to
    // another speed is not understood either, as on a real line: no device sees it, and it is
    // recorded as a violation. The pseudo-terminal itself is set to `baud`, so that a program
    // that puts the line settings back when it closes the port leaves the bus's speed behind.
    void setLineSpeed(unsigned baud);

    void setNoise(bool on) { m_noise = on; }
    // Replies to status requests come from this address instead (-1: the device's own).
    void setStatusReplyAddress(int address) { m_replyAddress = address; }
    // Status replies carry this many extra bytes (a record of the wrong length).
    void setStatusReplyPadding(int bytes) { m_replyPadding = bytes; }
    // While holding, status replies are kept back instead of sent; releaseStatusReplies()
    // sends those kept (a device that answers after the program gave up waiting).
    void holdStatusReplies(bool hold) { m_holdReplies = hold; }
    void releaseStatusReplies();

    QStringList violations() const;
    // Well-formed frames received so far, as raw bytes in arrival order (any address).
    QList<QByteArray> frames() const;
    int framesReceived() const;
    // Input and output speed the program set on its end of the pseudo-terminal, in bit/s; 0
    // when serving a foreign line.
    unsigned inputSpeed() const;
    unsigned outputSpeed() const;

    // Builds a frame as the line protocol has it (for tests that inject their own bytes).
    static QByteArray frame(quint8 address, const QByteArray &payload);

private:
    struct DiscoveryReply {
        quint8 address;
        QByteArray payload;
    };

    void start();
    void run();
    void consume();
    // Hands a frame's payload to `device` if it is addressed to it, and sends the reply.
    void answer(SimBootloader *device, quint8 address, const QByteArray &payload);
    void writeAll(const QByteArray &bytes);
    // With a line speed: waits until `bytes` more bytes would have crossed the line, starting
    // when it is free; false when the responder is being stopped.
    bool carry(int bytes);

    std::function<QByteArray()> m_read;
    std::function<bool(const QByteArray &)> m_write;
    int m_fd = -1;
    bool m_ownsFd = false;
    int m_slaveFd = -1;
    int m_wake[2] = {-1, -1};
    QString m_slavePath;
    QByteArray m_buffer;
    // The program's line speed when each byte of m_buffer was read (0: not known).
    QVector<unsigned> m_bufferSpeeds;
    std::atomic<unsigned> m_baud{0};
    // When the emulated line is free again (steady clock, ns; responder thread only).
    qint64 m_lineFreeNs = 0;
    std::atomic<bool> m_noise{false};
    std::atomic<int> m_replyAddress{-1};
    std::atomic<int> m_replyPadding{0};
    std::atomic<bool> m_holdReplies{false};
    QList<QByteArray> m_heldReplies;
    mutable QMutex m_mutex;
    QList<SimBootloader *> m_devices;
    QList<DiscoveryReply> m_discoveryReplies;
    QList<QByteArray> m_frames;
    QStringList m_violations;
    std::thread m_thread;
};
