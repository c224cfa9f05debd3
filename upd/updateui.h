#pragma once

#include "updatecheckresult.h"

#include <QString>

// Where the update layer shows the answer of a check: one dialog per call. The layer's default is
// UpdateDialogs; tests put a recorder in its place so that nothing waits for a click.
class UpdateUi {
public:
    virtual ~UpdateUi() = default;

    // `appName` and `currentVersion` are the identity the application gave the layer.
    virtual void showResult(const UpdateCheckResult &result, const QString &appName,
                            const QString &currentVersion) = 0;
};
