#include "appidentity.h"
#include "commandline.h"
#include "exitstatus.h"
#include "language.h"
#include "settingsfile.h"
#include "theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTranslator>
#include <cstdio>

#include <hiddfu_worker.h>
#include <hidproxydesktop.h>
#include <kxhiddfumain.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setApplicationIdentity();
    guardSettingsFiles(); // before the first QSettings: a FIFO there would hang the start

    QCommandLineParser parser;
    setupCommandLine(parser);
    parser.process(app); // --help, --version and bad options end the process here
    const QString error = commandLineError(parser);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(error));
        // 1, as QCommandLineParser ends an unknown option (README: the window's usage errors).
        return EXIT_FAILED;
    }

    if (parser.isSet(QStringLiteral("pacing")))
        hiddfu_worker::overridePacing(dfuPacingFromText(parser.value(QStringLiteral("pacing"))));
    storeLanguage(parser);
    applyTheme(parser);
    const QList<QTranslator *> translators = loadTranslations(QStringLiteral("lang"));

    auto *window = new KXHidDFUMain(requestFromCommandLine(parser));
    window->show();
    // The loop ends with EXIT_FAILED when the embedded device database cannot be read: scripts
    // must see it; an unattended run ends it with its own ExitStatus.
    const int status = app.exec();

    // The window closes its DFU page and with it the page's transport.
    delete window;
    // The HID and USB libraries are process-wide: released only after the last transport is gone.
    HIDProxyDesktop::cleanup();
    unloadTranslations(translators);
    return status;
}
