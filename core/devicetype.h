#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

// One entry of the device database's "devices" map: the type's key (what --type names) and its
// object ("name", "descr", "transport", "id", "select" and any extra keys, kept as read).
struct DeviceType {
    QString key;
    QJsonObject object;
};

// Device types in ascending order of their keys' UTF-16 code units.
using DeviceTypes = QVector<DeviceType>;
