#pragma once

#include <QString>
#include <QtGlobal>

class HIDProxy;
class UARTCommunicator;

// The bootloader's command set. Over USB the channel is the HID report ID; over RS485 it is
// the first payload byte of a message.
enum DfuChannel : quint8 {
    DFU_REPORT_COMMAND = 1,
    DFU_REPORT_DATA = 2,
    DFU_REPORT_STATUS = 3,
    DFU_REPORT_VERSION = 4,
    DFU_MSG_DISCOVER = 6,
};

// Command codes sent on DFU_REPORT_COMMAND. Over USB each is followed by a 32-bit
// little-endian parameter; over RS485 only DFU_CMD_SET_ADDRESS carries one.
enum DfuCommand : quint8 {
    DFU_CMD_SET_ADDRESS = 0x01,
    DFU_CMD_ERASE = 0x02,
    DFU_CMD_STM_DFU = 0x03,
    DFU_CMD_RESTART = 0x04,
    DFU_CMD_LAUNCH = 0x05,
    DFU_CMD_ERASE_STORAGE = 0x10,
};

// Busy bits of DfuDeviceInfo::flags.
enum DfuFlag : quint8 {
    DFU_FLAG_ERASING = 0x01,
    DFU_FLAG_WRITING = 0x02,
    // A further busy condition; only the storage erase tool waits for it.
    DFU_FLAG_BUSY_OTHER = 0x10,
};

// Status codes of the device's last operation (the texts are statusText's).
enum DfuStatus : quint8 {
    DFU_STATUS_OK = 0,
    DFU_STATUS_FLASH_OPERATION = 1,
    DFU_STATUS_BUSY = 2,
    DFU_STATUS_INVALID_ADDRESS = 3,
    DFU_STATUS_ALIGNMENT = 4,
    DFU_STATUS_NOT_ERASED = 5,
    DFU_STATUS_PROTECTED = 6,
    DFU_STATUS_CRC = 7,
    DFU_STATUS_OVERRUN = 8,
};

// Image bytes per data unit on each path.
constexpr int DFU_REPORT_UNIT = 56;
constexpr int DFU_BULK_UNIT = 512;
constexpr int DFU_UART_UNIT = 248;
// Payload of a data report: seven zero bytes, then the image bytes.
constexpr int DFU_REPORT_DATA_OFFSET = 7;
constexpr int DFU_REPORT_PAYLOAD = DFU_REPORT_DATA_OFFSET + DFU_REPORT_UNIT;
// Length of the status record on the wire.
constexpr int DFU_INFO_SIZE = 14;
// Over USB, a space at or below this base is the size itself; above it, the excess is.
constexpr quint32 DFU_USB_SPACE_BASE = 0x08000000;

// The bootloader's status record (14 bytes on the wire, little-endian).
struct DfuDeviceInfo {
    quint8 flags = 0;
    quint8 status = 0;
    quint32 address = 0;
    quint32 space = 0;
    quint32 board = 0;
};

// Decodes the 14-byte record at `data`; false (record untouched) when `size` is below 14.
// `reduceSpace` applies the USB rule for space values above DFU_USB_SPACE_BASE.
bool decodeDeviceInfo(const char *data, int size, bool reduceSpace, DfuDeviceInfo &info);

// The fixed English text of a status code ("unknown error" for codes outside the table).
QString statusText(quint8 code);

// Reads the status record as feature report 3. A short or failed read is retried once as an
// input report; when that one answers, the proxy keeps QUIRK_INPUT_VS_FEATURE for the open
// device (setDevice clears it). Call it from the
// thread that uses the proxy at the moment.
bool queryDeviceInfo(HIDProxy *proxy, DfuDeviceInfo &info);

// Sends the status request to the communicator's target and takes one reply within
// 4000000 / baud ms; only a 15-byte payload from the target counts. Call it from the thread
// that owns the communicator; it runs a local event loop while it waits.
bool queryDeviceInfo(UARTCommunicator *comm, DfuDeviceInfo &info);

// Length of the version text (feature report 4 over USB).
constexpr int DFU_VERSION_LENGTH = 32;

// Reads the bootloader's version text: feature report 4 with 32 bytes, as Latin-1 up to the
// first NUL. False when the read fails.
bool queryVersionText(HIDProxy *proxy, QString &text);
// Sends the version request to the communicator's target and takes its reply within
// 4000000 / baud ms: the payload after its first byte, as Latin-1 up to the first NUL. Only a
// reply from the target counts; messages queued before the request are dropped first, so that
// a late answer to an earlier request is not taken for this one.
bool queryVersionText(UARTCommunicator *comm, QString &text);
