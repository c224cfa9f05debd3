#pragma once

#include <QByteArray>
#include <QString>

// Decodes a USB string descriptor as the bootloaders send it (pure, for any byte sequence).
// `received` is what the control transfer returned. Returns false for a descriptor of the
// wrong type (logging "getDescriptorString: invalid return type"); a descriptor of three
// bytes or less is the empty string. A non-zero byte 3 marks a plain Latin-1 byte string,
// which some bootloaders send in place of UTF-16LE.
bool decodeStringDescriptor(const QByteArray &received, QString &text);
