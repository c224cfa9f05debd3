#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFile;
class QIODevice;

// What precedes the body in a package of the documented layout: magic, board, info length,
// the Base64 description and zero padding to a multiple of 4. `info` is the description's
// bytes (Latin-1); the body follows unchanged.
QByteArray dfuPackageHead(quint32 board, const QByteArray &info);

// Opens `file` read-only when its name is a readable regular file. Anything else (missing, a
// directory, a FIFO, a device node, no permission) is refused with a message in `error`
// instead of being opened: a FIFO would block the run on its open or read.
bool openRegularFile(QFile &file, QString &error);

// SHA-256 of what `source` holds from its current position to its end; the position moves to
// the end. Empty when a read fails.
QByteArray sha256ToEnd(QIODevice &source);
