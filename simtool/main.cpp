// kxdfu-sim: simulated DFU bootloaders for trying kxdfu and kxhiddfu without hardware. The same
// device model the tests use, on a pseudo-terminal RS485 bus or behind emulated USB devices.

#include "exitstatus.h"
#include "identity.h"
#include "signalwatcher.h"
#include "simsessions.h"
#include "simtoolarguments.h"
#include "testbed.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

const char *const kPreload = "libumockdev-preload.so.0";
const char *const kPreloadedMark = "KXDFU_SIM_PRELOADED";

// The USB emulation works only in a process that runs under umockdev's preload library: starts
// this program again under it. Returns only when that cannot be done.
void restartUnderPreload(char *argv[])
{
    if (std::getenv(kPreloadedMark))
        return;
    QByteArray preload = kPreload;
    if (const char *other = std::getenv("LD_PRELOAD"); other && *other)
        preload += QByteArray(":") + other;
    ::setenv("LD_PRELOAD", preload.constData(), 1);
    ::setenv(kPreloadedMark, "1", 1);
    ::execv("/proc/self/exe", argv);
}

bool preloadActive()
{
    // The loader skips a preload library it cannot find, with no more than a warning.
    void *handle = ::dlopen(kPreload, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle && Testbed::available();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setProgramIdentity();
    const SimToolRequest request = parseSimToolArguments(QCoreApplication::arguments());
    QTextStream out(stdout);
    QTextStream err(stderr);
    switch (request.mode) {
    case SimToolRequest::Help:
        if (!request.error.isEmpty())
            break;
        out << simToolHelpText();
        return EXIT_OK;
    case SimToolRequest::Version:
        out << "kxdfu-sim " << QCoreApplication::applicationVersion() << '\n';
        return EXIT_OK;
    default:
        break;
    }
    if (!request.error.isEmpty()) {
        err << "kxdfu-sim: " << request.error
            << "\nRun \"kxdfu-sim --help\" for the modes, options and device keys.\n";
        return EXIT_USAGE;
    }
    if (request.mode == SimToolRequest::Usb && !preloadActive()) {
        restartUnderPreload(argv);
        err << "kxdfu-sim: the USB emulation needs umockdev's preload library " << kPreload
            << " (Debian package umockdev)\n";
        return EXIT_NOT_STARTED;
    }
    SignalWatcher::install();
    if (request.mode == SimToolRequest::Usb)
        return runUsbCommand(request);
    return runRs485Bus(request);
}
