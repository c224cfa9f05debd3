#pragma once

#include "dfuprotocol.h"
#include "droparea.h"
#include "hiddfu.h"
#include "hiddfu_runner.h"
#include "recordingprompts.h"
#include "simbootloader.h"
#include "simhidproxy.h"

#include <QFile>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>

// Knobs shared by every proxy one page creates (one per search attempt).
struct ProxyControl {
    // The device is listed from this attempt on; 0: never.
    int plugOnTick = 1;
    int created = 0;
    // Busy bits added to every status record the device reports.
    quint8 extraFlags = 0;
    // Status reads fail (feature and input alike).
    bool failStatus = false;
    // Output reports as the proxy wrote them (ID byte first, full size).
    QList<QByteArray> reports;
    QPointer<HIDProxy> last;
};

// The simulated bootloader's proxy with a plug, status faults and a record of the raw reports.
class TestProxy : public SimHidProxy {
public:
    TestProxy(SimBootloader *device, ProxyControl *control, bool listed)
        : SimHidProxy(device), m_control(control), m_listed(listed)
    {
    }

    QStringList devices(const QString &manufacturer, const QString &product) override
    {
        return m_listed ? SimHidProxy::devices(manufacturer, product) : QStringList();
    }

    bool getFeature(int length, QByteArray &data, int reportId = -1) override
    {
        const bool status = featureReportId(reportId) == DFU_REPORT_STATUS;
        if (status && m_control->failStatus) {
            data.clear();
            return false;
        }
        const bool ok = SimHidProxy::getFeature(length, data, reportId);
        if (ok && status && !data.isEmpty())
            data[0] = char(quint8(data[0]) | m_control->extraFlags);
        return ok;
    }

protected:
    bool writeReport(int length) override
    {
        m_control->reports.append(QByteArray(m_output, length));
        return SimHidProxy::writeReport(length);
    }

private:
    ProxyControl *m_control;
    bool m_listed;
};

// One page over the simulated USB bootloader, with recorded prompts and a folder for packages.
class UsbFixture {
public:
    explicit UsbFixture(const SimDeviceConfig &config = SimDeviceConfig())
        : device(config), owned(std::make_unique<HIDDfu>()), page(*owned)
    {
        prompts = new RecordingPrompts;
        page.setPrompts(std::unique_ptr<PagePrompts>(prompts));
        page.setProxyFactory([this]() -> HIDProxy * {
            ++control.created;
            const bool listed = control.plugOnTick > 0 && control.created >= control.plugOnTick;
            auto *proxy = new TestProxy(&device, &control, listed);
            control.last = proxy;
            return proxy;
        });
        page.setTransport(QStringLiteral("usb"));
        page.setProducts({QStringLiteral("KX Bootloader")});
    }

    // Starts the search and runs the first attempt at once.
    bool attach()
    {
        if (!page.startSearch())
            return false;
        page.connectDfu();
        return page.isConnected();
    }

    QString writePackage(const QByteArray &bytes, const QString &name = QStringLiteral("pkg.dfu"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    void drop(const QString &path)
    {
        emit page.findChild<DropArea *>(QStringLiteral("dfuDropArea"))->changed(path);
    }

    template <typename T> T *child(const char *name) const
    {
        return page.findChild<T *>(QLatin1String(name));
    }

    QString currentPage() const
    {
        return child<QStackedWidget>("stackedWidget")->currentWidget()->objectName();
    }
    bool controlsEnabled() const { return child<QWidget>("controlWidget")->isEnabled(); }
    QString log() const { return child<QTextBrowser>("dfuLog")->toPlainText(); }
    hiddfu_runner *runner() const { return page.findChild<hiddfu_runner *>(); }

    SimBootloader device;
    ProxyControl control;
    QTemporaryDir dir;
    // The page, owned here so that a test can destroy it early (then `page` must not be used).
    std::unique_ptr<HIDDfu> owned;
    HIDDfu &page;
    RecordingPrompts *prompts = nullptr;
};
