/*
 * Finds settings files that exist but are not regular files. When any is found, QSettings is
 * pointed at a temporary directory for the rest of the run. unusableSettingsFiles() only inspects
 * paths. guardSettingsFiles() builds on it: it warns once per path and calls QSettings::setPath,
 * so it has to run before the first QSettings object is made. userSettingsFile() only composes the
 * user's path.
 */
#include "settingsfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

QStringList unusableSettingsFiles()
{
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    // The user's directory first, then the system's (XDG_CONFIG_DIRS): QSettings falls back to all.
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    QStringList unusable;
    for (const QString &dir : dirs) {
        // Both the application's file and the organisation-wide file are checked, because
        // QSettings reads both as fallbacks.
        for (const QString &name : {organisation + QLatin1Char('/') + application, organisation}) {
            const QFileInfo file(dir + QLatin1Char('/') + name + QLatin1String(".conf"));
            // A missing file is fine. Only something present that is not a regular file, such as a
            // directory, a FIFO or a device, is reported.
            if (file.exists() && !file.isFile())
                unusable << file.filePath();
        }
    }
    return unusable;
}

QString userSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName() +
           QLatin1String(".conf");
}

QStringList guardSettingsFiles()
{
    const QStringList unusable = unusableSettingsFiles();
    if (unusable.isEmpty())
        return unusable;
    for (const QString &path : unusable)
        qWarning("The settings file %s is not a regular file: it is left alone, and this run starts with "
                 "default settings and saves none.",
                 qUtf8Printable(path));
    // Lives until the process ends, like the settings it holds.
    static QTemporaryDir scratch;
    // Both scopes point at the same fresh scratch directory, so neither the user's nor the
    // system's real files are opened this run. Because the directory is static, repeated calls
    // reuse one directory.
    for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
        QSettings::setPath(QSettings::NativeFormat, scope, scratch.path());
    return unusable;
}
