#include "tool.h"

#include "commands.h"
#include "eventsink.h"
#include "exitstatus.h"
#include "serialsettings.h"
#include "toolarguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

struct Kxdfu {
    Q_DECLARE_TR_FUNCTIONS(Kxdfu)
};

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

// A serial port named by an absolute path that exists is taken as listed: pseudo-terminals
// (socat, ser2net, kxdfu-sim) and symlinks to ports are never enumerated by the system, and
// whoever typed the path meant that port. A bare name stays a name the system must list.
void listNamedPorts(const ToolRequest &request)
{
    QStringList ports = request.multi.devices;
    ports << request.selector.device;
    for (const QString &port : qAsConst(ports)) {
        if (QDir::isAbsolutePath(port) && QFileInfo::exists(port))
            SerialSettings::listForThisRun(port);
    }
}

} // namespace

int runTool(const ToolRequest &request)
{
    EventSink::Mode mode;
    mode.json = request.json;
    mode.quiet = request.quiet;
    mode.verbose = request.verbose;
    mode.terminal = isatty(STDERR_FILENO) == 1;
    EventSink sink(mode);

    if (!request.error.isEmpty()) {
        sink.end(QString(), false, EXIT_USAGE,
                 Kxdfu::tr("kxdfu: %1\nRun \"kxdfu help\" for the commands and their options.").arg(request.error));
        return EXIT_USAGE;
    }

    listNamedPorts(request);
    switch (request.command) {
    case ToolRequest::Help:
        // Asked for, so it goes where a reader expects it, stdout (never in JSON mode).
        print(request.json ? stderr : stdout, toolHelpText(request.topic));
        return EXIT_OK;
    case ToolRequest::Version:
        print(request.json ? stderr : stdout,
              QStringLiteral("%1 %2\n").arg(QStringLiteral("kxdfu"), QCoreApplication::applicationVersion()));
        return EXIT_OK;
    case ToolRequest::Inspect:
        return runInspect(request, sink);
    case ToolRequest::Pack:
        return runPack(request, sink);
    case ToolRequest::List:
        return runList(request, sink);
    case ToolRequest::Info:
        return runInfo(request, sink);
    case ToolRequest::Flash:
        return runFlash(request, sink);
    case ToolRequest::Launch:
    case ToolRequest::Restart:
        return runBootloaderCommand(request, sink);
    case ToolRequest::EraseStorage:
        return runEraseStorage(request, sink);
    }
    return EXIT_USAGE;
}
