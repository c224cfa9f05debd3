/*
 * Chooses and reads the device database. The downloaded copy in the application data folder is
 * used when it exists and is not overridden; otherwise the embedded resource is read. A downloaded
 * copy that does not open or does not parse is deleted, and the embedded one is read instead, with
 * downloadedDiscarded set so the caller can tell.
 */
#include "devicedatabaseloader.h"

#include "devicedatabase.h"

#include <QFile>
#include <QStandardPaths>

DeviceDatabaseLoader::DeviceDatabaseLoader()
    : DeviceDatabaseLoader(defaultDownloadedPath(), defaultEmbeddedPath())
{
}

DeviceDatabaseLoader::DeviceDatabaseLoader(const QString &downloadedPath, const QString &embeddedPath)
    : m_downloadedPath(downloadedPath), m_embeddedPath(embeddedPath)
{
}

QString DeviceDatabaseLoader::defaultDownloadedPath()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    // The first standard location is the one searched first; the writable location is used only
    // when that list is empty.
    const QString dir = locations.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                            : locations.first();
    return dir + QLatin1String("/variables.json");
}

QString DeviceDatabaseLoader::defaultEmbeddedPath()
{
    return QStringLiteral(":/dfu/data/variables.json");
}

DeviceDatabaseLoader::Result DeviceDatabaseLoader::load(bool forceInternal) const
{
    // forceInternal skips the downloaded copy, and the retry below relies on it.
    const bool downloaded = !forceInternal && !m_downloadedPath.isEmpty() && QFile::exists(m_downloadedPath);
    QFile file(downloaded ? m_downloadedPath : m_embeddedPath);

    const auto discardDownloaded = [&] {
        file.close();
        QFile::remove(m_downloadedPath);
        // The retry passes true, so it reads only the embedded file and cannot recurse again.
        Result retry = load(true);
        retry.downloadedDiscarded = true;
        return retry;
    };

    if (!file.open(QIODevice::ReadOnly)) {
        if (downloaded)
            return discardDownloaded();
        // An embedded file that does not open yields a default-constructed Result.
        return {};
    }

    const DeviceDatabaseParse parsed = parseDeviceDatabase(file.readAll());
    if (!parsed.ok) {
        if (downloaded)
            return discardDownloaded();
        Result result;
        result.status = Status::EmbeddedInvalid;
        return result;
    }

    Result result;
    result.status = Status::Loaded;
    result.types = parsed.types;
    return result;
}
