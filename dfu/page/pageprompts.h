#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// The modal boxes of the DFU page, on the GUI thread. The default implementation shows the
// standard message boxes and the auto-closing warning; tests derive from it to record what the
// page asked and to answer without a user.
class PagePrompts {
public:
    virtual ~PagePrompts() = default;

    // A modal warning with a single Ok button; `informative` (when set) is the box's smaller
    // second text, saying what to do about it.
    virtual void warning(QWidget *parent, const QString &title, const QString &text,
                         const QString &informative = QString());
    // A warning whose Ok button counts `timeout` seconds down and then closes the box by itself.
    virtual void autoCloseWarning(int timeout, QWidget *parent, const QString &title, const QString &text,
                                  const QString &informative = QString());
    // A question with the given buttons; returns the button that answered it.
    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton);
};
