#include "appidentity.h"

#include <QGuiApplication>
#include <QIcon>

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(kOrganisationName);
    QCoreApplication::setApplicationName(QStringLiteral("KXHidDFU"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
    // Window icons need the GUI; a console-only application object (tools, tests) has none.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/images/kxhiddfu.ico")));
}
