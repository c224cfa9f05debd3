#pragma once

#include <QMessageBox>
#include <QPointer>

class QAbstractButton;
class QTimer;

// A message box that answers itself: once shown with exec() or show(), its default button counts the
// seconds down in its caption ("OK (5)", "OK (4)", ...) and is clicked when the count reaches zero.
// Without a default button, or with a timeout of 0 or less, it is a plain message box.
//
// Lives in the GUI thread. The count-down is driven by a child timer that ticks once a second while
// the box is open; it is stopped whenever the box finishes, however it finishes.
class QAutoCloseMessageBox : public QMessageBox {
    Q_OBJECT
    // Count-down length in seconds; 0 (the default) or less disables the count-down.
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)

public:
    explicit QAutoCloseMessageBox(QWidget *parent = nullptr);
    QAutoCloseMessageBox(Icon icon, const QString &title, const QString &text,
                         StandardButtons buttons = NoButton, QWidget *parent = nullptr,
                         Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    int timeout() const { return m_timeout; }
    // Also resets the seconds left, so a running count-down continues from the new value at the
    // next tick (the timer is not restarted).
    void setTimeout(int seconds);
    // Seconds left until the default button is clicked.
    int remaining() const { return m_remaining; }

    // One-call forms, like QMessageBox's static functions: build a box with the given buttons, run it
    // modally with the count-down and return the button that ended it (Cancel when closed without
    // one). With defaultButton NoButton the first accept-role button becomes the default.
    // Timeout first:
    static StandardButton critical(int timeout, QWidget *parent, const QString &title, const QString &text,
                                   StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
    static StandardButton information(int timeout, QWidget *parent, const QString &title, const QString &text,
                                      StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
    static StandardButton question(int timeout, QWidget *parent, const QString &title, const QString &text,
                                   StandardButtons buttons = StandardButtons(Yes | No),
                                   StandardButton defaultButton = NoButton);
    static StandardButton warning(int timeout, QWidget *parent, const QString &title, const QString &text,
                                  StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
    // Timeout last, otherwise as QMessageBox's forms:
    static StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                   StandardButtons buttons = Ok, StandardButton defaultButton = NoButton,
                                   int timeout = 0);
    static StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                      StandardButtons buttons = Ok, StandardButton defaultButton = NoButton,
                                      int timeout = 0);
    static StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                   StandardButtons buttons = StandardButtons(Yes | No),
                                   StandardButton defaultButton = NoButton, int timeout = 0);
    static StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                  StandardButtons buttons = Ok, StandardButton defaultButton = NoButton,
                                  int timeout = 0);
    // Text first; an empty title is replaced by the parent's window title:
    static StandardButton critical(QWidget *parent, const QString &text, int timeout,
                                   const QString &title = QString(), StandardButtons buttons = Ok,
                                   StandardButton defaultButton = NoButton);
    static StandardButton information(QWidget *parent, const QString &text, int timeout,
                                      const QString &title = QString(), StandardButtons buttons = Ok,
                                      StandardButton defaultButton = NoButton);
    static StandardButton question(QWidget *parent, const QString &text, int timeout,
                                   const QString &title = QString(),
                                   StandardButtons buttons = StandardButtons(Yes | No),
                                   StandardButton defaultButton = NoButton);
    static StandardButton warning(QWidget *parent, const QString &text, int timeout,
                                  const QString &title = QString(), StandardButtons buttons = Ok,
                                  StandardButton defaultButton = NoButton);

signals:
    void timeoutChanged(int value);

public slots:
    // Start the count-down, then run modally / show without blocking, as the base class does.
    int exec() override;
    virtual void show();

protected slots:
    // One tick of the count-down: update the caption, or click the default button at zero.
    virtual void d_timeout();
    // The box ended (by the count-down or by the user): the count-down stops.
    virtual void d_finished(int result);

protected:
    // The core of the static forms; the box lives only for the call.
    static StandardButton showAutoClose(QWidget *parent, Icon icon, const QString &title, const QString &text,
                                        StandardButtons buttons, StandardButton defaultButton, int timeout);

private:
    void init();
    void startCountdown();
    void stopCountdown();
    void showRemaining();

    QTimer *m_timer = nullptr;
    int m_timeout = 0;
    int m_remaining = 0;
    // The default button's own text, before the seconds were appended to it.
    QString m_caption;
    // The button showing the seconds; its caption is given back when the count-down stops.
    QPointer<QAbstractButton> m_countButton;
};
