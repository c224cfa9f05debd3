#include "paths.h"

#include <QDir>
#include <QFileInfo>

QString expandHomePath(const QString &path)
{
    QString expanded = path;
    if (path.startsWith(QLatin1String("%USERPROFILE%")) || path.startsWith(QLatin1String("%HOMEPATH%")))
        expanded = QDir::homePath() + path.mid(path.indexOf(QLatin1Char('%'), 1) + 1);
    // canonicalFilePath() is empty for a file that does not exist.
    return QFileInfo(expanded).canonicalFilePath();
}
