/*
 * Turns the bytes of a USB string descriptor into text. Byte 0 gives the length, capped at what
 * actually arrived, and byte 1 the type. The text starts at byte 2: Latin-1 when byte 3 is
 * non-zero, otherwise UTF-16LE, or a lossy per-character fallback when no codec is found.
 */
#include "usbstring.h"

#include <QTextCodec>
#include <QtDebug>

#include <algorithm>

bool decodeStringDescriptor(const QByteArray &received, QString &text)
{
    text.clear();
    if (received.isEmpty())
        return true;
    // Example: 10 bytes received with byte 0 equal to 6 decode only bytes 2 to 5.
    const int n = std::min(received.size(), int(quint8(received.at(0))));
    if (n <= 3)
        return true;
    if (received.at(3) != 0) {
        text = QString::fromLatin1(received.constData() + 2, n - 2);
        return true;
    }
    if (quint8(received.at(1)) != 3) {
        qCritical("getDescriptorString: invalid return type");
        return false;
    }
    if (QTextCodec *codec = QTextCodec::codecForName("UTF-16LE")) {
        text = codec->toUnicode(received.constData() + 2, n - 2);
        return true;
    }
    qCritical("Cannot get codec for UTF-16LE - using lossy conversion");
    for (int i = 2; i + 1 < n; i += 2) {
        const quint8 low = quint8(received.at(i));
        const quint8 high = quint8(received.at(i + 1));
        if (low == 0 && high == 0)
            break;
        text.append(high == 0 ? QChar(QLatin1Char(char(low))) : QChar('?'));
    }
    return true;
}
