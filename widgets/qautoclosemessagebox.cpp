/*
 * Counts a message box's default button down once a second and clicks it at zero. startCountdown,
 * called from exec() and show(), saves the button's caption and starts the timer; d_timeout
 * decrements m_remaining and rewrites the caption; stopCountdown, reached from d_finished or a
 * switched-off timeout, stops the timer and restores the caption. The static forms only reorder
 * arguments into showAutoClose, which builds the box without buttons, adds the requested standard
 * buttons in flag order, picks the default and runs it modally.
 */
#include "qautoclosemessagebox.h"

#include <QPushButton>
#include <QTimer>

QAutoCloseMessageBox::QAutoCloseMessageBox(QWidget *parent) : QMessageBox(parent)
{
    init();
}

QAutoCloseMessageBox::QAutoCloseMessageBox(Icon icon, const QString &title, const QString &text,
                                           StandardButtons buttons, QWidget *parent, Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, buttons, parent, flags)
{
    init();
}

// Both constructors share this; tying finished to d_finished makes every way of ending the box
// stop the timer and restore the caption.
void QAutoCloseMessageBox::init()
{
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &QAutoCloseMessageBox::d_timeout);
    connect(this, &QDialog::finished, this, &QAutoCloseMessageBox::d_finished);
}

void QAutoCloseMessageBox::setTimeout(int seconds)
{
    // An unchanged value emits nothing and leaves a running count alone.
    if (seconds == m_timeout)
        return;
    m_timeout = seconds;
    // The caption keeps its old number until the next tick: with 3 left, setting 10 makes that
    // tick show "(9)".
    m_remaining = seconds;
    emit timeoutChanged(seconds);
}

int QAutoCloseMessageBox::exec()
{
    startCountdown();
    return QMessageBox::exec();
}

void QAutoCloseMessageBox::show()
{
    startCountdown();
    QMessageBox::show();
}

void QAutoCloseMessageBox::startCountdown()
{
    // With no default button nothing is counted down and the timer is never started.
    QPushButton *button = defaultButton();
    if (!button)
        return;
    // A box shown again must not pile a second count onto the caption of the first.
    stopCountdown();
    // Read only after stopCountdown has restored any earlier caption, so the saved text never
    // carries a "(n)" suffix.
    m_caption = button->text();
    // Timeout 0 or less: the caption is saved but m_countButton stays null, so no text is changed.
    if (m_timeout <= 0)
        return;
    m_remaining = m_timeout;
    m_countButton = button;
    // Shows the full count at once, e.g. "OK (5)", a second before the first tick.
    showRemaining();
    m_timer->start();
}

void QAutoCloseMessageBox::stopCountdown()
{
    m_timer->stop();
    // The QPointer is null if the button was deleted meanwhile, and then the restore is skipped.
    if (m_countButton)
        m_countButton->setText(m_caption);
    m_countButton = nullptr;
}

void QAutoCloseMessageBox::showRemaining()
{
    if (m_countButton)
        m_countButton->setText(m_caption + QStringLiteral(" (%1)").arg(m_remaining));
}

void QAutoCloseMessageBox::d_timeout()
{
    // The count-down was switched off while it ran: give the button its own caption back rather than
    // leave a frozen number on it.
    if (m_timeout < 1) {
        stopCountdown();
        return;
    }
    // Example with timeout 3: startCountdown shows "(3)", the ticks show "(2)" and "(1)", and the
    // third tick reaches 0 and clicks.
    --m_remaining;
    if (m_remaining <= 0) {
        // One click is enough; further ticks would only restart the click's animation.
        m_timer->stop();
        if (m_countButton)
            m_countButton->animateClick(1);
        return;
    }
    showRemaining();
}

void QAutoCloseMessageBox::d_finished(int)
{
    stopCountdown();
}

