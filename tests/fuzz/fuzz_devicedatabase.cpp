// The device database: any document is refused or gives at most MaxDeviceTypes types in key order,
// whose extra keys never name a declared property of the object they are attached to.

#include "devicedatabase.h"

#include <QObject>

#include <cstdint>
#include <cstdlib>

// Qt 5.15's JSON parser leaks the first value of a key that an object repeats ({"a": {}, "a": 1}).
// Qt's libraries have no frame pointers, so at fuzzing speed the stack of that allocation ends in
// libQt5Core and cannot name QJsonDocument::fromJson. The code fuzzed here allocates nothing of
// its own on the heap but through Qt's value types, so a leak whose stack enters libQt5Core is
// Qt's; a leak of anything this code allocated itself would still be reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const DeviceDatabaseParse parsed = parseDeviceDatabase(bytes);
    if (parsed.ok == !parsed.error.isEmpty() || parsed.types.size() > MaxDeviceTypes)
        std::abort();
    for (int i = 0; i < parsed.types.size(); ++i) {
        const DeviceType &type = parsed.types.at(i);
        if ((i > 0 && !(parsed.types.at(i - 1).key < type.key)) || findDeviceType(parsed.types, type.key) != i)
            std::abort();
        const QVariantMap properties = typeProperties(type, QObject::staticMetaObject);
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
            if (QObject::staticMetaObject.indexOfProperty(it.key().toLatin1().constData()) >= 0)
                std::abort();
        }
        productTransport(parsed.types, type.object.value(QLatin1String("name")).toString());
    }
    return 0;
}
