// The update feed: any document is refused with a reason or gives a release whose version is a
// version number and whose links are addresses the update layer may use.

#include "appcastparser.h"
#include "versionnumber.h"
#include "weburl.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray feed = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const AppcastParseResult result = parseAppcast(feed);
    if (!result.ok) {
        if (result.error.isEmpty())
            std::abort();
        return 0;
    }
    const AppcastItem &item = result.newest;
    if (!isVersionNumber(item.version) || !isAllowedWebUrl(item.downloadUrl) ||
        (!item.releaseNotesUrl.isEmpty() && !isAllowedWebUrl(item.releaseNotesUrl)))
        std::abort();
    compareVersions(item.version, item.displayVersion);
    return 0;
}
