/*
 * Runs a responder thread that reads bytes from a pseudo-terminal master, a caller's descriptor or
 * a polled read function, cuts them into frames, checks each one and hands its payload to every
 * SimBootloader on the line, writing back their replies. A constructor sets up the endpoint, then
 * start() opens a wake pipe and spawns the thread; the destructor writes to that pipe to stop it.
 * m_mutex guards the device list, extra discovery replies, held replies, frames and violations,
 * which test threads read. The buffers and the line-free time belong to the responder thread. With
 * a line speed set, carry() delays each frame in or out by the time its bytes would need.
 */
#include "simrs485line.h"

#include "ptylinespeed.h"
#include "simbootloader.h"

#include <QMutexLocker>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr char Marker = 0x7E;
constexpr quint8 Broadcast = 255;
constexpr char Discover = 0x06;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Layout is marker, payload length, address, payload, then an 8-bit sum of all bytes before it;
// e.g. address 1 with payload 03 gives 7E 01 01 03 and sum 0x83.
QByteArray SimRs485Line::frame(quint8 address, const QByteArray &payload)
{
    QByteArray bytes;
    bytes.append(Marker);
    bytes.append(char(payload.size()));
    bytes.append(char(address));
    bytes.append(payload);
    quint8 sum = 0;
    for (char c : qAsConst(bytes))
        sum = quint8(sum + quint8(c));
    bytes.append(char(sum));
    return bytes;
}

SimRs485Line::SimRs485Line() : SimRs485Line(nullptr) {}

SimRs485Line::SimRs485Line(SimBootloader *device)
{
    if (device)
        m_devices.append(device);
    // Failure at any step leaves m_fd at -1 and starts no thread, so isValid() is false.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0)
            ::close(master);
        return;
    }
    m_slavePath = QString::fromLocal8Bit(ptsname(master));
    // Holding the program's end open keeps the master from reporting a hang-up (and the
    // responder from spinning on it) while the program has the port closed, and lets the test
    // read the line settings the program made.
    m_slaveFd = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    if (m_slaveFd >= 0) {
        termios tio;
        if (tcgetattr(m_slaveFd, &tio) == 0) {
            // Raw mode on the program's end keeps the terminal driver from echoing or translating
            // frame bytes.
            cfmakeraw(&tio);
            tcsetattr(m_slaveFd, TCSANOW, &tio);
        }
    }
    m_fd = master;
    m_ownsFd = true;
    start();
}

// The descriptor is not owned (m_ownsFd stays false), so the destructor leaves it open.
SimRs485Line::SimRs485Line(SimBootloader *device, int fd) : m_fd(fd)
{
    m_devices.append(device);
    start();
}

SimRs485Line::~SimRs485Line()
{
    // A byte on the wake pipe ends run() and any carry() wait; the thread is joined before the
    // descriptors it polls are closed.
    if (m_thread.joinable()) {
        const char stop = 0;
        (void)!::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
}

SimRs485Line::SimRs485Line(SimBootloader *device, std::function<QByteArray()> read,
                           std::function<bool(const QByteArray &)> write)
    : m_read(std::move(read)), m_write(std::move(write))
{
    m_devices.append(device);
    start();
}

void SimRs485Line::start()
{
    // Without a descriptor or read function, or without a wake pipe, no thread starts and the line
    // reads as invalid.
    if ((m_fd < 0 && !m_read) || ::pipe(m_wake) != 0) {
        m_fd = -1;
        m_read = nullptr;
        return;
    }
    m_thread = std::thread([this]() { run(); });
}

void SimRs485Line::addDevice(quint8 address, SimBootloader *device)
{
    // The address is set before the device is listed, so the responder, which copies the list
    // under the lock, never sees it at its old address.
    device->setBusAddress(address);
    QMutexLocker lock(&m_mutex);
    m_devices.append(device);
}

void SimRs485Line::addDiscoveryReply(quint8 address, const QByteArray &payload)
{
    QMutexLocker lock(&m_mutex);
    m_discoveryReplies.append({address, payload});
}

QStringList SimRs485Line::violations() const
{
    QMutexLocker lock(&m_mutex);
    return m_violations;
}

QList<QByteArray> SimRs485Line::frames() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames;
}

