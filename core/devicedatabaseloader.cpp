/*
 * Picks the device database copy to read and turns every failure into a fallback. readRegularFile
 * opens a filesystem path without blocking and checks the descriptor itself. load() calls it on
 * the downloaded copy first. If that copy is unusable, load() calls itself with forceInternal set,
 * so the second pass reads only the embedded resource and cannot recurse again. The Result flags
 * record whether the downloaded copy was passed over or deleted on the way.
 */
#include "devicedatabaseloader.h"

#include "devicedatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// NotRegular is kept apart from Unreadable so that load() passes over a non-regular downloaded
// path instead of deleting it.
enum class ReadStatus { Read, Unreadable, NotRegular, TooLarge };

// Reads a whole regular file of at most `limit` bytes. The file is opened without blocking and
// checked on the open descriptor, so a FIFO put in its place can neither hang the open nor the read.
ReadStatus readRegularFile(const QString &path, qint64 limit, QByteArray &bytes)
{
    QFile file;
    // A resource path is not on the filesystem, so POSIX open cannot reach it and QFile opens it
    // instead.
    if (path.startsWith(QLatin1Char(':'))) { // a resource: part of the program
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            return ReadStatus::Unreadable;
    } else {
        // O_NONBLOCK lets a FIFO open at once instead of waiting for a writer.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return ReadStatus::Unreadable;
        struct stat info {};
        // fstat checks the object actually opened, even if the path was swapped after load()
        // looked at it.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return ReadStatus::NotRegular;
        }
        // AutoCloseHandle gives the descriptor to `file`, so it is closed here by hand only when
        // this open fails.
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return ReadStatus::Unreadable;
        }
    }
    // Reading one byte past the limit tells "exactly the limit" from "larger": with MaxFileSize
    // 1048576, a 1048577-byte read gives TooLarge.
    bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return ReadStatus::TooLarge;
    return file.error() == QFileDevice::NoError ? ReadStatus::Read : ReadStatus::Unreadable;
}

} // namespace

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
    // An empty location list falls back to the writable location, so the path is never just
    // "/variables.json" appended to nothing.
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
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
    // With forceInternal set, downloaded is false, so the recursive calls below read only the
    // embedded copy and stop there.
    const bool downloaded = !forceInternal && !m_downloadedPath.isEmpty() && QFile::exists(m_downloadedPath);
    // Looked at before anything opens it: opening a FIFO for reading waits for a writer.
    if (downloaded && !QFileInfo(m_downloadedPath).isFile()) {
        qWarning("The device database %s is not a regular file; the built-in database is used.",
                 qUtf8Printable(m_downloadedPath));
        Result result = load(true);
        result.downloadedIgnored = true;
        return result;
    }

    QByteArray bytes;
    const ReadStatus read = readRegularFile(downloaded ? m_downloadedPath : m_embeddedPath, MaxFileSize, bytes);
    // The path passed the isFile() check but is no longer regular when opened; it is left alone,
    // not deleted.
    if (downloaded && read == ReadStatus::NotRegular) { // replaced since it was looked at
        Result result = load(true);
        result.downloadedIgnored = true;
        return result;
    }

    // The downloaded copy is deleted before the retry, so later starts go straight to the embedded
    // copy.
    const auto discardDownloaded = [&] {
        QFile::remove(m_downloadedPath);
        Result retry = load(true);
        retry.downloadedDiscarded = true;
        return retry;
    };

    if (read == ReadStatus::Unreadable || read == ReadStatus::NotRegular) {
        if (downloaded)
            return discardDownloaded();
        // An unreadable embedded copy returns the default Result, whose status is
        // EmbeddedUnreadable.
        return {};
    }

    // An oversized file gets a default parse with ok false. A downloaded one is then discarded,
    // and an embedded one reports EmbeddedInvalid.
    const DeviceDatabaseParse parsed =
        read == ReadStatus::TooLarge ? DeviceDatabaseParse{} : parseDeviceDatabase(bytes);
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
