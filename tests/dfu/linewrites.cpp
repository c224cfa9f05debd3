/*
 * Replaces libc's write() for the whole test executable. Each successful write to a watched
 * descriptor is stamped on the monotonic clock in microseconds and kept in a shared log under a
 * mutex. watch() chooses the descriptors by matching the symlinks in /proc/self/fd against one
 * path and empties the log. frames() copies the log and reassembles line frames from the byte
 * stream, whatever way the writes split or joined them.
 */
#include "linewrites.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {
// watch() fills at most this many slots and ignores any further descriptors open on the path.
constexpr int MaxWatched = 4;
constexpr char Marker = 0x7E;

// -1 marks an empty slot. The slots are atomics so that write() can check them from any thread
// without taking the mutex.
std::atomic<int> watched[MaxWatched] = {{-1}, {-1}, {-1}, {-1}};
std::mutex mutex;
struct Write {
    qint64 us;
    QByteArray bytes;
};
std::vector<Write> writes;

using WriteFn = ssize_t (*)(int, const void *, size_t);

WriteFn realWrite()
{
    // RTLD_NEXT finds the next write() after this one, which is libc's. The static resolves it
    // once, on the first call.
    static const WriteFn fn = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    return fn;
}

bool isWatched(int fd)
{
    for (const std::atomic<int> &w : watched) {
        if (w.load(std::memory_order_relaxed) == fd)
            return true;
    }
    return false;
}

qint64 nowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
} // namespace

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    // The real write runs first, so the stamp is taken after it returned. Only the n bytes it
    // accepted are recorded, and only when n is positive.
    const ssize_t n = realWrite()(fd, data, size);
    if (n > 0 && fd >= 0 && isWatched(fd)) {
        const qint64 us = nowUs();
        std::lock_guard<std::mutex> lock(mutex);
        writes.push_back({us, QByteArray(static_cast<const char *>(data), int(n))});
    }
    return n;
}

void LineWrites::watch(const QString &path)
{
    // The canonical path is compared with each /proc/self/fd symlink target, so a path reached
    // through another link still matches.
    const QString target = QFileInfo(path).canonicalFilePath();
    int slot = 0;
    const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &fd : fds) {
        if (slot < MaxWatched && fd.symLinkTarget() == target)
            watched[slot++] = fd.fileName().toInt();
    }
    // Slots left over are cleared, so descriptors from an earlier watch() stop being recorded.
    while (slot < MaxWatched)
        watched[slot++] = -1;
    std::lock_guard<std::mutex> lock(mutex);
    writes.clear();
}

QList<LineWrites::Frame> LineWrites::frames()
{
    // Parsing works on a copy, so the writing threads wait only as long as the copy takes.
    std::vector<Write> copy;
    {
        std::lock_guard<std::mutex> lock(mutex);
        copy = writes;
    }
    // A frame: marker, payload length, address, payload, checksum. Writes may split or join
    // frames; a frame takes the stamp of the write that carried its first byte.
    QList<Frame> frames;
    QByteArray pending;
    qint64 pendingUs = 0;
    for (const Write &w : copy) {
        if (pending.isEmpty())
            pendingUs = w.us;
        pending += w.bytes;
        // A frame needs payload length plus 4 bytes. For example, a 1-byte payload needs 5 bytes
        // pending, and its payload is the single byte at offset 3.
        while (pending.size() >= 4 && pending[0] == Marker && pending.size() >= quint8(pending[1]) + 4) {
            const int n = quint8(pending[1]);
            frames.append({pendingUs, pending.mid(3, n)});
            pending.remove(0, n + 4);
            // Whatever is left over began in the current write, so the next frame takes that
            // write's stamp.
            pendingUs = w.us;
        }
    }
    return frames;
}
