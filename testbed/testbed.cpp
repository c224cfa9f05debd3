// glib names a struct member `signals`, which Qt defines as a macro: umockdev comes first.
#include <umockdev.h>

#include "testbed.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QtDebug>

#include <csignal>
#include <cstdlib>
#include <cstring>

#ifndef KX_TESTBED_FSTAT_SHIM
#define KX_TESTBED_FSTAT_SHIM ""
#endif
#ifndef KX_TESTBED_FSTAT_SHIM_INSTALLED
#define KX_TESTBED_FSTAT_SHIM_INSTALLED ""
#endif

// Defined in fstatshim.cpp; referenced here so that the interposer is linked into every
// test executable that uses the test bed.
extern "C" int kx_testbed_fstat_shim_linked();

namespace {

Testbed *g_instance = nullptr;
bool g_shutDown = false;

} // namespace

bool Testbed::available()
{
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload");
}

Testbed *Testbed::instance()
{
    if (g_instance || g_shutDown || !available())
        return g_instance;
    kx_testbed_fstat_shim_linked();
    g_instance = new Testbed;
    std::atexit(&Testbed::shutdown);
    return g_instance;
}

void Testbed::shutdown()
{
    Testbed *testbed = g_instance;
    g_instance = nullptr;
    g_shutDown = true;
    delete testbed;
}

Testbed::Testbed() : m_testbed(umockdev_testbed_new()) {}

Testbed::~Testbed()
{
    // Closing the masters of ptys that were opened as controlling terminal sends SIGHUP.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);

    if (!waitForReleasedConnections(3000)) {
        // Something still holds a node open: freeing the handlers now could crash on
        // umockdev's thread, so leave everything to the process's end.
        qWarning("testbed: %d connections still open at shutdown", connections());
        sigaction(SIGHUP, &previous, nullptr);
        return;
    }
    for (EmulatedUsbDevice *device : qAsConst(m_usbDevices))
        device->detach(m_testbed);
    for (EmulatedSerialAdapter *adapter : qAsConst(m_serialAdapters))
        adapter->detach(m_testbed);
    g_object_unref(m_testbed);
    qDeleteAll(m_usbDevices);
    qDeleteAll(m_serialAdapters);

    sigaction(SIGHUP, &previous, nullptr);
}

int Testbed::connections() const
{
    int count = 0;
    for (const EmulatedUsbDevice *device : m_usbDevices)
        count += device->connections();
    for (const EmulatedSerialAdapter *adapter : m_serialAdapters)
        count += adapter->connections();
    return count;
}

bool Testbed::waitForReleasedConnections(int timeoutMs) const
{
    // umockdev releases a closed connection asynchronously on its worker thread; freeing the
    // handlers before that crashes a later run now and then.
    QElapsedTimer timer;
    timer.start();
    while (connections() > 0) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

EmulatedUsbDevice *Testbed::addUsbDevice(const UsbDeviceDesc &desc, const UsbDeviceBehaviour &behaviour)
{
    auto *device = new EmulatedUsbDevice(desc, behaviour, m_nextUsbNumber++);
    m_usbDevices.append(device);
    if (!device->attach(m_testbed))
        return nullptr;
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, device->sysfsDescription().toUtf8().constData(),
                                          &error)) {
        qWarning("testbed: cannot add the USB device: %s", error ? error->message : "?");
        g_clear_error(&error);
        return nullptr;
    }
    if (!device->prepareNodes(m_testbed))
        return nullptr;
    return device;
}

EmulatedSerialAdapter *Testbed::addSerialAdapter(const SerialAdapterDesc &desc)
{
    auto *adapter = new EmulatedSerialAdapter(desc, m_nextUsbNumber++, m_nextTtyNumber++);
    m_serialAdapters.append(adapter);
    if (!adapter->attach(m_testbed))
        return nullptr;
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, adapter->sysfsDescription().toUtf8().constData(),
                                          &error)) {
        qWarning("testbed: cannot add the serial adapter: %s", error ? error->message : "?");
        g_clear_error(&error);
        return nullptr;
    }
    if (!adapter->prepareNodes(m_testbed))
        return nullptr;
    return adapter;
}

QString Testbed::rootDir() const
{
    gchar *root = umockdev_testbed_get_root_dir(m_testbed);
    const QString result = QString::fromUtf8(root);
    g_free(root);
    return result;
}

QString Testbed::fstatShimPath()
{
    // An installed program finds the shim where the installation put it, relative to its own
    // directory; a program in the build tree, where the build made it.
    const QString installed = QString::fromUtf8(KX_TESTBED_FSTAT_SHIM_INSTALLED);
    if (!installed.isEmpty() && QCoreApplication::instance()) {
        const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(installed);
        if (QFileInfo::exists(path))
            return QDir::cleanPath(path);
    }
    const QString built = QString::fromUtf8(KX_TESTBED_FSTAT_SHIM);
    return QFileInfo::exists(built) ? built : QString();
}

QProcessEnvironment Testbed::childEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString preload = QStringLiteral("libumockdev-preload.so.0");
    const QString shim = fstatShimPath();
    if (!shim.isEmpty())
        preload += QLatin1Char(':') + shim;
    env.insert(QStringLiteral("LD_PRELOAD"), preload);
    env.insert(QStringLiteral("UMOCKDEV_DIR"), rootDir());
    return env;
}
