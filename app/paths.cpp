#include "paths.h"

#include <QFileInfo>

// Placeholder until the shell services exist.
QString expandHomePath(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}