int SimRs485Line::framesReceived() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames.size();
}

unsigned SimRs485Line::inputSpeed() const
{
    return ptyLineSpeeds(m_slaveFd).input;
}

unsigned SimRs485Line::outputSpeed() const
{
    return ptyLineSpeeds(m_slaveFd).output;
}

void SimRs485Line::setLineSpeed(unsigned baud)
{
    // Only a nonzero speed is put on the pseudo-terminal; 0 just turns pacing and the speed check
    // off.
    m_baud = baud;
    if (baud)
        setPtyLineSpeed(m_slaveFd, baud);
}

void SimRs485Line::run()
{
    // On a function-served line the 1 ms wait on the wake pipe doubles as the polling interval for
    // m_read, and the descriptor loop below is never reached.
    while (m_read) {
        pollfd stop = {m_wake[0], POLLIN, 0};
        if (::poll(&stop, 1, 1) > 0)
            return;
        const QByteArray bytes = m_read();
        if (bytes.isEmpty())
            continue;
        m_buffer.append(bytes);
        // Bytes from a function carry speed 0 (not known), so the speed check never rejects them.
        m_bufferSpeeds.append(QVector<unsigned>(bytes.size(), 0));
        consume();
    }
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // EINTR retries; any other poll error ends the responder.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            char chunk[4096];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, int(n));
                // Each byte read is tagged with the program's output speed at that moment, sampled
                // only while a line speed is set.
                m_bufferSpeeds.append(QVector<unsigned>(int(n), m_baud ? outputSpeed() : 0));
                consume();
                continue;
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Nobody on the other end: wait for the stop signal alone.
            pollfd stop = {m_wake[0], POLLIN, 0};
            ::poll(&stop, 1, -1);
            return;
        }
    }
}

void SimRs485Line::consume()
{
    while (!m_buffer.isEmpty()) {
        // Bytes ahead of a marker are dropped one at a time, each recorded as its own violation.
        if (m_buffer[0] != Marker) {
            {
                QMutexLocker lock(&m_mutex);
                m_violations << QStringLiteral("byte 0x%1 outside a frame")
                                    .arg(quint8(m_buffer[0]), 2, 16, QLatin1Char('0'));
            }
            m_buffer.remove(0, 1);
            m_bufferSpeeds.remove(0, 1);
            continue;
        }
        // With the header incomplete, the partial frame stays buffered until the next read adds to
        // it.
        if (m_buffer.size() < 4)
            return;
        const int n = quint8(m_buffer[1]);
        // A frame is n payload bytes plus 4 (marker, length, address, checksum); e.g. n = 1 needs
        // 5 bytes before it is handled.
        if (m_buffer.size() < n + 4)
            return;
        const QByteArray bytes = m_buffer.left(n + 4);
        m_buffer.remove(0, n + 4);
        // Sampled when the frame's first byte was read: by the time it is handled the program
        // may have closed the port and put its settings back.
        const unsigned program = m_bufferSpeeds.first();
        m_bufferSpeeds.remove(0, n + 4);
        quint8 sum = 0;
        for (int i = 0; i < n + 3; ++i)
            sum = quint8(sum + quint8(bytes[i]));
        // A bad checksum drops the whole frame, and the byte after it is expected to start the
        // next frame.
        if (sum != quint8(bytes[n + 3])) {
            QMutexLocker lock(&m_mutex);
            m_violations
                << QStringLiteral("frame with a bad checksum: %1").arg(QString::fromLatin1(bytes.toHex(' ')));
            continue;
        }
        // The frame is paced before any device sees it; false means the responder is stopping, and
        // the remaining buffer is left as is.
        if (!carry(bytes.size()))
            return;
        const unsigned bus = m_baud;
        // A mismatch counts only when both speeds are known; e.g. a frame sampled at 9600 on a
        // 115200 bus reaches neither the devices nor frames().
        if (bus && program && program != bus) {
            QMutexLocker lock(&m_mutex);
            m_violations
                << QStringLiteral("a frame at %1 Bd on a bus at %2 Bd, not understood").arg(program).arg(bus);
            continue;
        }
        QList<SimBootloader *> devices;
        QList<DiscoveryReply> discoveryReplies;
        {
            // Devices and discovery replies are copied under the lock so that answering runs
            // unlocked while the test thread may add to them.
            QMutexLocker lock(&m_mutex);
            m_frames.append(bytes);
            devices = m_devices;
            discoveryReplies = m_discoveryReplies;
        }
        const quint8 address = quint8(bytes[2]);
        const QByteArray payload = bytes.mid(3, n);
        // Extra discovery replies go out before any device answers, and only for a broadcast whose
        // payload is exactly the discovery byte.
        if (address == Broadcast && payload == QByteArray(1, Discover)) {
            for (const DiscoveryReply &extra : qAsConst(discoveryReplies))
                writeAll(frame(extra.address, extra.payload));
        }
        // Every device gets each frame and answer() filters by address, so a broadcast draws one
        // reply per device in list order.
        for (SimBootloader *device : qAsConst(devices))
            answer(device, address, payload);
    }
}

