#pragma once

#include "appcastitem.h"

#include <QString>

// What one update check found out.
struct UpdateCheckResult {
    enum Outcome {
        UP_TO_DATE,       // the feed's newest release is ours or older
        UPDATE_AVAILABLE, // `item` is newer than ours
        FAILED,           // `reason` says why (translated, one or two sentences)
    };

    Outcome outcome = FAILED;
    AppcastItem item; // the feed's newest release, unless FAILED
    QString reason;
};
