/*
 * Keeps the models of one run's simulated devices and turns what they record into a JSON Lines log
 * and an end-of-run summary. Devices are added one by one, each owning its model, and logDevices
 * writes their start events. flushTrace is called repeatedly and appends only new timeline entries
 * and violations, tracked by per-device counters. finish flushes once more, prints the summary,
 * writes the images and logs one summary event per device. The line's framing violations are set
 * from outside and logged the same way under the line's id.
 */
#include "simdevices.h"

#include "optionvalues.h"
#include "simbootloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

namespace {
// Violations listed per device in the summary; the log holds all of them.
constexpr int kListedViolations = 10;
} // namespace

SimDevices::SimDevices() = default;

SimDevices::~SimDevices()
{
    // The list holds raw pointers this object owns; each Device's model goes with it.
    qDeleteAll(m_devices);
}

bool SimDevices::prepareOutput(const QString &logFile, const QString &imageDir, QString *error)
{
    if (!logFile.isEmpty()) {
        m_log.setFileName(logFile);
        // Truncate: an earlier run's log is replaced, not extended.
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            *error = QStringLiteral("cannot write the log %1: %2").arg(logFile, m_log.errorString());
            return false;
        }
    }
    // mkpath also succeeds when the directory already exists.
    if (!imageDir.isEmpty() && !QDir().mkpath(imageDir)) {
        *error = QStringLiteral("cannot make the image directory %1").arg(imageDir);
        return false;
    }
    return true;
}

