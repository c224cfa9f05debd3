#include "pageprompts.h"

#include "qautoclosemessagebox.h"

void PagePrompts::warning(QWidget *parent, const QString &title, const QString &text, const QString &informative)
{
    autoCloseWarning(0, parent, title, text, informative);
}

void PagePrompts::autoCloseWarning(int timeout, QWidget *parent, const QString &title, const QString &text,
                                   const QString &informative)
{
    QAutoCloseMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(informative);
    box.setDefaultButton(QMessageBox::Ok);
    // Zero makes it a plain modal box.
    box.setTimeout(timeout);
    box.exec();
}

QMessageBox::StandardButton PagePrompts::question(QWidget *parent, const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::question(parent, title, text, buttons, defaultButton);
}
