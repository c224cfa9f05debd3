// kxdfu-sim's device descriptions: any text gives either a refusal with a one-line message or a
// device whose values lie inside what the model and its adapters can hold.

#include "fuzzsupport.h"
#include "simdevicedescription.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const SimDeviceDescriptionParse parsed = parseSimDeviceDescription(text);
    if (!parsed.ok) {
        if (parsed.error.isEmpty())
            std::abort();
        return 0;
    }
    const SimDeviceDescription &description = parsed.description;
    const SimDeviceConfig &config = description.config;
    if (description.address < -1 || description.address > 254 || description.name.size() > 24 || description.product.size() > 126 ||
        description.serial.size() > 126)
        std::abort();
    if (config.space == 0 || config.space > 16u * 1024 * 1024 || config.version.isEmpty() ||
        config.version.size() > 32)
        std::abort();
    if (config.erasePolls < 0 || config.writePolls < 0 || config.eraseTimeUs < -1 || config.unitTimeUs < -1)
        std::abort();
    if (config.failUnit >= 0 && config.failStatus == 0)
        std::abort();
    if (QStringList(description.keys).removeDuplicates() != 0)
        std::abort();
    return 0;
}
