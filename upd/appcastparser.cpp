/*
 * Parses an appcast feed in two passes over the same bytes. wellFormednessError reads the whole
 * document first and rejects any XML error or DTD. Only then does parseAppcast walk rss, channel
 * and item with readNextStartElement, skipping every other element together with its subtree.
 * readItem collects one item's fields and accepts the item only with an allowed download URL and a
 * valid version; parseAppcast keeps the item whose version compares highest. Each failure carries
 * a reason translated in the "AppcastParser" context.
 */
#include "appcastparser.h"

#include "versionnumber.h"
#include "weburl.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace {

// Texts from the feed end up in dialogs; these bounds keep a hostile feed from filling the screen.
constexpr int MaxTitleLength = 200;
// A version longer than this invalidates its item, while a display version is simply cut to this
// length.
constexpr int MaxVersionLength = 64;

AppcastParseResult failure(const QString &reason)
{
    AppcastParseResult result;
    result.error = reason;
    return result;
}

bool isPlain(const QXmlStreamReader &xml, const char *name)
{
    return xml.namespaceUri().isEmpty() && xml.name() == QLatin1String(name);
}

// Extension elements and attributes (the version, the release notes) live in a namespace of the
// feed's choosing; only their local name is significant.
bool isExtension(const QXmlStreamReader &xml, const char *name)
{
    return !xml.namespaceUri().isEmpty() && xml.name() == QLatin1String(name);
}

QString elementText(QXmlStreamReader &xml)
{
    // SkipChildElements keeps only the element's own text, and simplified() collapses whitespace,
    // so "  0.4.0\n" becomes "0.4.0".
    return xml.readElementText(QXmlStreamReader::SkipChildElements).simplified();
}

// Reads one <item>; returns false when it lacks what a release needs.
bool readItem(QXmlStreamReader &xml, AppcastItem &item)
{
    QString version;
    QString displayVersion;
    QString notes;
    QUrl download;
    // Each pass lands on a direct child of the item, and every branch consumes that child
    // completely, by reading or skipping it, so the loop ends at the item's end tag.
    while (xml.readNextStartElement()) {
        if (isPlain(xml, "title")) {
            item.title = elementText(xml).left(MaxTitleLength);
        } else if (isExtension(xml, "releaseNotesLink")) {
            notes = elementText(xml);
        } else if (isExtension(xml, "version")) {
            // The first version element wins; later version elements are skipped.
            if (version.isEmpty())
                version = elementText(xml);
            else
                xml.skipCurrentElement();
        } else if (isExtension(xml, "shortVersionString")) {
            displayVersion = elementText(xml);
        } else if (isPlain(xml, "enclosure") && download.isEmpty()) {
            const QXmlStreamAttributes attributes = xml.attributes();
            download = allowedWebUrl(attributes.value(QLatin1String("url")).toString());
            for (const QXmlStreamAttribute &a : attributes) {
                if (a.namespaceUri().isEmpty())
                    continue;
                // An enclosure's version attribute overrides a version element read before it,
                // while a version element after the enclosure is skipped by the branch above.
                if (a.name() == QLatin1String("version"))
                    version = a.value().toString().trimmed();
                else if (a.name() == QLatin1String("shortVersionString"))
                    displayVersion = a.value().toString().simplified();
            }
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (download.isEmpty() || version.size() > MaxVersionLength || !isVersionNumber(version))
        return false;
    item.version = version;
    // Example: with no shortVersionString, "0.4.0" is shown as "0.4.0".
    item.displayVersion = displayVersion.isEmpty() ? version : displayVersion.left(MaxVersionLength);
    item.releaseNotesUrl = allowedWebUrl(notes);
    item.downloadUrl = download;
    return true;
}

QString xmlError(const QXmlStreamReader &xml)
{
    return QCoreApplication::translate("AppcastParser", "line %1, column %2: %3")
        .arg(xml.lineNumber())
        .arg(xml.columnNumber())
        .arg(xml.errorString());
}

// First pass: the whole document must be well-formed and carry no DTD, before any of it is used.
QString wellFormednessError(const QByteArray &feed)
{
    QXmlStreamReader xml(feed);
    while (!xml.atEnd()) {
        // Reading stops at the first DTD token, before any entity declaration is used. Reading to
        // the end also surfaces syntax errors anywhere in the document, even after the last item.
        if (xml.readNext() == QXmlStreamReader::DTD)
            return QCoreApplication::translate("AppcastParser",
                                               "the feed contains a document type declaration");
    }
    return xml.hasError() ? xmlError(xml) : QString();
}

} // namespace

AppcastParseResult parseAppcast(const QByteArray &feed)
{
    const QString malformed = wellFormednessError(feed);
    if (!malformed.isEmpty())
        return failure(malformed);

    QXmlStreamReader xml(feed);
    if (!xml.readNextStartElement() || !isPlain(xml, "rss"))
        return failure(QCoreApplication::translate("AppcastParser", "the document is not an RSS feed"));

    AppcastParseResult result;
    bool channel = false;
    while (xml.readNextStartElement()) {
        if (!isPlain(xml, "channel")) {
            xml.skipCurrentElement();
            continue;
        }
        channel = true;
        while (xml.readNextStartElement()) {
            if (!isPlain(xml, "item")) {
                xml.skipCurrentElement();
                continue;
            }
            AppcastItem item;
            // An invalid item is dropped. readItem has already consumed its elements, so the walk
            // continues with the item's next sibling.
            if (!readItem(xml, item))
                continue;
            // The first valid item is taken outright. Later items replace it only with a strictly
            // higher version, so among equal versions the earliest one stays.
            if (!result.ok || compareVersions(item.version, result.newest.version) > 0) {
                result.newest = item;
                result.ok = true;
            }
        }
    }
    if (xml.hasError())
        return failure(xmlError(xml));
    if (!channel)
        return failure(QCoreApplication::translate("AppcastParser", "the feed has no channel"));
    if (!result.ok)
        return failure(QCoreApplication::translate(
            "AppcastParser", "the feed lists no release with a version number and a download link"));
    return result;
}
