#pragma once

#include "simdevicedescription.h"

#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QTextStream;
class SimBootloader;

// The devices of one kxdfu-sim run: their models, the protocol trace they leave in the log,
// and what is left of them at the end (summary, flashed images).
//
// Main thread only; the models themselves are thread-safe and served by the line's thread or
// umockdev's.
class SimDevices {
public:
    struct Device {
        // How the programs name it: PORT@ADDRESS (RS485) or the hidraw node (USB).
        QString id;
        // The image file's name in --image DIR, without the directory.
        QString imageName;
        SimDeviceDescription description;
        std::unique_ptr<SimBootloader> model;
        // How much of its timeline and violations the log holds.
        int traced = 0;
        int violationsLogged = 0;
    };

    SimDevices();
    ~SimDevices();

    // Opens `logFile` for the trace (replacing it) and makes `imageDir`, each unless empty;
    // false with `error` (a sentence) when either cannot be written.
    bool prepareOutput(const QString &logFile, const QString &imageDir, QString *error);
    // Writes the events of a run's start (one per device) to the log.
    void logDevices(const QString &transport);

    Device &add(const SimDeviceDescription &description);
    QList<Device *> devices();

    // Violations found outside any one device (the line's framing), under the line's id.
    void setLineViolations(const QString &lineId, const QStringList &violations);

    // Appends what happened since the last call to the log (nothing without a log).
    void flushTrace();

    // Flushes the trace, writes the images to `imageDir` (unless empty), prints the summary to
    // `out` and logs one summary event per device. False when an image could not be written
    // (said in `out`).
    bool finish(const QString &imageDir, QTextStream &out);
    // Protocol violations of all devices and the line.
    int violationCount() const;

private:
    void log(const QJsonObject &event);

    QList<Device *> m_devices;
    QFile m_log;
    QString m_lineId;
    QStringList m_lineViolations;
    int m_lineViolationsLogged = 0;
};
