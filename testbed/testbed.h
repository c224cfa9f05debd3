#pragma once

#include "emulatedserialadapter.h"
#include "emulatedusbdevice.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

struct _UMockdevTestbed;

// The process's umockdev test bed: emulated USB HID devices and USB serial adapters that the
// real hidapi (hidraw), libusb and Qt SerialPort reach through their usual kernel interfaces.
//
// Needs the process to run with LD_PRELOAD=libumockdev-preload.so.0 (KX_TESTBED_ENV in
// CMake); without it available() is false and tests skip (KX_REQUIRE_TESTBED). One test bed per
// process: umockdev's preload tracks a small number of /dev descriptors over the process's
// life, so devices are added and kept rather than re-created per test. The devices live until
// shutdown(), which also runs at exit.
//
// Use from the test's thread; the devices' handlers run on umockdev's worker thread.
class Testbed {
public:
    // True when the umockdev preload is active in this process.
    static bool available();
    // The process's test bed, created on first use; null when not available.
    static Testbed *instance();
    // Waits until umockdev has released every connection, then frees the devices and the test
    // bed (SIGHUP is ignored meanwhile: hidapi opens the hidraw pty as controlling terminal).
    static void shutdown();

    EmulatedUsbDevice *addUsbDevice(const UsbDeviceDesc &desc, const UsbDeviceBehaviour &behaviour = {});
    EmulatedSerialAdapter *addSerialAdapter(const SerialAdapterDesc &desc = {});

    QString rootDir() const;
    // Environment for a child process served by this test bed's handlers (the real program):
    // the umockdev preload plus the fstat shim, and UMOCKDEV_DIR.
    QProcessEnvironment childEnvironment() const;

    // The fstat shim a child process is given (empty when neither an installed nor a built one
    // is found).
    static QString fstatShimPath();

    // Connections to all emulated nodes that umockdev has not released yet.
    int connections() const;

    ~Testbed();

private:
    Testbed();
    bool waitForReleasedConnections(int timeoutMs) const;

    _UMockdevTestbed *m_testbed = nullptr;
    int m_nextUsbNumber = 1;
    int m_nextTtyNumber = 0;
    QList<EmulatedUsbDevice *> m_usbDevices;
    QList<EmulatedSerialAdapter *> m_serialAdapters;
};

// Skips the current test function when the test bed cannot run in this process.
#define KX_REQUIRE_TESTBED()                                                                                 \
    do {                                                                                                     \
        if (!Testbed::instance())                                                                            \
            QSKIP("needs LD_PRELOAD=libumockdev-preload.so.0 (run it through ctest)");                       \
    } while (false)
