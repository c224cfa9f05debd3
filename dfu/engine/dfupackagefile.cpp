/*
 * Opens a package file without risk of blocking, and supplies the refusal texts the front ends
 * share, all translated in the "HIDDfu" context. openDfuPackageFile() opens the path non-blocking
 * and uses fstat on that descriptor to confirm it is a regular file. It then clears the
 * non-blocking flag and hands the descriptor to a QFile that owns it from then on. The refusal
 * functions turn a package result, a board mismatch or a size excess into the page's message.
 */
#include "dfupackagefile.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The texts were the page's first and keep its translation context.
QString pageText(const char *text)
{
    return QCoreApplication::translate("HIDDfu", text);
}

} // namespace

std::unique_ptr<QFile> openDfuPackageFile(const QString &path, QString *error)
{
    const QByteArray local = QFile::encodeName(path);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // errno is saved immediately, before any later call can change it.
        const int code = errno;
        *error = pageText(QT_TRANSLATE_NOOP("HIDDfu", "Cannot read firmware file %1: %2"))
                     .arg(path, QString::fromLocal8Bit(strerror(code)));
        return nullptr;
    }
    struct stat info;
    // The check is made on the descriptor rather than the path, so a file swapped in after the
    // open cannot slip through.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = pageText(QT_TRANSLATE_NOOP("HIDDfu", "%1 is not a regular file")).arg(path);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>(path);
    // Once the open succeeds, AutoCloseHandle makes the QFile close the descriptor. If the open
    // fails, the descriptor is closed here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = pageText(QT_TRANSLATE_NOOP("HIDDfu", "Cannot read firmware file %1: %2")).arg(path, file->errorString());
        return nullptr;
    }
    return file;
}

QString dfuPackageRefusal(DfuPackage::Result result, const QString &fileName)
{
    switch (result) {
    case DfuPackage::Ok:
        return QString();
    case DfuPackage::TooShort:
        // Only this text leaves out the file's name.
        return pageText(QT_TRANSLATE_NOOP("HIDDfu", "Firmware package is invalid"));
    case DfuPackage::Truncated:
        return pageText(QT_TRANSLATE_NOOP("HIDDfu", "Firmware package %1 is incomplete: it ends inside its description"))
            .arg(fileName);
    case DfuPackage::EmptyBody:
        return pageText(QT_TRANSLATE_NOOP("HIDDfu", "Firmware package %1 contains no firmware")).arg(fileName);
    // NotPackage and InfoTooLong fall through to this text, as would any other result.
    default:
        return pageText(QT_TRANSLATE_NOOP("HIDDfu", "%1 is not a firmware package")).arg(fileName);
    }
}

QString dfuBoardRefusal(const QString &fileName)
{
    return pageText(QT_TRANSLATE_NOOP("HIDDfu", "Incompatible hardware detected.\n%1 firmware package is designed "
                                                "for a different board"))
        .arg(fileName);
}

QString dfuSizeRefusal(qint64 excess)
{
    // The excess is inserted as a plain decimal number.
    return pageText(QT_TRANSLATE_NOOP("HIDDfu", "Cannot flash this firmware - it is %1 bytes bigger than maximum "
                                                "amount of space available."))
        .arg(excess);
}
