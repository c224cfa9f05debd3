#include "uartframing.h"

namespace UARTFraming {

namespace {

uint8_t checksum(const char *bytes, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += uint8_t(bytes[i]);
    return uint8_t(sum);
}

// Size of the frame announced at `at`, or 0 when fewer than four bytes follow from there.
int announcedSize(const QByteArray &buffer, int at)
{
    if (buffer.size() - at < Overhead)
        return 0;
    return uint8_t(buffer.at(at + 1)) + Overhead;
}

} // namespace

QByteArray buildFrame(uint8_t addr, const QByteArray &payload)
{
    if (payload.size() > MaxPayload)
        return {};
    QByteArray frame;
    frame.reserve(payload.size() + Overhead);
    frame.append(Marker);
    frame.append(char(payload.size()));
    frame.append(char(addr));
    frame.append(payload);
    frame.append(char(checksum(frame.constData(), frame.size())));
    return frame;
}

QList<UARTMessage> parseFrames(QByteArray &buffer)
{
    // Walks the buffer once and removes what was consumed at the end: removing each frame from the
    // front as it is taken would move the rest every time, quadratic in a large chunk.
    QList<UARTMessage> messages;
    const int end = buffer.size();
    int pos = 0;
    while (pos < end) {
        int start = pos;
        if (buffer.at(pos) != Marker) {
            int k = buffer.indexOf(Marker, pos + 1);
            if (k < 0)
                k = end;
            const int size = announcedSize(buffer, k);
            if (size == 0 || k + size > end) {
                pos = k;
                continue;
            }
            start = k;
        }
        const int size = announcedSize(buffer, start);
        if (size == 0 || start + size > end)
            break;

        const char *frame = buffer.constData() + start;
        if (checksum(frame, size - 1) == uint8_t(frame[size - 1]))
            messages.append({uint8_t(frame[2]), QByteArray(frame + 3, size - Overhead)});
        pos = start + size;
    }
    buffer.remove(0, pos);
    return messages;
}

} // namespace UARTFraming
