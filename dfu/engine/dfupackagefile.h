#pragma once

#include "dfupackage.h"

#include <QString>

#include <memory>

class QFile;

// The checks every front end makes on a package file before a device hears of it, and their
// refusals in the words the DFU page shows (translated in the page's context, so both
// programs say the same in every language).

// Opens `path` read-only when it is a regular file. The open itself does not wait, so a FIFO
// or a device node (which would block the open or the reads for ever) is refused, also one
// put there meanwhile. Null with the refusal in `error` otherwise.
std::unique_ptr<QFile> openDfuPackageFile(const QString &path, QString *error);

// The refusal of a package that readDfuPackage did not accept; empty for DfuPackage::Ok.
// `fileName` is the package's name without its folder.
QString dfuPackageRefusal(DfuPackage::Result result, const QString &fileName);

// The refusal of a package built for another board than the device's (or whose device did not
// answer its status query).
QString dfuBoardRefusal(const QString &fileName);

// The refusal of a body `excess` bytes larger than the device's space (dfuBodyExcess).
QString dfuSizeRefusal(qint64 excess);
