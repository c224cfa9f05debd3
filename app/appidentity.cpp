#include "appidentity.h"

#include <QGuiApplication>
#include <QIcon>

void setApplicationIdentity()
{
    setProgramIdentity();
    // Window icons need the GUI; a console-only application object (tools, tests) has none.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/images/kxhiddfu.ico")));
        // Ties the window to the installed kxhiddfu.desktop (its icon and name in a Wayland shell).
        QGuiApplication::setDesktopFileName(QStringLiteral("kxhiddfu"));
    }
}