void SimDevices::log(const QJsonObject &event)
{
    if (!m_log.isOpen())
        return;
    // Compact JSON holds no newlines, so each event is exactly one line of the file.
    m_log.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

SimDevices::Device &SimDevices::add(const SimDeviceDescription &description)
{
    // Each Device lives on the heap, so the reference returned stays valid while more devices are
    // appended.
    auto *device = new Device;
    device->description = description;
    device->model = std::make_unique<SimBootloader>(description.config);
    m_devices.append(device);
    return *device;
}

QList<SimDevices::Device *> SimDevices::devices()
{
    return m_devices;
}

void SimDevices::logDevices(const QString &transport)
{
    for (const Device *device : qAsConst(m_devices)) {
        const SimDeviceConfig &config = device->description.config;
        QJsonObject event{{QStringLiteral("event"), QStringLiteral("device")},
                          {QStringLiteral("device"), device->id},
                          {QStringLiteral("transport"), transport},
                          {QStringLiteral("board"), hexWordText(config.board)},
                          {QStringLiteral("space"), qint64(config.space)},
                          {QStringLiteral("version"), QString::fromUtf8(config.version)},
                          {QStringLiteral("description"), device->description.text}};
        // Only the rs485 transport adds address and name; any other transport name gets the USB
        // fields product, serial and bulk.
        if (transport == QLatin1String("rs485")) {
            event.insert(QStringLiteral("address"), device->description.address);
            event.insert(QStringLiteral("name"), QString::fromUtf8(device->description.name));
        } else {
            event.insert(QStringLiteral("product"), device->description.product);
            event.insert(QStringLiteral("serial"), device->description.serial);
            event.insert(QStringLiteral("bulk"), config.vendorInterface);
        }
        log(event);
    }
    // Flushed so the start events are on disk before serving begins.
    if (m_log.isOpen())
        m_log.flush();
}

void SimDevices::setLineViolations(const QString &lineId, const QStringList &violations)
{
    // Replaces the whole list on each call; flushTrace logs only entries from
    // m_lineViolationsLogged on, so entries already logged must keep their positions.
    m_lineId = lineId;
    m_lineViolations = violations;
}

void SimDevices::flushTrace()
{
    if (!m_log.isOpen())
        return;
    for (Device *device : qAsConst(m_devices)) {
        // A copy of the timeline, where `traced` counts entries already logged: with traced at 3
        // and five entries, entries 3 and 4 are logged and traced becomes 5.
        const QList<SimBootloader::Stamp> timeline = device->model->timeline();
        for (int i = device->traced; i < timeline.size(); ++i) {
            log({{QStringLiteral("event"), QStringLiteral("trace")},
                 {QStringLiteral("device"), device->id},
                 {QStringLiteral("us"), timeline.at(i).us},
                 {QStringLiteral("what"), timeline.at(i).what}});
        }
        device->traced = timeline.size();
        const QStringList violations = device->model->violations();
        // Violations follow the same rule with their own counter, so none is logged twice across
        // calls.
        for (int i = device->violationsLogged; i < violations.size(); ++i) {
            log({{QStringLiteral("event"), QStringLiteral("violation")},
                 {QStringLiteral("device"), device->id},
                 {QStringLiteral("what"), violations.at(i)}});
        }
        device->violationsLogged = violations.size();
    }
    for (int i = m_lineViolationsLogged; i < m_lineViolations.size(); ++i) {
        log({{QStringLiteral("event"), QStringLiteral("violation")},
             {QStringLiteral("device"), m_lineId},
             {QStringLiteral("what"), m_lineViolations.at(i)}});
    }
    m_lineViolationsLogged = m_lineViolations.size();
    m_log.flush();
}

int SimDevices::violationCount() const
{
    // Counts every violation the models and the line hold, whether logged yet or not.
    int count = m_lineViolations.size();
    for (const Device *device : m_devices)
        count += device->model->violations().size();
    return count;
}

bool SimDevices::finish(const QString &imageDir, QTextStream &out)
{
    // The trace is flushed first, so the log's summary events come after every trace and violation
    // event.
    flushTrace();
    bool written = true;
    out << "Summary:\n";
    for (Device *device : qAsConst(m_devices)) {
        const SimBootloader &model = *device->model;
        const QByteArray image = model.image(model.writtenExtent());
        // The hash stays empty when nothing was written, which the log shows as an empty sha256.
        const QString sha =
            image.isEmpty()
                ? QString()
                : QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
        const QStringList violations = model.violations();
        // Erases are counted as transcript lines starting with "erase", over the whole run rather
        // than since the last erase.
        const int erases = model.transcript().filter(QRegularExpression(QStringLiteral("^erase"))).size();
        out << QStringLiteral("  %1: %2 erase(s), %3 data unit(s) since the last erase, %4 bytes written, "
                              "last status %5, "
                              "%6 protocol violation(s)\n")
                   .arg(device->id)
                   .arg(erases)
                   .arg(model.dataUnits())
                   .arg(model.writtenBytes())
                   .arg(model.lastStatus())
                   .arg(violations.size());
        out << QStringLiteral("    image: %1\n")
                   .arg(image.isEmpty() ? QStringLiteral("nothing written")
                                        : QStringLiteral("%1 bytes, SHA-256 %2").arg(image.size()).arg(sha));
        // At most kListedViolations are printed: 13 violations give 10 lines, then "... and 3
        // more".
        for (int i = 0; i < qMin(violations.size(), kListedViolations); ++i)
            out << "    violation: " << violations.at(i) << '\n';
        if (violations.size() > kListedViolations)
            out << QStringLiteral("    ... and %1 more\n").arg(violations.size() - kListedViolations);

        QString imagePath;
        if (!imageDir.isEmpty()) {
            imagePath = QDir(imageDir).filePath(device->imageName);
            QSaveFile file(imagePath);
            // QSaveFile writes to the final path only on commit, so a failed write leaves no
            // partial image; opening, a full-length write and the commit must all succeed.
            if (file.open(QIODevice::WriteOnly) && file.write(image) == image.size() && file.commit()) {
                out << "    written to " << imagePath << '\n';
            } else {
                out << "    cannot write " << imagePath << ": " << file.errorString() << '\n';
                // Cleared so the summary event records no image path for a failed write, and
                // `written` makes finish return false.
                imagePath.clear();
                written = false;
            }
        }
        log({{QStringLiteral("event"), QStringLiteral("summary")},
             {QStringLiteral("device"), device->id},
             {QStringLiteral("erases"), erases},
             {QStringLiteral("units"), model.dataUnits()},
             {QStringLiteral("bytes"), model.writtenBytes()},
             {QStringLiteral("status"), int(model.lastStatus())},
             {QStringLiteral("violations"), violations.size()},
             {QStringLiteral("imageBytes"), image.size()},
             {QStringLiteral("sha256"), sha},
             {QStringLiteral("image"), imagePath}});
    }
    // Line violations get a list capped like the devices' lists, but no count of the rest.
    if (!m_lineViolations.isEmpty()) {
        out << QStringLiteral("  %1 (the line): %2 framing violation(s)\n")
                   .arg(m_lineId)
                   .arg(m_lineViolations.size());
        for (int i = 0; i < qMin(m_lineViolations.size(), kListedViolations); ++i)
            out << "    violation: " << m_lineViolations.at(i) << '\n';
    }
    out.flush();
    if (m_log.isOpen())
        m_log.flush();
    return written;
}
