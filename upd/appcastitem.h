#pragma once

#include <QString>
#include <QUrl>

// One release as the appcast feed announces it. Every field comes from outside: the URLs are
// what weburl.h allows (anything else is dropped while parsing), the texts are plain text.
struct AppcastItem {
    QString title;          // the item's title, may be empty
    QString version;        // a version number (see versionnumber.h), compared with ours
    QString displayVersion; // the version as shown to people; the version when the feed has none
    QUrl releaseNotesUrl;   // may be empty
    QUrl downloadUrl;       // the enclosure's URL, never empty in a parsed item
};
