#pragma once

#include "devicetype.h"

#include <QString>

// Chooses the copy of the device database to read and applies the fallbacks: a per-user
// (downloaded) copy takes precedence over the embedded one; a downloaded copy that cannot be
// opened or parsed is deleted so later starts do not try it again, and the embedded copy is
// loaded instead. A per-user path that is not a regular file (a FIFO, a device, a directory) is
// never opened for reading nor deleted: it is passed over with a warning. Both paths are injectable
// so tests can use fixture files.
class DeviceDatabaseLoader {
public:
    // The largest copy that is read; a larger one counts as unusable.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    enum class Status {
        Loaded,            // `types` holds the database (possibly no types)
        EmbeddedInvalid,   // the embedded copy is not a JSON object: no types, no message
        EmbeddedUnreadable // the embedded copy cannot be opened: the program cannot work
    };

    struct Result {
        Status status = Status::EmbeddedUnreadable;
        DeviceTypes types;
        bool downloadedDiscarded = false; // a broken downloaded copy was deleted on the way
        bool downloadedIgnored = false;   // the downloaded path is no regular file: left alone
    };

    DeviceDatabaseLoader();
    DeviceDatabaseLoader(const QString &downloadedPath, const QString &embeddedPath);

    // The first per-user application data location followed by "/variables.json".
    static QString defaultDownloadedPath();
    static QString defaultEmbeddedPath();

    QString downloadedPath() const { return m_downloadedPath; }
    QString embeddedPath() const { return m_embeddedPath; }

    // `forceInternal` skips the downloaded copy even when it exists.
    Result load(bool forceInternal) const;

private:
    QString m_downloadedPath;
    QString m_embeddedPath;
};
