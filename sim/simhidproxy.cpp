/*
 * Answers the HIDProxy interface from a SimBootloader. Listing matches only the simulated device's
 * fixed IDs and strings, setDevice opens it and starts the base class's polling, and the interface
 * and endpoint queries follow the model's config. Output reports go from the base class's buffer
 * through writeReport to the model's outputReport, feature reads go to readReport, and bulk writes
 * to interface 1 go to bulkOut. Each access checks m_open first, so after close() calls fail or
 * answer empty.
 */
#include "simhidproxy.h"

#include "simbootloader.h"

#include <QRegularExpression>

namespace {
const QString Manufacturer = QStringLiteral("Tavrin");
const QString Product = QStringLiteral("KX Bootloader");

// An empty pattern matches anything; otherwise anchoredPattern makes the pattern match the whole
// text, so "KX" alone does not match the product string.
bool matches(const QString &pattern, const QString &text)
{
    if (pattern.isEmpty())
        return true;
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}
} // namespace

SimHidProxy::SimHidProxy(SimBootloader *device, QObject *parent) : HIDProxy(parent), m_device(device) {}

SimHidProxy::~SimHidProxy() = default;

QStringList SimHidProxy::devices(int vid, int pid, const QString &product)
{
    // A negative vid or pid accepts any value; a non-negative one must equal the simulated
    // device's ID exactly.
    if ((vid >= 0 && vid != 0x1209) || (pid >= 0 && pid != 0xdf00) || !matches(product, Product))
        return {};
    return {deviceName()};
}

QStringList SimHidProxy::devices(const QString &manufacturer, const QString &product)
{
    if (!matches(manufacturer, Manufacturer) || !matches(product, Product))
        return {};
    return {deviceName()};
}

QString SimHidProxy::device()
{
    return m_open ? deviceName() : QString();
}

bool SimHidProxy::setDevice(const QString &name)
{
    // Closing first means a failed setDevice leaves the proxy closed, and quirks go back to none
    // on every call, so a test sets them after opening.
    close();
    m_quirks = QUIRK_NONE;
    if (name.compare(deviceName(), Qt::CaseInsensitive) != 0)
        return false;
    m_open = true;
    startPolling();
    emit deviceChanged(name);
    return true;
}

USBClass SimHidProxy::deviceClass()
{
    return {};
}

int SimHidProxy::interfaceCount()
{
    const SimDeviceConfig config = m_device->config();
    // With unreadable descriptors there are no interfaces, so interfaceClass and endpointCount
    // answer empty for every index.
    if (!m_open || !config.usbDescriptorsReadable)
        return 0;
    return config.vendorInterface ? 2 : 1;
}

USBClass SimHidProxy::interfaceClass(int interface)
{
    if (interface < 0 || interface >= interfaceCount())
        return {};
    USBClass c;
    // Interface 0 reports the HID class code 3; interface 1 reports whatever class the config
    // gives it.
    c.classCode = interface == 0 ? 3 : m_device->config().interface1Class;
    return c;
}

int SimHidProxy::endpointCount(int interface)
{
    if (interface < 0 || interface >= interfaceCount())
        return 0;
    return interface == 0 ? 1 : 2;
}

void SimHidProxy::close()
{
    // resetTraffic runs even when already closed; deviceChanged is emitted only on an actual
    // change from open to closed.
    resetTraffic();
    if (!m_open)
        return;
    m_open = false;
    emit deviceChanged(QString());
}

bool SimHidProxy::getFeature(int length, QByteArray &data, int reportId)
{
    data.clear();
    if (!m_open)
        return false;
    ++m_featureReads;
    QByteArray payload;
    // The input-versus-feature quirk is passed as asInput, so the model decides which kind of read
    // it was given.
    if (!m_device->readReport(featureReportId(reportId), m_quirks & QUIRK_INPUT_VS_FEATURE, payload))
        return false;
    // As the kernel does: a short buffer truncates the report.
    data = payload.left(qMax(0, length));
    return true;
}

bool SimHidProxy::bulkWrite(int interface, const QByteArray &data, int timeout)
{
    Q_UNUSED(timeout);
    // Like libusb, a transfer reaches any interface that has bulk endpoints; whether it
    // should go there at all is the device's business.
    if (!m_open || interface != 1 || !m_device->config().vendorInterface)
        return false;
    // A failed model transfer is returned as a failure, with no zero-length packet after it.
    if (!m_device->bulkOut(data))
        return false;
    // The desktop proxy ends a transfer that fills whole packets with a zero-length packet.
    if (!data.isEmpty() && data.size() % 64 == 0)
        m_device->bulkOut(QByteArray());
    // The zero-length packet's own result is ignored; e.g. 128 bytes go out as the data and then
    // an empty transfer, while 100 bytes go out alone.
    return true;
}

QByteArray SimHidProxy::bulkRead(int interface, int length, int timeout, bool *ok)
{
    Q_UNUSED(interface);
    Q_UNUSED(length);
    Q_UNUSED(timeout);
    // Nothing is ever read back over bulk: ok is cleared when given and the result is empty.
    if (ok)
        *ok = false;
    return {};
}

int SimHidProxy::readReport()
{
    // No input report is ever pending: 0 while open, -1 when closed.
    return m_open ? 0 : -1;
}

bool SimHidProxy::writeReport(int length)
{
    if (!m_open)
        return false;
    ++m_reportsWritten;
    // The first length bytes of the base class's output buffer reach the model as one report.
    return m_device->outputReport(QByteArray(m_output, length));
}

bool SimHidProxy::sendFeature(const char *data, int length)
{
    Q_UNUSED(data);
    // Feature writes never reach the model; only an open device and a positive length decide the
    // result.
    return m_open && length > 0;
}
