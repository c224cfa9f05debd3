#pragma once

#include "appcastitem.h"

#include <QByteArray>
#include <QString>

// Reads an appcast feed: an RSS 2.0 document whose channel lists one item per release,
//
//   <rss version="2.0" xmlns:sparkle="...">
//     <channel>
//       <item>
//         <title>KXHidDFU 0.4.0</title>
//         <sparkle:releaseNotesLink>https://host/notes-0.4.0.html</sparkle:releaseNotesLink>
//         <enclosure url="https://host/kxhiddfu-0.4.0.exe" sparkle:version="0.4.0"
//                    sparkle:shortVersionString="0.4" length="123456" type="application/octet-stream"/>
//       </item>
//     </channel>
//   </rss>
//
// The version may also be an item's child element (<sparkle:version>0.4.0</sparkle:version>).
// Extension elements and attributes are recognised by their local name in any namespace, so the
// prefix and the namespace URI are the feed's own business.
//
// The feed is untrusted: the whole document must be well-formed XML without a document type
// declaration (no entities to expand), the root must be <rss> holding a <channel>. Items without a
// version number or without an enclosure URL that weburl.h allows are skipped, a release-notes link
// it does not allow is dropped; the newest of the rest wins.

struct AppcastParseResult {
    bool ok = false;
    QString error;      // translated reason when not ok
    AppcastItem newest; // the item with the highest version when ok
};

// Pure: no I/O, no state; any byte sequence gives a result.
AppcastParseResult parseAppcast(const QByteArray &feed);
