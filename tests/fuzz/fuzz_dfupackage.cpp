// The package reader: any input must give a result whose body lies inside the input, with the
// source left at the body.

#include "dfupackage.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    const DfuPackage package = readDfuPackage(source);
    if (package.result != DfuPackage::Ok)
        return 0;
    if (package.bodyOffset < 12 || package.bodyOffset + package.bodyLength != qint64(size) ||
        source.pos() != package.bodyOffset)
        std::abort();
    return 0;
}
