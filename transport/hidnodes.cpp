/*
 * Lists HID device nodes through hidapi and tests whether this process can open one. enumerate
 * calls HIDProxyDesktop::initialize before hid_enumerate. It then turns each entry into a Node,
 * skips empty and repeated paths and those the filter rejects, and frees the list. list and
 * forDeviceName only supply that filter. probe stands apart: it opens and closes the path once and
 * maps errno onto Access.
 */
#include "hidnodes.h"

#include "hidproxydesktop.h"

#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <hidapi.h>
#include <unistd.h>

namespace {

// What HIDProxyDesktop puts in a device name for a device without a serial string.
const char *const kNoSerial = "S/N";

QString fromWide(const wchar_t *text)
{
    // A null wide string stays a null QString rather than an empty one.
    return text ? QString::fromWCharArray(text) : QString();
}

QRegularExpression wholeString(const QString &pattern)
{
    // An empty pattern becomes ".*", which matches anything, including a null string.
    return QRegularExpression(
        QRegularExpression::anchoredPattern(pattern.isEmpty() ? QStringLiteral(".*") : pattern));
}

// Every node once: the HID library lists a device once per usage it declares.
template <typename Keep> QList<HidNodes::Node> enumerate(Keep keep)
{
    HIDProxyDesktop::initialize();
    QList<HidNodes::Node> nodes;
    QSet<QString> seen;
    hid_device_info *list = hid_enumerate(0, 0);
    for (const hid_device_info *entry = list; entry; entry = entry->next) {
        HidNodes::Node node;
        node.path = QString::fromLocal8Bit(entry->path ? entry->path : "");
        node.vid = entry->vendor_id;
        node.pid = entry->product_id;
        node.manufacturer = fromWide(entry->manufacturer_string);
        node.product = fromWide(entry->product_string);
        node.serial = fromWide(entry->serial_number);
        // A path is marked as seen only once it has been kept. A path the filter rejects is
        // therefore tested again if it is listed a second time.
        if (node.path.isEmpty() || seen.contains(node.path) || !keep(node))
            continue;
        seen.insert(node.path);
        nodes.append(node);
    }
    hid_free_enumeration(list);
    return nodes;
}

} // namespace

QList<HidNodes::Node> HidNodes::list(const QString &manufacturer, const QString &product)
{
    const QRegularExpression manufacturerRx = wholeString(manufacturer);
    const QRegularExpression productRx = wholeString(product);
    // An invalid pattern returns an empty list without enumerating anything.
    if (!manufacturerRx.isValid() || !productRx.isValid())
        return {};
    return enumerate([&](const Node &node) {
        return manufacturerRx.match(node.manufacturer).hasMatch() && productRx.match(node.product).hasMatch();
    });
}

QList<HidNodes::Node> HidNodes::forDeviceName(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char(':'));
    if (parts.size() < 3)
        return {};
    bool vidOk = false;
    bool pidOk = false;
    const uint vid = parts.at(0).toUInt(&vidOk, 16);
    const uint pid = parts.at(1).toUInt(&pidOk, 16);
    if (!vidOk || !pidOk)
        return {};
    // A serial may itself hold colons.
    const QString serial = name.section(QLatin1Char(':'), 2);
    return enumerate([&](const Node &node) {
        if (node.vid != vid || node.pid != pid)
            return false;
        // "S/N" also matches a device whose serial string is null or empty.
        return node.serial == serial || (node.serial.isEmpty() && serial == QLatin1String(kNoSerial));
    });
}

HidNodes::Access HidNodes::probe(const QString &path, QString *reason)
{
    const QByteArray local = path.toLocal8Bit();
    // O_NONBLOCK keeps the open from waiting on the device, and O_CLOEXEC keeps the probe's
    // descriptor out of child processes.
    const int fd = ::open(local.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        if (reason)
            reason->clear();
        return ACCESS_OK;
    }
    // errno is saved before strerror and the QString conversion run.
    const int error = errno;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case EACCES:
    case EPERM:
        return ACCESS_DENIED;
    case EBUSY:
        return ACCESS_BUSY;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return ACCESS_GONE;
    default:
        return ACCESS_FAILED;
    }
}
