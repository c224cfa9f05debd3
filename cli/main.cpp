// kxdfu: the command-line front end. It parses the command line and hands it to the tool; the
// commands themselves run on the same engine, transports and device database as the window.

#include "identity.h"
#include "settingsfile.h"
#include "tool.h"
#include "toolarguments.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setProgramIdentity();
    guardSettingsFiles(); // before the first QSettings: a FIFO there would hang the tool
    return runTool(parseToolArguments(QCoreApplication::arguments()));
}
