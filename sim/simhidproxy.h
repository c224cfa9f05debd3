#pragma once

#include "hidproxy.h"

class SimBootloader;

// A HIDProxy whose device is a SimBootloader, for fast tests of everything above the proxy.
//
// The device is listed as "1209:df00:SIM0001" with manufacturer "Tavrin" and product
// "KX Bootloader". It has the HID interface 0 and, when the model's config says so, the
// vendor bulk interface 1. Reports go through the base class's buffers, so the device sees
// exactly the full-size reports HIDProxyDesktop would write; bulk writes follow the desktop
// proxy's zero-length-packet rule. Calls may come from any one thread at a time, as with the
// real proxy.
class SimHidProxy : public HIDProxy {
    Q_OBJECT

public:
    static QString deviceName() { return QStringLiteral("1209:df00:SIM0001"); }

    explicit SimHidProxy(SimBootloader *device, QObject *parent = nullptr);
    ~SimHidProxy() override;

    QStringList devices(int vid, int pid, const QString &product) override;
    QStringList devices(const QString &manufacturer, const QString &product) override;
    QString device() override;
    bool setDevice(const QString &name) override;
    USBClass deviceClass() override;
    int interfaceCount() override;
    USBClass interfaceClass(int interface) override;
    int endpointCount(int interface) override;
    bool isOpen() override { return m_open; }
    bool isSupported() override { return true; }
    void close() override;
    int quirks() override { return m_quirks; }
    void setQuirks(int quirks) override { m_quirks = quirks; }
    bool getFeature(int length, QByteArray &data, int reportId = -1) override;
    bool bulkWrite(int interface, const QByteArray &data, int timeout) override;
    QByteArray bulkRead(int interface, int length, int timeout, bool *ok = nullptr) override;

    // Output reports written and feature (or input) reads made so far.
    int reportsWritten() const { return m_reportsWritten; }
    int featureReads() const { return m_featureReads; }

protected:
    int readReport() override;
    bool writeReport(int length) override;
    bool sendFeature(const char *data, int length) override;

private:
    SimBootloader *m_device;
    bool m_open = false;
    int m_quirks = 0;
    int m_reportsWritten = 0;
    int m_featureReads = 0;
};
