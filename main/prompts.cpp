/*
 * Default prompts: the two questions call the matching QInputDialog function directly, warnings
 * and errors go through one local helper that shows a modal plain-text box with a single OK
 * button, and the about box is QMessageBox::about.
 */
#include "prompts.h"

#include <QInputDialog>
#include <QMessageBox>

QString Prompts::getItem(QWidget *parent, const QString &title, const QString &label,
                         const QStringList &items, int current, bool editable, bool *ok)
{
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

int Prompts::getInt(QWidget *parent, const QString &title, const QString &label, int value, int min, int max,
                    int step, bool *ok)
{
    return QInputDialog::getInt(parent, title, label, value, min, max, step, ok);
}

namespace {

// Texts may name ports, files and types as the system or the user wrote them: never markup.
void showPlain(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Plain text, so a port or file name holding characters such as '<' is shown as written and
    // not read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void Prompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    showPlain(QMessageBox::Warning, parent, title, text);
}

void Prompts::critical(QWidget *parent, const QString &title, const QString &text)
{
    showPlain(QMessageBox::Critical, parent, title, text);
}

void Prompts::about(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::about(parent, title, text);
}
