#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;

// What precedes the body in a package of the documented layout: magic, board, info length,
// the Base64 description and zero padding to a multiple of 4. `info` is the description's
// bytes (Latin-1); the body follows unchanged.
QByteArray dfuPackageHead(quint32 board, const QByteArray &info);

// SHA-256 of what `source` holds from its current position to its end; the position moves to
// the end. Empty when a read fails.
QByteArray sha256ToEnd(QIODevice &source);
