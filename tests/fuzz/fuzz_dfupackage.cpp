// libFuzzer target for the package reader: any input must give a result whose body lies
// inside the input, with the source left at the body. Built with clang, coverage on the
// library too (each command on one line):
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKX_FUZZ=ON
//         -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined
//   cmake --build build-fuzz --target fuzz_dfupackage
//   build-fuzz/tests/dfu/fuzz_dfupackage -max_total_time=60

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
