#include "devicedatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>
#include <QStringList>
#include <algorithm>

DeviceDatabaseParse parseDeviceDatabase(const QByteArray &bytes)
{
    DeviceDatabaseParse result;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (doc.isNull()) {
        result.error = QStringLiteral("JSON error at offset %1: %2")
                           .arg(parseError.offset)
                           .arg(parseError.errorString());
        return result;
    }
    if (!doc.isObject()) {
        result.error = QStringLiteral("the top level is not an object");
        return result;
    }
    const QJsonObject devices = doc.object().value(QLatin1String("devices")).toObject();
    if (devices.size() > MaxDeviceTypes) {
        result.error = QStringLiteral("more than %1 device types").arg(MaxDeviceTypes);
        return result;
    }
    result.ok = true;

    QStringList keys = devices.keys();
    // QString's operator< compares UTF-16 code units, which is the order the types are shown in.
    std::sort(keys.begin(), keys.end());
    // Qt's parser can keep a key twice when keys hold NUL characters and escapes; one type each.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    result.types.reserve(keys.size());
    for (const QString &key : qAsConst(keys))
        result.types.append({key, devices.value(key).toObject()});
    return result;
}

QString productTransport(const DeviceTypes &types, const QString &product)
{
    for (const DeviceType &type : types) {
        const QJsonArray ids = type.object.value(QLatin1String("id")).toArray();
        if (ids.contains(QJsonValue(product)))
            return type.object.value(QLatin1String("transport")).toString();
    }
    return {};
}

int findDeviceType(const DeviceTypes &types, const QString &key)
{
    for (int i = 0; i < types.size(); ++i) {
        if (types.at(i).key == key)
            return i;
    }
    return -1;
}

QVariantMap typeProperties(const DeviceType &type, const QMetaObject &target)
{
    QVariantMap properties;
    for (auto it = type.object.constBegin(); it != type.object.constEnd(); ++it) {
        const QString &key = it.key();
        if (key == QLatin1String("name") || key == QLatin1String("descr"))
            continue;
        // setProperty() takes a NUL-terminated Latin-1 name: "enabled\u0000x" or a key with
        // characters outside Latin-1 would reach another property than the one stored.
        const QByteArray name = key.toLatin1();
        if (name.isEmpty() || name.contains('\0') || QString::fromLatin1(name) != key)
            continue;
        if (name.startsWith("_q_") || target.indexOfProperty(name.constData()) >= 0)
            continue;
        properties.insert(key, it.value().toVariant());
    }
    return properties;
}
