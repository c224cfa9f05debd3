/*
 * Decides which outside URLs the update layer may fetch or open: allowedWebUrl trims and strictly
 * parses text, then keeps the URL only when isAllowedWebUrl accepts it.
 */
#include "weburl.h"

#include <QHostAddress>

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool isAllowedWebUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    // Inside the authority an '@' can only end user info; user info's own '@' is percent-encoded.
    if (url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

QUrl allowedWebUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return isAllowedWebUrl(url) ? url : QUrl();
}
