#pragma once

#include <QByteArray>

// The test's end of a pseudo-terminal, as PtyPair and EmulatedSerialAdapter hold it: a raw,
// non-blocking master descriptor (-1 when there is none).
namespace PtyMaster {

// Sends bytes to the program's end; true when all were accepted in one write.
bool write(int master, const QByteArray &bytes);
// Whatever the program has written so far; empty when nothing is waiting.
QByteArray readAvailable(int master);

} // namespace PtyMaster
