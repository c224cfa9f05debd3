#include "pageprompts.h"

#include "qautoclosemessagebox.h"

void PagePrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void PagePrompts::autoCloseWarning(int timeout, QWidget *parent, const QString &title, const QString &text)
{
    QAutoCloseMessageBox::warning(timeout, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton PagePrompts::question(QWidget *parent, const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::question(parent, title, text, buttons, defaultButton);
}
