/*
 * Builds firmware package bytes and writes them to a temporary file, which is then reopened for
 * reading at the body's start.
 */
#include "simpackage.h"

#include <QtEndian>

QByteArray SimPackage::build(quint32 board, const QByteArray &description, const QByteArray &body,
                             char padByte)
{
    const QByteArray info = description.toBase64();
    // The 12-byte header holds three little-endian words: magic, board, and the Base64 info's
    // length before padding.
    QByteArray bytes(12, 0);
    auto *p = reinterpret_cast<uchar *>(bytes.data());
    qToLittleEndian<quint32>(0x424210F0, p);
    qToLittleEndian<quint32>(board, p + 4);
    qToLittleEndian<quint32>(quint32(info.size()), p + 8);
    bytes += info;
    // Pads the info to a multiple of 4: a 10-byte info gets (4 - 2) % 4 = 2 pad bytes, a 12-byte
    // one gets none.
    bytes += QByteArray((4 - info.size() % 4) % 4, padByte);
    bytes += body;
    return bytes;
}

QByteArray SimPackage::body(int size, quint32 seed)
{
    QByteArray bytes(size, 0);
    // The same size and seed always give the same bytes: each byte is bits 16 to 23 of a running
    // linear congruential value, XORed with the low byte of its index.
    quint32 x = seed * 2654435761u + 12345u;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char((x >> 16) ^ quint32(i));
    }
    return bytes;
}

SimPackage::SimPackage(quint32 board, const QByteArray &description, const QByteArray &body) : m_body(body)
{
    if (!m_dir.isValid())
        return;
    m_file.reset(new QFile(m_dir.filePath(QStringLiteral("firmware.dfu"))));
    const QByteArray bytes = build(board, description, body);
    if (!m_file->open(QIODevice::WriteOnly) || m_file->write(bytes) != bytes.size()) {
        m_file.reset();
        return;
    }
    m_file->close();
    // The body starts at total size minus body size; any failure to write, reopen or seek leaves
    // file() null.
    if (!m_file->open(QIODevice::ReadOnly) || !m_file->seek(bytes.size() - body.size()))
        m_file.reset();
}
