/*
 * Builds the bytes that precede a firmware body in a package, and hashes the rest of a stream;
 * pack and inspect both use them.
 */
#include "packagefile.h"

#include "dfupackage.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QtEndian>

namespace {

void appendWord(QByteArray &bytes, quint32 word)
{
    uchar raw[4];
    qToLittleEndian(word, raw);
    bytes.append(reinterpret_cast<const char *>(raw), sizeof raw);
}

} // namespace

QByteArray dfuPackageHead(quint32 board, const QByteArray &info)
{
    const QByteArray encoded = info.toBase64();
    QByteArray package;
    // Three little-endian words; the length word counts Base64 characters, not description bytes.
    appendWord(package, DFU_PACKAGE_MAGIC);
    appendWord(package, board);
    appendWord(package, quint32(encoded.size()));
    package.append(encoded);
    package.append((4 - encoded.size() % 4) % 4, '\0');
    return package;
}

QByteArray sha256ToEnd(QIODevice &source)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[64 * 1024];
    for (;;) {
        const qint64 count = source.read(buffer, sizeof buffer);
        if (count < 0)
            return QByteArray();
        if (count == 0)
            break;
        // count is at most 64 KiB, so the int cast cannot truncate.
        hash.addData(buffer, int(count));
    }
    return hash.result();
}
