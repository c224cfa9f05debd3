/*
 * Implements the two commands that handle a package file without a device. inspect opens the
 * package, refuses it unless readDfuPackage returns Ok, and emits one "package" record with its
 * header fields and a SHA-256. pack checks the description and the body, then writes head and body
 * through a QSaveFile. It then runs the same report on the written file, so a package that cannot
 * be read back counts as a failed write. Each path ends with one end event whose status is also
 * the return value.
 */
#include "commands.h"

#include "dfupackage.h"
#include "dfupackagefile.h"
#include "eventsink.h"
#include "exitstatus.h"
#include "optionvalues.h"
#include "packagefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Gives tr() the context "Kxdfu", the one the other command files use too.
struct Kxdfu {
    Q_DECLARE_TR_FUNCTIONS(Kxdfu)
};

// Reads the package at `path` and reports it as a record; false (with `error`, `status`) when
// it cannot be read or is refused.
bool reportPackage(const QString &path, EventSink &sink, QString &error, int &status)
{
    const std::unique_ptr<QFile> opened = openDfuPackageFile(path, &error);
    if (!opened) {
        status = EXIT_REFUSED;
        return false;
    }
    QFile &file = *opened;
    const DfuPackage package = readDfuPackage(file);
    if (package.result != DfuPackage::Ok) {
        error = dfuPackageRefusal(package.result, QFileInfo(path).fileName());
        status = EXIT_REFUSED;
        return false;
    }
    // Hashes from wherever readDfuPackage left the file to its end; an empty result means a read
    // failed, since a SHA-256 result is always 32 bytes.
    const QByteArray sha256 = sha256ToEnd(file);
    if (sha256.isEmpty()) {
        error = Kxdfu::tr("Cannot read %1: %2").arg(path, file.errorString());
        status = EXIT_REFUSED;
        return false;
    }

    const QString sha = QString::fromLatin1(sha256.toHex());
    const QJsonObject object{
        {QStringLiteral("file"), path},
        {QStringLiteral("magic"), hexWordText(package.header.magic)},
        {QStringLiteral("board"), hexWordText(package.header.board)},
        {QStringLiteral("infoLength"), qint64(package.header.infoLength)},
        {QStringLiteral("description"), package.description},
        {QStringLiteral("bodyOffset"), package.bodyOffset},
        {QStringLiteral("bodyLength"), package.bodyLength},
        {QStringLiteral("sha256"), sha},
    };
    // The same values go out twice: as the JSON object and as the aligned text lines passed beside
    // it.
    sink.record(QStringLiteral("package"), object,
                {path,
                 Kxdfu::tr("  magic        %1").arg(hexWordText(package.header.magic)),
                 Kxdfu::tr("  board        %1").arg(hexWordText(package.header.board)),
                 Kxdfu::tr("  description  %1").arg(package.description),
                 Kxdfu::tr("  body         %1 bytes at offset %2").arg(package.bodyLength).arg(package.bodyOffset),
                 Kxdfu::tr("  sha256       %1").arg(sha)});
    return true;
}

} // namespace

int runInspect(const ToolRequest &request, EventSink &sink)
{
    QString error;
    int status = EXIT_OK;
    if (!reportPackage(request.package, sink, error, status)) {
        sink.end(QString(), false, status, error);
        return status;
    }
    sink.end(QString(), true, EXIT_OK);
    return EXIT_OK;
}

int runPack(const ToolRequest &request, EventSink &sink)
{
    const QByteArray info = request.info.toLatin1();
    // toLatin1 replaces characters outside Latin-1, so the round trip differs exactly when --info
    // holds one, e.g. € but not é.
    if (QString::fromLatin1(info) != request.info) {
        sink.end(QString(), false, EXIT_USAGE, Kxdfu::tr("--info must be Latin-1 text."));
        return EXIT_USAGE;
    }

    // The limit applies to the Base64 form, 4 characters per 3 bytes rounded up: 150 bytes of text
    // become 200 characters.
    if (quint64(info.toBase64().size()) > DFU_PACKAGE_MAX_INFO) {
        sink.end(QString(), false, EXIT_USAGE,
                 Kxdfu::tr("--info is too long: a package carries at most %1 bytes of Base64 description.")
                     .arg(DFU_PACKAGE_MAX_INFO));
        return EXIT_USAGE;
    }

    QString error;
    const std::unique_ptr<QFile> opened = openDfuPackageFile(request.body, &error);
    if (!opened) {
        sink.end(QString(), false, EXIT_NOT_STARTED, error);
        return EXIT_NOT_STARTED;
    }
    QFile &body = *opened;

    // Refused before the QSaveFile exists, so no output file is touched.
    if (body.size() == 0) {
        sink.end(QString(), false, EXIT_NOT_STARTED, Kxdfu::tr("%1 is empty: a package needs a firmware image.").arg(request.body));
        return EXIT_NOT_STARTED;
    }

    // With no --info the head is just its three 4-byte words, 12 bytes, so the message asks for
    // DFU_PACKAGE_MIN_SIZE - 12 bytes of body.
    const QByteArray head = dfuPackageHead(request.board, info);
    // Every reader refuses a package under its minimum size: never write one.
    if (head.size() + body.size() < DFU_PACKAGE_MIN_SIZE) {
        sink.end(QString(), false, EXIT_NOT_STARTED,
                 Kxdfu::tr("%1 is too small: a package without a description needs a body of at least %2 bytes.")
                     .arg(request.body)
                     .arg(DFU_PACKAGE_MIN_SIZE - head.size()));
        return EXIT_NOT_STARTED;
    }

    // A package is written whole or not at all: a build pipeline must never ship half of one.
    QSaveFile output(request.output);
    // cancelWriting drops the temporary file, so the target keeps its old content or stays absent.
    const auto failed = [&](const QString &why) {
        output.cancelWriting();
        sink.end(QString(), false, EXIT_FAILED, Kxdfu::tr("Cannot write %1: %2").arg(request.output, why));
        return EXIT_FAILED;
    };
    if (!output.open(QIODevice::WriteOnly))
        return failed(output.errorString());
    if (output.write(head) != head.size())
        return failed(output.errorString());
    char buffer[64 * 1024];
    for (;;) {
        const qint64 count = body.read(buffer, sizeof buffer);
        if (count < 0) {
            output.cancelWriting();
            sink.end(QString(), false, EXIT_FAILED, Kxdfu::tr("Cannot read %1: %2").arg(request.body, body.errorString()));
            return EXIT_FAILED;
        }
        if (count == 0)
            break;
        if (output.write(buffer, count) != count)
            return failed(output.errorString());
    }
    // Only commit puts the file under request.output; before this nothing there has changed.
    if (!output.commit())
        return failed(output.errorString());

    int status = EXIT_OK;
    // Reads the written file back as inspect would; a refusal here means the write went wrong, so
    // it ends as EXIT_FAILED rather than the refusal status.
    if (!reportPackage(request.output, sink, error, status)) {
        sink.end(QString(), false, EXIT_FAILED, error);
        return EXIT_FAILED;
    }
    sink.end(QString(), true, EXIT_OK);
    return EXIT_OK;
}