QMessageBox::StandardButton QAutoCloseMessageBox::showAutoClose(QWidget *parent, Icon icon,
                                                                const QString &title, const QString &text,
                                                                StandardButtons buttons,
                                                                StandardButton defaultButton, int timeout)
{
    // Created without buttons so they can be added one at a time and the default chosen among
    // them.
    QAutoCloseMessageBox box(icon, title, text, NoButton, parent,
                             Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Walks single-bit flags from Ok up to LastButton; each bit set in buttons adds that standard
    // button, in ascending flag order.
    for (uint flag = Ok; flag <= LastButton; flag <<= 1) {
        if (!(buttons & flag))
            continue;
        QPushButton *button = box.addButton(StandardButton(flag));
        // Once a default is set, the remaining buttons are only added.
        if (box.defaultButton())
            continue;
        // With NoButton, the first added button whose role is AcceptRole wins, e.g. Ok|Cancel
        // picks Ok; otherwise only the named button wins, and only if it is also in buttons.
        const bool isDefault = defaultButton == NoButton ? box.buttonRole(button) == AcceptRole
                                                         : StandardButton(flag) == defaultButton;
        if (isDefault)
            box.setDefaultButton(button);
    }
    box.setTimeout(timeout);
    // -1 from exec is reported as Cancel; any other ending is read from the clicked button.
    if (box.exec() == -1)
        return Cancel;
    return box.standardButton(box.clickedButton());
}

// Used only by the text-first forms; with no parent an empty title stays empty.
static QString titleOrParents(const QString &title, QWidget *parent)
{
    if (title.isEmpty() && parent)
        return parent->windowTitle();
    return title;
}

// Timeout-first form: only moves the timeout to the end for showAutoClose and adds the Critical
// icon.
QMessageBox::StandardButton QAutoCloseMessageBox::critical(int timeout, QWidget *parent, const QString &title,
                                                           const QString &text, StandardButtons buttons,
                                                           StandardButton defaultButton)
{
    return showAutoClose(parent, Critical, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::information(int timeout, QWidget *parent,
                                                              const QString &title, const QString &text,
                                                              StandardButtons buttons,
                                                              StandardButton defaultButton)
{
    return showAutoClose(parent, Information, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::question(int timeout, QWidget *parent, const QString &title,
                                                           const QString &text, StandardButtons buttons,
                                                           StandardButton defaultButton)
{
    return showAutoClose(parent, Question, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::warning(int timeout, QWidget *parent, const QString &title,
                                                          const QString &text, StandardButtons buttons,
                                                          StandardButton defaultButton)
{
    return showAutoClose(parent, Warning, title, text, buttons, defaultButton, timeout);
}

// Timeout-last forms keep QMessageBox's argument order, with the timeout defaulting to 0, which
// shows a box without a count-down.
QMessageBox::StandardButton QAutoCloseMessageBox::critical(QWidget *parent, const QString &title,
                                                           const QString &text, StandardButtons buttons,
                                                           StandardButton defaultButton, int timeout)
{
    return showAutoClose(parent, Critical, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::information(QWidget *parent, const QString &title,
                                                              const QString &text, StandardButtons buttons,
                                                              StandardButton defaultButton, int timeout)
{
    return showAutoClose(parent, Information, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::question(QWidget *parent, const QString &title,
                                                           const QString &text, StandardButtons buttons,
                                                           StandardButton defaultButton, int timeout)
{
    return showAutoClose(parent, Question, title, text, buttons, defaultButton, timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::warning(QWidget *parent, const QString &title,
                                                          const QString &text, StandardButtons buttons,
                                                          StandardButton defaultButton, int timeout)
{
    return showAutoClose(parent, Warning, title, text, buttons, defaultButton, timeout);
}

// Text-first form: the title falls back to the parent's window title before the box is built.
QMessageBox::StandardButton QAutoCloseMessageBox::critical(QWidget *parent, const QString &text, int timeout,
                                                           const QString &title, StandardButtons buttons,
                                                           StandardButton defaultButton)
{
    return showAutoClose(parent, Critical, titleOrParents(title, parent), text, buttons, defaultButton,
                         timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::information(QWidget *parent, const QString &text,
                                                              int timeout, const QString &title,
                                                              StandardButtons buttons,
                                                              StandardButton defaultButton)
{
    return showAutoClose(parent, Information, titleOrParents(title, parent), text, buttons, defaultButton,
                         timeout);
}

QMessageBox::StandardButton QAutoCloseMessageBox::question(QWidget *parent, const QString &text, int timeout,
                                                           const QString &title, StandardButtons buttons,
                                                           StandardButton defaultButton)
{
    return showAutoClose(parent, Question, titleOrParents(title, parent), text, buttons, defaultButton,
                         timeout);
}

// Same as the other text-first forms, with the Warning icon.
QMessageBox::StandardButton QAutoCloseMessageBox::warning(QWidget *parent, const QString &text, int timeout,
                                                          const QString &title, StandardButtons buttons,
                                                          StandardButton defaultButton)
{
    return showAutoClose(parent, Warning, titleOrParents(title, parent), text, buttons, defaultButton,
                         timeout);
}
