/*
 * Holds the checks and wording that both flash runs share: the text for a runner event that ends
 * an operation, the exit status for a caught signal, and the board and space check of a package
 * against the device's status record.
 */
#include "flashsteps.h"

#include "deviceconnection.h"
#include "dfupackage.h"
#include "dfupackagefile.h"
#include "dfuprotocol.h"
#include "exitstatus.h"
#include "hiddfu_worker.h"

#include <QCoreApplication>

#include <csignal>

namespace {

struct Kxdfu {
    Q_DECLARE_TR_FUNCTIONS(Kxdfu)
};

} // namespace

QString runnerEventText(int code, const QVariant &param)
{
    // Any code not listed here falls back to "Unknown error". The flash error puts the runner's
    // internal text on a line of its own.
    switch (code) {
    case DFU_EVT_ERASE_FAILED:
        return Kxdfu::tr("Error erasing old firmware");
    case DFU_EVT_COMM_ERROR:
        return Kxdfu::tr("Communication error: %1").arg(param.toString());
    case DFU_EVT_FILE_ERROR:
        return Kxdfu::tr("Error reading from file (%1)").arg(param.toString());
    case DFU_EVT_FLASH_ERROR:
        return Kxdfu::tr("Error flasing new firmware. Internal error:") + QLatin1Char('\n') + param.toString();
    default:
        return Kxdfu::tr("Unknown error");
    }
}

int interruptedStatus(int signalNumber)
{
    // Only SIGTERM gives 143; any other signal number is reported as SIGINT's 130.
    return signalNumber == SIGTERM ? EXIT_SIGTERM : EXIT_SIGINT;
}

int checkPackageFits(DeviceConnection &device, const DfuPackage &package, const QString &fileName, QString &error,
                     QString *detail)
{
    DfuDeviceInfo info;
    // A device that does not answer the query is refused with the same text as a device of another
    // board.
    if (!device.queryInfo(info) || info.board != package.header.board) {
        error = dfuBoardRefusal(fileName);
        return EXIT_REFUSED;
    }
    // Any positive excess from dfuBodyExcess, computed from the body length and the device's
    // space, refuses the package before anything is sent.
    if (const qint64 excess = dfuBodyExcess(package.bodyLength, info.space); excess > 0) {
        error = dfuSizeRefusal(excess);
        return EXIT_REFUSED;
    }
    // The board is shown as eight hex digits, so 0x1234 becomes 0x00001234.
    if (detail)
        *detail = Kxdfu::tr("board %1, %2 of %3 bytes")
                      .arg(QStringLiteral("0x%1").arg(info.board, 8, 16, QLatin1Char('0')))
                      .arg(package.bodyLength)
                      .arg(info.space);
    return EXIT_OK;
}
