#pragma once

#include "hiddfu_worker.h"

#include <QSignalSpy>
#include <QStringList>
#include <QVariant>

// The codes and texts a spy on hiddfu_runner::error recorded, as "code:text" strings,
// message lines left out.
inline QStringList outcomes(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &args : spy) {
        if (args[0].toInt() != DFU_EVT_MESSAGE)
            list << QStringLiteral("%1:%2").arg(args[0].toInt()).arg(args[1].value<QVariant>().toString());
    }
    return list;
}
