// A child process for the test bed's own test: opens an emulated device through the real
// transport, the way the program would, and prints what it saw.
#include "hidproxydesktop.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc < 2)
        return 2;
    int failures = 0;
    {
        HIDProxyDesktop proxy;
        out << "devices " << proxy.devices(QStringLiteral("Tavrin"), QString()).join(QLatin1Char(','))
            << '\n';
        if (!proxy.setDevice(QString::fromLocal8Bit(argv[1]))) {
            out << "open failed\n";
            return 1;
        }
        out << "device " << proxy.device() << '\n';
        QByteArray status;
        failures += proxy.getFeature(14, status, 3) ? 0 : 1;
        out << "status " << status.toHex() << '\n';
        out << "interfaces " << proxy.interfaceCount() << '\n';
        failures += proxy.bulkWrite(1, QByteArray(128, 'p'), 1000) ? 0 : 1;
        proxy.close();
    }
    HIDProxyDesktop::cleanup();
    out << "failures " << failures << '\n';
    return failures == 0 ? 0 : 1;
}
