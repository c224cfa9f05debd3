#pragma once

#include "updateui.h"

#include <QCoreApplication>
#include <QPointer>

class QMessageBox;

// The update layer's own dialogs: message boxes on the GUI thread, shown without blocking (the
// check ends in a network callback, not in a place that may spin a local event loop). At most one
// is open: a new answer replaces the previous box, and destruction closes it.
//
// A newer release offers a Download button that hands the feed's download link to the desktop's
// browser; nothing is downloaded or installed by the program itself.
class UpdateDialogs : public UpdateUi {
    Q_DECLARE_TR_FUNCTIONS(UpdateDialogs)

public:
    UpdateDialogs() = default;
    ~UpdateDialogs() override;
    UpdateDialogs(const UpdateDialogs &) = delete;
    UpdateDialogs &operator=(const UpdateDialogs &) = delete;

    void showResult(const UpdateCheckResult &result, const QString &appName,
                    const QString &currentVersion) override;

    // The open box, if any.
    QMessageBox *dialog() const;

private:
    QPointer<QMessageBox> m_box;
};
