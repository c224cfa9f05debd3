#pragma once

#include <QByteArray>
#include <QFile>
#include <QScopedPointer>
#include <QTemporaryDir>

// Firmware packages for the tests: the bytes of a package, and a package file on disk
// opened and positioned at its body, as the page hands it to the runner.
class SimPackage {
public:
    // Header (magic, board, info length), the Base64 of `description`, its padding (filled
    // with `padByte`, so that a reader that does not skip it is caught), then the body.
    static QByteArray build(quint32 board, const QByteArray &description, const QByteArray &body,
                            char padByte = char(0xEE));
    // `size` bytes that change from byte to byte and hold every value, 0x00 and 0xFF included.
    static QByteArray body(int size, quint32 seed = 1);

    SimPackage(quint32 board, const QByteArray &description, const QByteArray &body);

    // The open package file, positioned at the first byte of the body; null when the file
    // could not be written.
    QFile *file() { return m_file.data(); }
    const QByteArray &bodyBytes() const { return m_body; }

private:
    QTemporaryDir m_dir;
    QScopedPointer<QFile> m_file;
    QByteArray m_body;
};
