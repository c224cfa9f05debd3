/*
 * Default modal boxes for the DFU page. Each box shows its texts as plain text and returns only
 * after it has closed. A plain warning is an auto-closing warning with a zero timeout, and a
 * question returns the standard button that answered it.
 */
#include "pageprompts.h"

#include "qautoclosemessagebox.h"

void PagePrompts::warning(QWidget *parent, const QString &title, const QString &text, const QString &informative)
{
    // The virtual autoCloseWarning() is called with zero, so a subclass that overrides only
    // autoCloseWarning() also receives the plain warnings.
    autoCloseWarning(0, parent, title, text, informative);
}

void PagePrompts::autoCloseWarning(int timeout, QWidget *parent, const QString &title, const QString &text,
                                   const QString &informative)
{
    QAutoCloseMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    // The texts carry package descriptions, file names and device replies: never markup.
    box.setTextFormat(Qt::PlainText);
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
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.exec();
    // standardButton() maps the clicked button back to the enum value that the caller compares
    // against.
    return box.standardButton(box.clickedButton());
}
