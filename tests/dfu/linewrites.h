#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What the program writes to one serial line, stamped by the writing thread itself.
//
// The simulated RS485 device can only stamp a frame when its responder thread gets round to
// reading it, and on a loaded machine that can be a hundred milliseconds late; a pause
// measured from such a stamp looks shorter than it was. A stamp taken by the worker's own
// thread as its write() returns can only make a pause look longer (the worker is the one
// late), so a pause that went missing still shows, to the millisecond.
//
// The test executable overrides libc's write() (see linewrites.cpp) and records the writes to
// the descriptors it was told to watch.
namespace LineWrites {
struct Frame {
    qint64 us; // monotonic clock, when the write carrying its first byte returned
    QByteArray payload;
};

// Starts recording writes to every descriptor this process has open on `path` (call it after
// the program's port is open); drops what was recorded before.
void watch(const QString &path);
// The line frames written since watch(), in order.
QList<Frame> frames();
} // namespace LineWrites
