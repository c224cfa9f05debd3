#pragma once

#include <QString>
#include <QUrl>

// Which addresses from outside (the configured feed, the feed's download and release-notes links,
// redirects on the way) the update layer fetches or hands to the browser: absolute https URLs
// with a host and without user info ("https://trusted@elsewhere/" shows one host and goes to
// another). Plain http only reaches the loopback host, where nothing travels over a network.
bool isAllowedWebUrl(const QUrl &url);

// `text` as such an address, or an empty URL when it is not one.
QUrl allowedWebUrl(const QString &text);
