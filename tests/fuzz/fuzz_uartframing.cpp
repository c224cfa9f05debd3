// The RS485 frame parser: any bytes, fed in one piece or in pieces of any sizes, give the same
// messages and leave the same bytes; what stays is at most one incomplete frame at a marker.
// The first input byte seeds the piece sizes; the rest is the stream.

#include "uartframing.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint32_t seed = data[0] | 1u;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QByteArray whole = stream;
    const QList<UARTMessage> expected = UARTFraming::parseFrames(whole);
    if (!whole.isEmpty() && (whole.at(0) != UARTFraming::Marker ||
                             (whole.size() >= UARTFraming::Overhead &&
                              whole.size() >= uint8_t(whole.at(1)) + UARTFraming::Overhead)))
        std::abort();

    QByteArray buffer;
    QList<UARTMessage> pieces;
    for (int at = 0; at < stream.size();) {
        seed = seed * 1103515245u + 12345u;
        const int length = 1 + int((seed >> 16) % 300);
        buffer += stream.mid(at, length);
        at += length;
        pieces += UARTFraming::parseFrames(buffer);
    }
    if (pieces != expected || buffer != whole)
        std::abort();

    for (const UARTMessage &m : expected) {
        if (UARTFraming::buildFrame(m.addr, m.data).size() != m.data.size() + UARTFraming::Overhead)
            std::abort();
    }
    return 0;
}
