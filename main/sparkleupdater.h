#pragma once

#include "kxupdater.h"

#include <QString>

// Drives the update library: configured once at construction, shut down at destruction.
class SparkleUpdater : public KXUpdater {
public:
    explicit SparkleUpdater(const QString &appcastUrl);
    ~SparkleUpdater() override;
    void checkForUpdates() override;
};
