#include "sparkleupdater.h"

// Placeholder until the update layer exists.
SparkleUpdater::SparkleUpdater(const QString &) {}
SparkleUpdater::~SparkleUpdater() = default;
void SparkleUpdater::checkForUpdates() {}
