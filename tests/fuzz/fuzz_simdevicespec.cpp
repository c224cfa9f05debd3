// kxdfu-sim's device descriptions: any text gives either a refusal with a one-line message or a
// device whose values lie inside what the model and its adapters can hold.

#include "fuzzsupport.h"
#include "simdevicespec.h"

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
    const SimDeviceSpecParse parsed = parseSimDeviceSpec(text);
    if (!parsed.ok) {
        if (parsed.error.isEmpty())
            std::abort();
        return 0;
    }
    const SimDeviceSpec &spec = parsed.spec;
    const SimDeviceConfig &config = spec.config;
    if (spec.address < -1 || spec.address > 254 || spec.name.size() > 24 || spec.product.size() > 126 ||
        spec.serial.size() > 126)
        std::abort();
    if (config.space == 0 || config.space > 16u * 1024 * 1024 || config.version.isEmpty() ||
        config.version.size() > 32)
        std::abort();
    if (config.erasePolls < 0 || config.writePolls < 0 || config.eraseTimeUs < -1 || config.unitTimeUs < -1)
        std::abort();
    if (config.failUnit >= 0 && config.failStatus == 0)
        std::abort();
    if (QStringList(spec.keys).removeDuplicates() != 0)
        std::abort();
    return 0;
}
