/*
 * Reads a firmware package's header and Base64 description from a seekable source and locates the
 * body. Each check returns early with its own result, so later fields keep their defaults.
 * dfuBodyExcess() compares a body length with a device's space.
 */
#include "dfupackage.h"

#include <QIODevice>
#include <QtEndian>

DfuPackage readDfuPackage(QIODevice &source)
{
    DfuPackage package;
    // Measured from the current position, so a source that was already partly read still needs 16
    // bytes left.
    if (source.size() - source.pos() < DFU_PACKAGE_MIN_SIZE) {
        package.result = DfuPackage::TooShort;
        return package;
    }
    uchar raw[12];
    if (source.read(reinterpret_cast<char *>(raw), sizeof raw) != sizeof raw) {
        package.result = DfuPackage::NotPackage;
        return package;
    }
    package.header.magic = qFromLittleEndian<quint32>(raw);
    package.header.board = qFromLittleEndian<quint32>(raw + 4);
    package.header.infoLength = qFromLittleEndian<quint32>(raw + 8);
    if (package.header.magic != DFU_PACKAGE_MAGIC) {
        package.result = DfuPackage::NotPackage;
        return package;
    }

    const quint32 length = package.header.infoLength;
    if (length > DFU_PACKAGE_MAX_INFO) {
        package.result = DfuPackage::InfoTooLong;
        return package;
    }
    // The description is padded to a multiple of 4 bytes: a length of 5 needs 3 padding bytes,
    // while a length of 8 needs none.
    const qint64 padding = (4 - length % 4) % 4;
    const qint64 available = source.size() - source.pos();
    // Checked before the description is read, so the description and its padding lie wholly inside
    // the source.
    if (qint64(length) + padding > available) {
        package.result = DfuPackage::Truncated;
        return package;
    }
    if (length > 0) {
        const QByteArray decoded = QByteArray::fromBase64(source.read(length));
        const int nul = decoded.indexOf('\0');
        package.description = QString::fromLatin1(nul < 0 ? decoded : decoded.left(nul));
        if (padding > 0)
            source.read(padding);
    }

    package.bodyOffset = source.pos();
    package.bodyLength = qMax<qint64>(0, source.size() - source.pos());
    package.result = package.bodyLength > 0 ? DfuPackage::Ok : DfuPackage::EmptyBody;
    return package;
}

qint64 dfuBodyExcess(qint64 length, quint32 space)
{
    // A 70 000-byte body against 65 536 bytes of space gives 4464; any body that fits gives 0.
    return qMax<qint64>(0, length - qint64(space));
}
