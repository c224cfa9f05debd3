// kxdfu: the command-line front end. It parses the command line and hands it to the tool; the
// commands themselves run on the same engine, transports and device database as the window.

#include "hidproxydesktop.h"
#include "identity.h"
#include "language.h"
#include "settingsfile.h"
#include "signalwatcher.h"
#include "tool.h"
#include "toolarguments.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setProgramIdentity();
    guardSettingsFiles(); // before the first QSettings: a FIFO there would hang the tool
    SignalWatcher::install();
    // The window's language ("UI/Language"), so that both programs speak alike.
    const QList<QTranslator *> translators = loadTranslations(QStringLiteral("lang"));
    const int status = runTool(parseToolArguments(QCoreApplication::arguments()));
    // The HID and USB libraries are process-wide: released once every transport is gone.
    HIDProxyDesktop::cleanup();
    unloadTranslations(translators);
    return status;
}
