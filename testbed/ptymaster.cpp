/*
 * Raw pty master I/O; a negative descriptor makes write fail and readAvailable return empty.
 */
#include "ptymaster.h"

#include <unistd.h>

bool PtyMaster::write(int master, const QByteArray &bytes)
{
    if (master < 0)
        return false;
    return ::write(master, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

QByteArray PtyMaster::readAvailable(int master)
{
    QByteArray result;
    char chunk[4096];
    ssize_t n = 0;
    // Reads until read yields 0 or -1, such as EAGAIN once the non-blocking master is drained.
    while (master >= 0 && (n = ::read(master, chunk, sizeof chunk)) > 0)
        result.append(chunk, int(n));
    return result;
}
