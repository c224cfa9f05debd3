#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The modal questions and messages of the main window, on the GUI thread. The default
// implementation shows the standard dialogs; tests derive from it to answer without a user.
// Message boxes have a single OK button.
class Prompts {
public:
    virtual ~Prompts() = default;

    // Item selection; `*ok` tells whether the user accepted.
    virtual QString getItem(QWidget *parent, const QString &title, const QString &label,
                            const QStringList &items, int current, bool editable, bool *ok);
    // Integer input; `*ok` tells whether the user accepted.
    virtual int getInt(QWidget *parent, const QString &title, const QString &label, int value, int min,
                       int max, int step, bool *ok);
    virtual void warning(QWidget *parent, const QString &title, const QString &text);
    virtual void critical(QWidget *parent, const QString &title, const QString &text);
    virtual void about(QWidget *parent, const QString &title, const QString &text);
};