void SimRs485Line::answer(SimBootloader *device, quint8 address, const QByteArray &payload)
{
    const quint8 own = device->busAddress();
    if (address != own && address != Broadcast)
        return;
    QByteArray reply;
    if (!device->message(payload, reply))
        return;
    // The noise is three loose bytes, then a copy of the real reply frame whose checksum byte is
    // XORed with a nonzero value, so its checksum never matches.
    if (m_noise || device->config().lineNoise) {
        writeAll(QByteArray("\x00\x55\xAA", 3));
        QByteArray bad = frame(own, reply);
        bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x5A);
        writeAll(bad);
    }
    const int replyAddress = m_replyAddress;
    // Padding, a different reply address and holding apply only to replies to a payload starting
    // with 0x03; other replies go out unchanged.
    const bool statusReply = !payload.isEmpty() && payload[0] == char(0x03);
    if (statusReply)
        reply.append(QByteArray(m_replyPadding, '\0'));
    // Padding goes in before framing, so the length byte and checksum cover it and the frame stays
    // well formed while its record has the wrong length.
    const QByteArray bytes = frame(statusReply && replyAddress >= 0 ? quint8(replyAddress) : own, reply);
    // Held replies are already framed with their final address; releaseStatusReplies sends them
    // later in the order they were kept.
    if (statusReply && m_holdReplies) {
        QMutexLocker lock(&m_mutex);
        m_heldReplies.append(bytes);
        return;
    }
    writeAll(bytes);
}

void SimRs485Line::releaseStatusReplies()
{
    QList<QByteArray> held;
    {
        QMutexLocker lock(&m_mutex);
        // The held list is emptied under the lock, so each kept reply is sent once.
        held.swap(m_heldReplies);
    }
    for (const QByteArray &bytes : qAsConst(held))
        writeAll(bytes);
}

bool SimRs485Line::carry(int bytes)
{
    const unsigned baud = m_baud;
    if (baud == 0)
        return true;
    // A frame starts when the line is free or now, whichever is later, at 10 bits a byte; e.g. 8
    // bytes at 9600 Bd take 80 / 9600 s, about 8.33 ms, queued behind earlier frames.
    m_lineFreeNs = qMax(m_lineFreeNs, steadyNs()) + qint64(bytes) * 10 * 1000000000 / baud;
    for (;;) {
        const qint64 left = m_lineFreeNs - steadyNs();
        if (left <= 0)
            return true;
        const timespec wait = {time_t(left / 1000000000), long(left % 1000000000)};
        pollfd stop = {m_wake[0], POLLIN, 0};
        // The wait sleeps on the wake pipe, so a stop request cuts it short; a timeout or
        // interrupted wait loops back and recomputes the time left.
        if (::ppoll(&stop, 1, &wait, nullptr) > 0)
            return false;
    }
}

void SimRs485Line::writeAll(const QByteArray &bytes)
{
    // Pacing comes before the write, so a reply reaches the program only when its last byte would
    // have.
    if (!carry(bytes.size()))
        return;
    // The write function's result is not checked.
    if (m_write) {
        m_write(bytes);
        return;
    }
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // EINTR and EAGAIN retry at once; any other error drops the rest of the frame.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        done += int(n);
    }
}
