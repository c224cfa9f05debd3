#pragma once

#include "listedserialport.h"
#include "optionvalues.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantHash>

class QSerialPort;
class QSettings;

// RS485 line parameters (keys group + "/Baud", "/Bits", "/Parity", "/FlowCtrl", "/StopBits"
// with the numbers of QSerialPort's enumerations) and the ports they may be applied to.
//
// A port counts as listed when QSerialPortInfo reports it under that name, or when its path
// is in the settings list "RS485/VirtualPorts": Qt lists only ports with a kernel driver
// behind them, so a pty made by socat or ser2net could not be used otherwise.
namespace SerialSettings {

constexpr int DefaultBaud = 115200;
constexpr int DefaultBits = 8;
constexpr int DefaultParity = 0;
constexpr int DefaultFlowCtrl = 0;
constexpr int DefaultStopBits = 1;

// Settings key of the virtual port list (a list of device paths).
QString virtualPortsKey();

// The virtual port paths stored in the application's default settings.
QStringList virtualPorts();

// Lists `path` as a port for the rest of this process, without storing it: a path a person
// named on the command line (kxdfu --device /dev/pts/7), which no enumeration reports. Call
// before any thread uses the ports.
void listForThisRun(const QString &path);

// The ports a user may pick: the system's ports, then the virtual ones whose path exists
// now (a virtual path the system also lists appears once).
QList<ListedSerialPort> availablePorts();

// True when `portName` is a system port name, a configured virtual port path or one listed for
// this run.
bool isListedPort(const QString &portName);

// The stored "RS485/Baud" of the application's default settings, or DefaultBaud when it is
// missing, not a number or outside MinBaud..MaxBaud (optionvalues.h): what a run without a
// --baud uses.
quint32 storedBaud();

// Stores the five defaults under `group`.
void writeDefaults(QSettings &settings, const QString &group);

// Binds `port` to the listed port `portName`, applies the stored parameters (writing the
// defaults on first use and repairing invalid stored values in the store) and opens it for
// reading and writing. False, with the port untouched, for a port that is not listed.
bool configureFromSettings(const QString &portName, QSettings &settings, const QString &group,
                           QSerialPort &port);

// The same from a hash holding the full keys (group + suffix): missing keys take their
// defaults, invalid values are replaced for this port only and nothing is stored.
bool configureFromHash(const QString &portName, const QVariantHash &cfg, const QString &group,
                       QSerialPort &port);

} // namespace SerialSettings
