#pragma once

#include <QString>
#include <QVariant>

class DeviceConnection;
struct DfuPackage;

// The steps of a flash that the one-device and the many-device runs share, so that both say
// and check the same.

// The text of a runner event that ends an operation, as the DFU page words it.
QString runnerEventText(int code, const QVariant &param);

// The exit status of a run that SIGINT or SIGTERM stopped.
int interruptedStatus(int signalNumber);

// Asks the open device for its status record and checks the package against it (board, space).
// EXIT_OK, or EXIT_REFUSED with the refusal in `error`; `detail` gets what was found.
int checkPackageFits(DeviceConnection &device, const DfuPackage &package, const QString &fileName, QString &error,
                     QString *detail = nullptr);
