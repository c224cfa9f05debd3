#pragma once

#include "serialsettings.h"
#include "simbootloader.h"
#include "simrs485line.h"
#include "uartcommunicator.h"

#include <QSettings>

// A simulated RS485 device on a pseudo-terminal and the program's communicator on the other
// end, opened as a virtual port and addressed to the device.
struct Rs485Device {
    static constexpr quint8 BusAddress = 5;

    explicit Rs485Device(const SimDeviceConfig &config) : sim(config), line(&sim)
    {
        sim.setBusAddress(BusAddress);
        QSettings().setValue(SerialSettings::virtualPortsKey(), QStringList{line.portPath()});
        comm.setTarget(BusAddress);
        opened = line.isValid() && comm.open(line.portPath());
    }
    QStringList violations() const { return sim.violations() + line.violations(); }

    SimBootloader sim;
    SimRs485Line line;
    UARTCommunicator comm;
    bool opened = false;
};
