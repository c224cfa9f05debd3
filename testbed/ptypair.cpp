/*
 * Opens a raw pty pair held for the object's life and forwards master I/O to PtyMaster; if openpty
 * fails both stay -1, so isValid() is false.
 */
#include "ptypair.h"
#include "ptymaster.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[128] = {};
    termios ios = {};
    cfmakeraw(&ios);
    if (openpty(&m_master, &m_slave, name, &ios, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    // Non-blocking, so readAvailable returns once nothing waits.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyPair::write(const QByteArray &bytes)
{
    return PtyMaster::write(m_master, bytes);
}

QByteArray PtyPair::readAvailable()
{
    return PtyMaster::readAvailable(m_master);
}

void PtyPair::closeMaster()
{
    if (m_master < 0)
        return;
    ::close(m_master);
    // Reset so the destructor's closeMaster does not close it again.
    m_master = -1;
}
