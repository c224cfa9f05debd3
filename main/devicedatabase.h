#pragma once

#include "devicetype.h"

#include <QByteArray>
#include <QString>

// Pure functions over the device database document ("variables.json"); safe on any input.

struct DeviceDatabaseParse {
    bool ok = false;
    QString error; // why the document was refused, when !ok
    DeviceTypes types;
};

// Parses the whole document. Fails only when the bytes are not JSON or the top level is not an
// object; a missing or malformed "devices" map yields no types, not a failure.
DeviceDatabaseParse parseDeviceDatabase(const QByteArray &bytes);

// The "transport" of the first type (in key order) whose "id" list holds exactly `product`;
// empty when none does.
QString productTransport(const DeviceTypes &types, const QString &product);

// Index of the type whose key equals `key` exactly, or -1.
int findDeviceType(const DeviceTypes &types, const QString &key);
