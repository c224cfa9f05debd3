/*
 * Simulates an RS485 bus for the page's tests over a pseudo-terminal. The program talks on the
 * slave end, and a background thread reads the master end. consume() cuts the byte stream into
 * frames, records each one, and passes its payload to the registered devices or answers discovery.
 * writeAll() sends the framed replies back. One mutex guards the device list, the reply list and
 * the frame record, because the test thread reads and fills them while the bus thread answers.
 */
#include "ptybus.h"

#include "simbootloader.h"
#include "simrs485line.h"

#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Every frame starts with this byte. Any other byte met where a frame should begin is dropped,
// which lets the reader find the next frame.
constexpr char Marker = 0x7E;
// Frames sent to this address go to every device.
constexpr quint8 Broadcast = 255;
// A broadcast frame whose whole payload is this one byte also triggers the discovery replies added
// with addDiscoveryReply.
constexpr char Discover = 0x06;
} // namespace

// On any failure the constructor returns before setting m_master, so isValid() stays false and no
// thread is started.
PtyBus::PtyBus()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ::pipe(m_wake) != 0) {
        if (master >= 0)
            ::close(master);
        return;
    }
    // The test gives this path to the program as its port.
    m_slavePath = QString::fromLocal8Bit(ptsname(master));
    // Our own handle on the program's end keeps the master from hanging up while the program
    // has the port closed, and lets the test read the line settings the program made.
    m_slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    // cfmakeraw turns off echo, line editing and character translation, so frame bytes pass
    // through unchanged.
    if (m_slave >= 0) {
        termios tio;
        if (tcgetattr(m_slave, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_slave, TCSANOW, &tio);
        }
    }
    // m_master is set and the thread started only after every other step, so run() never sees a
    // half-built bus.
    m_master = master;
    m_thread = std::thread([this] { run(); });
}

// A byte on the wake pipe makes run() return. The join comes before any descriptor is closed, so
// the thread never polls a closed handle.
PtyBus::~PtyBus()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        (void)!::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_wake[0], m_wake[1], m_slave, m_master}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// The device learns its own address, and replies are later framed with that same address.
void PtyBus::addDevice(quint8 address, SimBootloader *device)
{
    device->setBusAddress(address);
    QMutexLocker lock(&m_mutex);
    m_devices.append({address, device});
}

void PtyBus::addDiscoveryReply(quint8 address, const QByteArray &payload)
{
    QMutexLocker lock(&m_mutex);
    m_discoveryReplies.append({address, payload});
}

// Returns a copy taken under the lock, so the test can read it while the bus thread appends.
QList<QByteArray> PtyBus::frames() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames;
}

// Reads the settings through this bus's own slave handle, which shares the line with the program's
// handle. Returns 0 when there is no handle or the read fails.
unsigned PtyBus::inputSpeed() const
{
    termios tio;
    if (m_slave < 0 || tcgetattr(m_slave, &tio) != 0)
        return 0;
    return unsigned(cfgetispeed(&tio));
}

unsigned PtyBus::outputSpeed() const
{
    termios tio;
    if (m_slave < 0 || tcgetattr(m_slave, &tio) != 0)
        return 0;
    return unsigned(cfgetospeed(&tio));
}

// Waits with no timeout on the master and on the wake pipe. An interrupted poll is retried; any
// other poll error ends the thread.
void PtyBus::run()
{
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A stop request wins, even over data still waiting on the master.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            char chunk[4096];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, int(n));
                consume();
                continue;
            }
        }
        // A hangup with no data would make poll return at once, over and over. So the thread waits
        // only for the stop byte and then ends.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            pollfd stop = {m_wake[0], POLLIN, 0};
            ::poll(&stop, 1, -1);
            return;
        }
    }
}

// A frame is: marker, payload length n, address, n payload bytes, one more byte, so n + 4 bytes in
// all. For example, n = 1 gives a 5-byte frame with its payload at index 3. An incomplete frame
// stays in m_buffer until more bytes arrive.
void PtyBus::consume()
{
    while (!m_buffer.isEmpty()) {
        if (m_buffer[0] != Marker) {
            m_buffer.remove(0, 1);
            continue;
        }
        if (m_buffer.size() < 4)
            return;
        const int n = quint8(m_buffer[1]);
        if (m_buffer.size() < n + 4)
            return;
        const QByteArray bytes = m_buffer.left(n + 4);
        m_buffer.remove(0, n + 4);

        // The lock is held while devices answer, so addDevice() and frames() never race with a
        // reply.
        QMutexLocker lock(&m_mutex);
        m_frames.append(bytes);
        const quint8 address = quint8(bytes[2]);
        const QByteArray payload = bytes.mid(3, n);
        if (address == Broadcast && payload == QByteArray(1, Discover)) {
            for (const Reply &reply : qAsConst(m_discoveryReplies))
                writeAll(SimRs485Line::frame(reply.address, reply.payload));
        }
        for (const Device &device : qAsConst(m_devices)) {
            if (address != Broadcast && address != device.address)
                continue;
            QByteArray reply;
            // Only a device whose message() returns true gets a reply frame.
            if (device.device->message(payload, reply))
                writeAll(SimRs485Line::frame(device.address, reply));
        }
    }
}

// Loops until every byte is written, retrying on EINTR and EAGAIN. Any other write error drops the
// rest of the reply.
void PtyBus::writeAll(const QByteArray &bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        done += int(n);
    }
}
