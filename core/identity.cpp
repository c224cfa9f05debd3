/*
 * Applies the shared identity constants to the application object and adds the executable's
 * directory to the plug-in search path.
 */
#include "identity.h"

#include <QCoreApplication>

void setProgramIdentity()
{
    QCoreApplication::setOrganizationName(kOrganisationName);
    QCoreApplication::setApplicationName(kApplicationName);
    QCoreApplication::setApplicationVersion(kApplicationVersion);
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
}
