// kxdfu's command line: any argument list (the input split at NUL bytes) gives a request that is
// either refused with a message or holds values inside their documented ranges.

#include "toolarguments.h"
#include "fuzzsupport.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

// Runs once before the first input. The application object is static, so it lives through every
// later call, and it keeps libFuzzer's own argc and argv, which stay valid for the whole run.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    silenceQtMessages();
    // The help texts name the program through the application object.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    // The first entry stands for the program name. Each NUL-separated piece after it is one
    // argument, so two adjacent NULs give an empty argument.
    QStringList arguments{QStringLiteral("kxdfu")};
    for (const QByteArray &part : bytes.split('\0'))
        arguments << QString::fromUtf8(part);

    const ToolRequest request = parseToolArguments(arguments);
    // Only accepted requests are checked against the ranges; a refusal just needs its message.
    if (!request.error.isEmpty())
        return 0;
    const DeviceSelector &selector = request.selector;
    if (selector.address < -1 || selector.address > 254)
        std::abort();
    if (selector.baud != 0 && (selector.baud < MinBaud || selector.baud > MaxBaud))
        std::abort();
    if (!request.sha256.isEmpty() && request.sha256.size() != 32)
        std::abort();
    // 0 and -1 mean "not given": a selector that is not RS485 may carry neither a speed nor an
    // address.
    if (!selector.rs485() && (selector.baud != 0 || selector.address != -1))
        std::abort();
    switch (request.command) {
    case ToolRequest::Inspect:
    case ToolRequest::Flash:
        // An empty package is accepted only when the list itself holds an empty argument that the
        // parser may have taken as the path.
        if (request.package.isEmpty() && !arguments.contains(QString()))
            std::abort();
        if (request.command == ToolRequest::Flash && selector.empty())
            std::abort();
        break;
    case ToolRequest::Pack:
        // Pack needs an output, and info must convert to Latin-1 and back at its full length.
        if (request.output.isEmpty() || QString::fromLatin1(request.info.toLatin1()).size() != request.info.size())
            std::abort();
        break;
    case ToolRequest::Info:
    case ToolRequest::Launch:
    case ToolRequest::Restart:
    case ToolRequest::EraseStorage:
        if (selector.empty())
            std::abort();
        break;
    case ToolRequest::Help:
        // A help topic, when one is given, must have help text.
        if (!request.topic.isEmpty() && toolHelpText(request.topic).isEmpty())
            std::abort();
        break;
    // The other commands carry no extra rule here.
    default:
        break;
    }
    return 0;
}
