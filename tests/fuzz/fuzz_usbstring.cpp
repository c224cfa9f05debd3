// USB string descriptors: any reply decodes or is refused; the text never holds more characters
// than the reply had bytes.

#include "fuzzsupport.h"
#include "usbstring.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray received = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QString text = QStringLiteral("stale");
    const bool ok = decodeStringDescriptor(received, text);
    if ((!ok && !text.isEmpty()) || text.size() > int(size))
        std::abort();
    return 0;
}
