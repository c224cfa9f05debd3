#pragma once

#include "hiddfu_worker.h"

#include <optional>

class HIDProxy;

// Flashes and erases a USB device through the page's HIDProxy (the handle).
//
// Lives in the runner's worker thread and calls the proxy from there; the proxy stays owned
// by the GUI thread, whose page leaves it alone while an operation runs.
//
// Flashing tries the vendor bulk interface first (512-byte transfers on interface 1) and
// falls back to HID data reports (56 image bytes each) when the device has no such interface
// or refuses the very first transfer. Both paths erase for the body length, write the body
// from its second unit on, then write the first unit last at offset 0, so that a flash that
// stops half-way never leaves a bootable but incomplete image.
class hiddfu_usb_worker : public hiddfu_worker {
    Q_OBJECT

public:
    explicit hiddfu_usb_worker(QObject *parent = nullptr);

protected:
    void flash(void *vhandle, QFile *iofile) override;
    void eeprom_erase(void *handle) override;

private:
    // Runs the bulk path. True when the operation is settled (finished() emitted); false
    // when the report path has to do the whole flash instead.
    bool flashBulk(HIDProxy *proxy, QFile *file, qint64 start, qint64 length);
    void flashReports(HIDProxy *proxy, QFile *file, qint64 start, qint64 length);
    // Sends an erase command (`command` with `param`), logs "Erasing..." and waits until the
    // device clears its erasing flag, with a progress tick per poll. Empty when the command
    // could not be sent; the caller decides what each outcome means for its operation.
    std::optional<Wait> erase(HIDProxy *proxy, quint8 command, quint32 param, DfuDeviceInfo &info);
    // Sends a five-byte command report: the code and its 32-bit little-endian parameter.
    // False without sending once a stop was requested; so is sendData.
    bool sendCommand(HIDProxy *proxy, quint8 command, quint32 param);
    bool sendData(HIDProxy *proxy, const char (&report)[DFU_REPORT_PAYLOAD]);
    // Emits the event, then finished(false).
    void fail(int code, const QVariant &param);
};
