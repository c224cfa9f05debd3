#pragma once

#include "kxupdater.h"

#include <QString>

// The application updater over the update library's C interface (upd/updatelayer.h): configures
// the library once at construction from the application's identity and the settings
// "Updates/Auto" and "Updates/Interval" (days), hands it the update-signing public key, and starts
// it; the library then checks on its own at that interval. Destruction shuts the library down.
// Used on the GUI thread only; one instance per process.
class SparkleUpdater : public KXUpdater {
public:
    explicit SparkleUpdater(const QString &appcastUrl);
    ~SparkleUpdater() override;
    SparkleUpdater(const SparkleUpdater &) = delete;
    SparkleUpdater &operator=(const SparkleUpdater &) = delete;

    // An interactive check: the library shows its answer in a dialog.
    void checkForUpdates() override;
};
