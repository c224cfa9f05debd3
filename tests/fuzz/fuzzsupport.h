#pragma once

#include <QtGlobal>

// Silences Qt's messages: the parsers log what they refuse, and a fuzzer calls them millions of
// times. Call from LLVMFuzzerInitialize.
inline void silenceQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
