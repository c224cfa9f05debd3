#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// Magic word of a firmware package (the bytes F0 10 42 42 on disk).
constexpr quint32 DFU_PACKAGE_MAGIC = 0x424210F0;
// A package holds its 12-byte header and at least 4 further bytes.
constexpr qint64 DFU_PACKAGE_MIN_SIZE = 16;
// The longest description a package may carry.
constexpr quint32 DFU_PACKAGE_MAX_INFO = 64 * 1024;

// The first 12 bytes of a package, little-endian on disk.
struct DfuPackageHeader {
    quint32 magic = 0;
    quint32 board = 0;
    // Length of the Base64 description that follows the header; 0 = none.
    quint32 infoLength = 0;
};

// What readDfuPackage found in a package.
struct DfuPackage {
    enum Result {
        Ok,
        // Fewer than DFU_PACKAGE_MIN_SIZE bytes; nothing was read.
        TooShort,
        // The header could not be read or carries another magic word.
        NotPackage,
        // The description length is above DFU_PACKAGE_MAX_INFO.
        InfoTooLong,
        // The description (with its padding) runs past the end: a truncated download.
        Truncated,
        // Nothing follows the description: no firmware to write.
        EmptyBody,
    };

    Result result = TooShort;
    DfuPackageHeader header;
    // The decoded description as Latin-1 up to its first NUL; empty when there is none.
    QString description;
    // Where the firmware image starts and how long it is (to the end of the source).
    qint64 bodyOffset = 0;
    qint64 bodyLength = 0;
};

// Reads the header, the description and its padding from the current position of an open,
// random-access source, leaving the source at the first byte of the body when the result is
// Ok. The board word is only reported: matching it against a device is the caller's
// business. Pure apart from the reads: any byte sequence gives a result, never a crash or an
// allocation beyond DFU_PACKAGE_MAX_INFO.
DfuPackage readDfuPackage(QIODevice &source);

// How many bytes a body of `length` exceeds a device's `space` by; 0 when it fits. 64-bit
// throughout: a body of 4 GiB or more never fits.
qint64 dfuBodyExcess(qint64 length, quint32 space);
