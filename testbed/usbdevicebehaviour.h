#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

// What an emulated USB HID device answers. Every callback is optional and runs on umockdev's
// worker thread (never on the test's thread, which may be blocked inside hidapi or libusb
// waiting for the answer): guard shared state, and never wait for the test's thread.
struct UsbDeviceBehaviour {
    // GET_FEATURE (HIDIOCGFEATURE) of `reportId`: the payload after the ID byte; nullopt
    // refuses the request (EPIPE, as a stalled control transfer).
    std::function<std::optional<QByteArray>(quint8 reportId)> getFeature;
    // GET_INPUT_REPORT (HIDIOCGINPUT); same conventions as getFeature.
    std::function<std::optional<QByteArray>(quint8 reportId)> getInput;
    // SET_FEATURE (HIDIOCSFEATURE): the whole report as sent, ID byte first; false refuses.
    std::function<bool(const QByteArray &report)> setFeature;
    // An output report written to the hidraw node, ID byte first when numbered.
    std::function<void(const QByteArray &report)> outputReport;
    // One bulk OUT URB: a zero-length packet arrives as its own, empty call.
    std::function<void(quint8 endpoint, const QByteArray &data)> bulkOut;
    // True stalls that bulk OUT URB: the device never takes it (nothing is recorded, bulkOut is
    // not called) and the host waits until its timeout, then discards it.
    std::function<bool(quint8 endpoint, const QByteArray &data)> bulkOutStalls;
    // A bulk IN URB of up to `length` bytes: the data to return, or nullopt to leave the URB
    // pending (the host then times out and discards it).
    std::function<std::optional<QByteArray>(quint8 endpoint, int length)> bulkIn;
    // The raw bytes of string descriptor `index` (bLength, bDescriptorType, ...), to emulate
    // odd devices; nullopt: the descriptor built from the device's strings (UTF-16LE).
    std::function<std::optional<QByteArray>(quint8 index, quint16 langId)> stringDescriptor;
};
