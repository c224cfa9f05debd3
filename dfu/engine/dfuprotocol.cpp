#include "dfuprotocol.h"

#include "hidproxy.h"
#include "uartcommunicator.h"

#include <QtEndian>

#include <algorithm>

bool decodeDeviceInfo(const char *data, int size, bool reduceSpace, DfuDeviceInfo &info)
{
    if (!data || size < DFU_INFO_SIZE)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(data);
    info.flags = p[0];
    info.status = p[1];
    info.address = qFromLittleEndian<quint32>(p + 2);
    info.space = qFromLittleEndian<quint32>(p + 6);
    info.board = qFromLittleEndian<quint32>(p + 10);
    if (reduceSpace && info.space > DFU_USB_SPACE_BASE)
        info.space -= DFU_USB_SPACE_BASE;
    return true;
}

QString statusText(quint8 code)
{
    static const char *const texts[] = {
        "no error",
        "flash operation",
        "busy",
        "invalid address",
        "alignment error",
        "write to non-erased area",
        "read/write protected",
        "crc error",
        "overrun",
    };
    if (code >= sizeof(texts) / sizeof(texts[0]))
        return QStringLiteral("unknown error");
    return QString::fromLatin1(texts[code]);
}

bool queryDeviceInfo(HIDProxy *proxy, DfuDeviceInfo &info)
{
    if (!proxy || !proxy->isOpen())
        return false;
    QByteArray data;
    if (proxy->getFeature(DFU_INFO_SIZE, data, DFU_REPORT_STATUS) &&
        decodeDeviceInfo(data.constData(), data.size(), true, info))
        return true;
    // Some bootloaders answer the status only as an input report: try that once, and keep
    // reading that way for this device only when it answered. A read that failed for another
    // reason must not switch a normal bootloader over for good.
    const int quirks = proxy->quirks();
    if (quirks & HIDProxy::QUIRK_INPUT_VS_FEATURE)
        return false;
    proxy->setQuirks(quirks | HIDProxy::QUIRK_INPUT_VS_FEATURE);
    if (proxy->getFeature(DFU_INFO_SIZE, data, DFU_REPORT_STATUS) &&
        decodeDeviceInfo(data.constData(), data.size(), true, info))
        return true;
    proxy->setQuirks(quirks);
    return false;
}

bool queryDeviceInfo(UARTCommunicator *comm, DfuDeviceInfo &info)
{
    if (!comm || comm->baud() <= 0)
        return false;
    // A reply that came after its query gave up (or any other leftover) must not pass for
    // the answer to this one.
    comm->discardReceived();
    if (!comm->sendto(comm->target(), QByteArray(1, char(DFU_REPORT_STATUS))))
        return false;
    // Reply window: time for roughly 400 characters at the line's speed, at least 1 ms.
    const unsigned window = std::max(1u, 4000000u / unsigned(comm->baud()));
    if (!comm->waitMessageReady(int(window)))
        return false;
    if (!comm->pending())
        return false;
    const UARTMessage reply = comm->get();
    if (reply.addr != comm->target() || reply.data.size() != DFU_INFO_SIZE + 1)
        return false;
    return decodeDeviceInfo(reply.data.constData() + 1, DFU_INFO_SIZE, false, info);
}

namespace {

QString latin1UpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

bool queryVersionText(HIDProxy *proxy, QString &text)
{
    if (!proxy || !proxy->isOpen())
        return false;
    QByteArray data;
    if (!proxy->getFeature(DFU_VERSION_LENGTH, data, DFU_REPORT_VERSION))
        return false;
    text = latin1UpToNul(data.left(DFU_VERSION_LENGTH));
    return true;
}

bool queryVersionText(UARTCommunicator *comm, QString &text)
{
    if (!comm || comm->baud() <= 0)
        return false;
    while (comm->pending())
        comm->get();
    if (!comm->sendto(comm->target(), QByteArray(1, char(DFU_REPORT_VERSION))))
        return false;
    const int window = int(qMax(1u, 4000000u / unsigned(comm->baud())));
    if (!comm->waitMessageReady(window) || !comm->pending())
        return false;
    const UARTMessage reply = comm->get();
    if (reply.addr != comm->target())
        return false;
    text = latin1UpToNul(reply.data.mid(1));
    return true;
}
