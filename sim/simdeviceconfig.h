#pragma once

#include <QByteArray>
#include <QtGlobal>

// A simulated bootloader and its failure modes, as data (see SimBootloader).
struct SimDeviceConfig {
    quint32 space = 128 * 1024;
    // The space word as the device reports it (some add 0x08000000); 0 = space.
    quint32 reportedSpace = 0;
    quint32 board = 0x00C0FFEE;
    QByteArray version = "KXBL 2.1 SPI";
    quint32 pageSize = 2048;
    // Status polls that still see the busy flag after an erase, a data unit and a storage
    // erase.
    int erasePolls = 1;
    int writePolls = 1;
    int storageErasePolls = 1;
    // Busy by time instead (-1: by polls): microseconds a data unit and an erase (of either
    // kind) keep the device busy after they arrived.
    int unitTimeUs = -1;
    int eraseTimeUs = -1;
    // Whether the write offset in the status record moves on with each unit the device has
    // written; false: it stays where the last set-address put it.
    bool advanceOffset = true;
    // USB: whether the device has a second interface (with bulk endpoints) next to its HID
    // interface, and that interface's class; only the vendor class 0xFF carries image data.
    bool vendorInterface = true;
    quint8 interface1Class = 0xFF;
    // USB: whether the host can read the device's USB descriptors at all (the proxy then
    // reports no interfaces).
    bool usbDescriptorsReadable = true;

    // Failure injection.
    // Timed busy only: the busy flag shows this many microseconds after the unit or erase
    // arrived, though the device is busy from its arrival (a unit then is lost).
    int lateBusyUs = 0;
    // The data unit with this index (0-based, counted from the erase) ends with failStatus.
    int failUnit = -1;
    quint8 failStatus = 0;
    // After the data unit with this index (0-based, counted from the erase) the write address
    // jumps one unit further on, as in a device that skipped a unit; the status reports the
    // jumped offset (when it reports the offset at all).
    int offsetJumpUnit = -1;
    // The erase (or the storage erase) ends with this status instead of 0; it shows while
    // the busy flag is still set.
    quint8 eraseStatus = 0;
    quint8 storageEraseStatus = 0;
    // The bulk transfer with this index (0-based, over the device's life, zero-length
    // packets not counted) fails.
    int bulkFailAt = -1;
    // The status report answers only 13 bytes unless read as an input report.
    bool shortFeature = false;
    // After this many data units the device is gone: every access fails.
    int vanishAfterUnits = -1;
    // The address the device echoes in its status after a set-address (-1: the real one).
    qint64 echoAddress = -1;
    // RS485: status requests that arrive within this many ms of an erase get no reply, as
    // from a device whose processor stalls while it erases its whole area.
    int statusSilenceMs = 0;
    // USB: the output report carrying the launch command fails; the device never sees it.
    bool refuseLaunch = false;
    // RS485: garbage bytes and a frame with a bad checksum go out ahead of each of the
    // device's replies (what a noisy line delivers), as SimRs485Line::setNoise does for a line.
    bool lineNoise = false;
};
