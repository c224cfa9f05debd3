#pragma once

#include "devicetype.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

struct QMetaObject;

// Pure functions over the device database document ("variables.json"); safe on any input.

struct DeviceDatabaseParse {
    bool ok = false;
    QString error; // why the document was refused, when !ok
    DeviceTypes types;
};

// The most device types a document may list: each becomes a button, and a list far beyond any
// real product range only keeps the window busy.
constexpr int MaxDeviceTypes = 1000;

// Parses the whole document. Fails when the bytes are not JSON, the top level is not an object,
// or "devices" lists more than MaxDeviceTypes types; a missing or malformed "devices" map yields
// no types, not a failure.
DeviceDatabaseParse parseDeviceDatabase(const QByteArray &bytes);

// The keys of `type` (all but "name" and "descr") that may be attached to an object of class
// `target` as dynamic properties, by the names they are stored under. A key that names a property
// `target` declares ("enabled", "styleSheet", "text"...), that does not survive the conversion to
// a Latin-1 property name unchanged, or that is one of Qt's own "_q_" names is left out: a
// database must not reconfigure the object. Left-out keys stay in the type's object.
QVariantMap typeProperties(const DeviceType &type, const QMetaObject &target);

// The "transport" of the first type (in key order) whose "id" list holds exactly `product`;
// empty when none does.
QString productTransport(const DeviceTypes &types, const QString &product);

// Index of the type whose key equals `key` exactly, or -1.
int findDeviceType(const DeviceTypes &types, const QString &key);
