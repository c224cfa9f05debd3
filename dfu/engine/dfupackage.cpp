#include "dfupackage.h"

#include <QIODevice>
#include <QtEndian>

DfuPackage readDfuPackage(QIODevice &source)
{
    DfuPackage package;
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
    if (length > 0) {
        // A length past the end is not an error: read what is there, so that a hostile
        // length never makes us allocate more than the source holds.
        const qint64 available = qMax<qint64>(0, source.size() - source.pos());
        const QByteArray encoded = source.read(qMin<qint64>(length, available));
        const QByteArray decoded = QByteArray::fromBase64(encoded);
        const int nul = decoded.indexOf('\0');
        package.description = QString::fromLatin1(nul < 0 ? decoded : decoded.left(nul));
        const qint64 padding = (4 - length % 4) % 4;
        if (padding > 0)
            source.read(qMin<qint64>(padding, qMax<qint64>(0, source.size() - source.pos())));
    }

    package.result = DfuPackage::Ok;
    package.bodyOffset = source.pos();
    package.bodyLength = qMax<qint64>(0, source.size() - source.pos());
    return package;
}
