#include "hiddfu_worker.h"

#include <QFile>
#include <cstring>

qint64 hiddfu_worker::readUnit(QFile *file, char *buffer, int unit)
{
    const qint64 n = file->read(buffer, unit);
    if (n < 0)
        return -1;
    std::memset(buffer + n, 0, size_t(unit - n));
    return n;
}
