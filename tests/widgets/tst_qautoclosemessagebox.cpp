/*
 * Tests QAutoCloseMessageBox, a message box that shows a count-down on its default button's
 * caption and clicks that button when the count runs out. Most tests drive the count with tick,
 * which fires the box's only direct QTimer child without waiting a real second. Other tests
 * shorten that timer's interval instead. The static forms run modally, so whenModal queues a
 * callback that finds the running box, records what it shows and answers it. A five-second
 * fallback then ends the box, so a broken answer cannot hang the run.
 */
#include "qautoclosemessagebox.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

using Box = QAutoCloseMessageBox;
using Button = QMessageBox::StandardButton;
// QTest columns and QFETCH need these types registered, or the data tables below would not
// compile.
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

// The count-down timer is the box's only direct QTimer child.
static QTimer *countdownTimer(QMessageBox *box)
{
    // Only direct children are searched, so timers owned by child widgets are not counted. Zero
    // timers or several both give null, which the QVERIFY in the tests turns into a failure.
    const auto timers = box->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    return timers.size() == 1 ? timers.first() : nullptr;
}

// One tick of the box's own timer, without waiting a second for it.
static void tick(QMessageBox *box)
{
    // Emits the timer's timeout by name, which runs one count step at once. A null timer makes
    // invokeMethod return false, so a missing timer fails the test here.
    QVERIFY(QMetaObject::invokeMethod(countdownTimer(box), "timeout"));
}

// Runs `answer` on the box once the modal run of a static form has started.
static void whenModal(std::function<void(Box *)> answer)
{
    // A zero-delay shot runs only once an event loop spins. For a static form, that loop is the
    // box's own modal exec(), so the box is already the active modal widget when this callback
    // runs.
    QTimer::singleShot(0, [answer] {
        auto *box = qobject_cast<Box *>(QApplication::activeModalWidget());
        // When no box is found, the visible boxes are ended first so that the static call returns.
        // Only then does QFAIL record the failure and leave the lambda.
        if (!box) {
            // Never leave a modal loop hanging: close whatever box is open.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *any = qobject_cast<Box *>(w); any && any->isVisible())
                    any->done(-1);
            QFAIL("no auto-closing box is running modally");
        }
        // Should the answer not end the box, end it rather than hang the test.
        QTimer::singleShot(5000, box, [box] { box->done(-1); });
        answer(box);
    });
}

class TestAutoCloseMessageBox : public QObject {
    Q_OBJECT

private slots:
    void countdown_data();
    void countdown();
    void execClosesItselfWithDefaultButton();
    void otherButtonFirst();
    void timeoutChangedWhileCounting();
    void noDefaultButtonNeverCounts();
    void staticDefaultButton_data();
    void staticDefaultButton();
    void staticForms_data();
    void staticForms();
};

// Each list holds the captions OK shows before successive ticks. With 0 or a negative timeout, the
// caption stays plain "OK" and nothing ends the box. With 5, the captions run from "OK (5)" down
// to "OK (1)", and the tick after "OK (1)" clicks OK.
void TestAutoCloseMessageBox::countdown_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("off") << 0 << QStringList{"OK", "OK", "OK"};
    QTest::newRow("negative") << -3 << QStringList{"OK", "OK"};
    QTest::newRow("one second") << 1 << QStringList{"OK (1)"};
    QTest::newRow("five seconds") << 5 << QStringList{"OK (5)", "OK (4)", "OK (3)", "OK (2)", "OK (1)"};
}

// Caption before each tick; the tick after the last caption clicks the default button.
void TestAutoCloseMessageBox::countdown()
{
    QFETCH(int, timeout);
    QFETCH(QStringList, captions);

    Box box(QMessageBox::Warning, "Title", "Text", QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    box.setTimeout(timeout);
    QSignalSpy finished(&box, &QDialog::finished);
    QAbstractButton *ok = box.button(QMessageBox::Ok);
    box.show();

    QTimer *timer = countdownTimer(&box);
    QVERIFY(timer);
    // The timer exists even when the count is off, but it runs only for a positive timeout.
    QCOMPARE(timer->isActive(), timeout > 0);
    if (timeout > 0)
        QCOMPARE(timer->interval(), 1000);
    for (const QString &caption : captions) {
        QCOMPARE(ok->text(), caption);
        tick(&box);
    }
    // When the count is off, the ticks changed nothing: the box is still open and no result was
    // given.
    if (timeout <= 0) {
        QVERIFY(box.isVisible());
        QCOMPARE(finished.count(), 0);
        return;
    }
    QVERIFY(finished.wait(1000));
    QCOMPARE(box.clickedButton(), ok);
    // The dialog's result is the standard button's value, not a QDialog accept or reject code.
    QCOMPARE(finished.first().first().toInt(), int(QMessageBox::Ok));
    QVERIFY(!timer->isActive());
    QVERIFY(!box.isVisible());
    // Once the box finishes, OK gets its plain caption back.
    QCOMPARE(ok->text(), QString("OK"));
}

// The whole modal run, timed by the box's own timer (made faster so the test does not wait seconds).
void TestAutoCloseMessageBox::execClosesItselfWithDefaultButton()
{
    Box box(QMessageBox::Information, "Title", "Text", QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setTimeout(3);
    QStringList seen;
    // This runs inside exec()'s loop, after the count has started. It records the first caption,
    // then shortens the step to 5 ms so that the remaining steps of a 3-second count pass at once.
    QTimer::singleShot(0, &box, [&] {
        seen << box.button(QMessageBox::Cancel)->text();
        countdownTimer(&box)->setInterval(5);
    });
    // exec() returns the standard button value of Cancel, the default button the count clicked.
    QCOMPARE(box.exec(), int(QMessageBox::Cancel));
    QCOMPARE(seen, QStringList{"Cancel (3)"});
    QCOMPARE(box.clickedButton(), box.button(QMessageBox::Cancel));
    QVERIFY(!countdownTimer(&box)->isActive());
}

// Clicking another button during the count finishes the box at once, which is why the count is
// checked without waiting. The click also stops the timer and gives the default button its plain
// caption back.
void TestAutoCloseMessageBox::otherButtonFirst()
{
    Box box(QMessageBox::Warning, "Title", "Text", QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    box.setTimeout(5);
    QSignalSpy finished(&box, &QDialog::finished);
    box.show();
    tick(&box);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QString("OK (4)"));

    box.button(QMessageBox::Cancel)->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(box.clickedButton(), box.button(QMessageBox::Cancel));
    QVERIFY(!countdownTimer(&box)->isActive());
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QString("OK"));
}

void TestAutoCloseMessageBox::timeoutChangedWhileCounting()
{
    Box box(QMessageBox::Warning, "Title", "Text", QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    QSignalSpy changed(&box, &Box::timeoutChanged);
    // Setting the same timeout twice emits timeoutChanged only once.
    box.setTimeout(5);
    box.setTimeout(5);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(box.property("timeout").toInt(), 5);

    box.show();
    tick(&box);
    QAbstractButton *ok = box.button(QMessageBox::Ok);
    QCOMPARE(ok->text(), QString("OK (4)"));

    // Longer: the running timer goes on, counting from the new value at the next tick.
    QTimer *timer = countdownTimer(&box);
    // An unchanged timer id shows that raising the timeout left the running timer alone instead of
    // restarting it.
    const int timerId = timer->timerId();
    box.setTimeout(10);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().first().toInt(), 10);
    QCOMPARE(timer->timerId(), timerId);
    QCOMPARE(ok->text(), QString("OK (4)"));
    tick(&box);
    // The count goes on from the new value. The tick after setTimeout(10) shows 10 − 1 = 9, not 4
    // − 1 = 3.
    QCOMPARE(ok->text(), QString("OK (9)"));

    // Switched off: the count stops and the button gets its own caption back.
    box.setTimeout(0);
    // After setTimeout(0), the next tick stops the timer and restores the caption, but it does not
    // close the box.
    tick(&box);
    QCOMPARE(ok->text(), QString("OK"));
    QVERIFY(!timer->isActive());
    QVERIFY(box.isVisible());
}

// Without a default button, a positive timeout starts no count, and no button shows a number.
void TestAutoCloseMessageBox::noDefaultButtonNeverCounts()
{
    Box box(QMessageBox::Question, "Title", "Text", QMessageBox::Ok | QMessageBox::Cancel);
    box.setTimeout(2);
    box.show();
    QVERIFY(!countdownTimer(&box)->isActive());
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QString("OK"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("Cancel"));
}

// The rows below show how the static form picks its default. A requested button that is among the
// buttons becomes the default. A requested button that is absent gives no default at all (Yes with
// Ok|Cancel). Without a request, the first button with an accept role in flag order wins: Save
// before Open. Yes and No have no accept role, so those rows must press a button themselves.
void TestAutoCloseMessageBox::staticDefaultButton_data()
{
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<Button>("requested");
    QTest::addColumn<Button>("expectedDefault"); // NoButton: no default, no count-down
    QTest::addColumn<Button>("press");           // NoButton: let the count-down answer
    QTest::addColumn<Button>("result");

    QTest::newRow("ok alone") << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::NoButton
                              << QMessageBox::Ok << QMessageBox::NoButton << QMessageBox::Ok;
    QTest::newRow("first accept role in flag order")
        << QMessageBox::StandardButtons(QMessageBox::Cancel | QMessageBox::Save | QMessageBox::Open)
        << QMessageBox::NoButton << QMessageBox::Save << QMessageBox::NoButton << QMessageBox::Save;
    QTest::newRow("requested default")
        << QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Cancel) << QMessageBox::Cancel
        << QMessageBox::Cancel << QMessageBox::NoButton << QMessageBox::Cancel;
    QTest::newRow("requested but absent")
        << QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Cancel) << QMessageBox::Yes
        << QMessageBox::NoButton << QMessageBox::Ok << QMessageBox::Ok;
    QTest::newRow("yes and no have no accept role")
        << QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No) << QMessageBox::NoButton
        << QMessageBox::NoButton << QMessageBox::No << QMessageBox::No;
    QTest::newRow("other button first")
        << QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Cancel) << QMessageBox::NoButton
        << QMessageBox::Ok << QMessageBox::Cancel << QMessageBox::Cancel;
    QTest::newRow("restore defaults, the last flag")
        << QMessageBox::StandardButtons(QMessageBox::RestoreDefaults | QMessageBox::Close)
        << QMessageBox::RestoreDefaults << QMessageBox::RestoreDefaults << QMessageBox::NoButton
        << QMessageBox::RestoreDefaults;
}

void TestAutoCloseMessageBox::staticDefaultButton()
{
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(Button, requested);
    QFETCH(Button, expectedDefault);
    QFETCH(Button, press);
    QFETCH(Button, result);

    Button seenDefault = QMessageBox::NoButton;
    bool counting = false;
    QList<QAbstractButton *> added;
    // When no button is to be pressed, the step is cut to 1 ms so that the count answers for the
    // test quickly.
    whenModal([&](Box *box) {
        seenDefault =
            box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        counting = countdownTimer(box)->isActive();
        added = box->buttons();
        if (press != QMessageBox::NoButton)
            box->button(press)->click();
        else
            countdownTimer(box)->setInterval(1);
    });
    // The timeout-first form, with a 2-second count.
    QCOMPARE(Box::warning(2, nullptr, "Title", "Text", buttons, requested), result);
    QCOMPARE(seenDefault, expectedDefault);
    // The count runs exactly when a default button exists.
    QCOMPARE(counting, expectedDefault != QMessageBox::NoButton);
    // Each flag set in buttons adds exactly one button to the box, so the button count equals the
    // number of set bits.
    QCOMPARE(uint(added.size()), qPopulationCount(uint(buttons)));
}

// The twelve forms differ in icon and argument order: each must reach the box with its icon, title,
// text, buttons and timeout in place. Closing without a button answers Cancel.
void TestAutoCloseMessageBox::staticForms_data()
{
    // Form numbers are order × 4 + kind. For example, "question, text first" is 2 × 4 + 2 = 10.
    // The text-first forms pass an empty title and expect the parent's window title instead.
    QTest::addColumn<int>("form");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("title");
    const char *names[] = {"critical", "information", "question", "warning"};
    const QMessageBox::Icon icons[] = {QMessageBox::Critical, QMessageBox::Information, QMessageBox::Question,
                                       QMessageBox::Warning};
    for (int order = 0; order < 3; ++order) {
        for (int kind = 0; kind < 4; ++kind) {
            const char *orderName[] = {"timeout first", "timeout last", "text first"};
            QTest::addRow("%s, %s", names[kind], orderName[order])
                << order * 4 + kind << icons[kind] << QString(order == 2 ? "Parent's title" : "Title");
        }
    }
}

void TestAutoCloseMessageBox::staticForms()
{
    QFETCH(int, form);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, title);

    QWidget parent;
    parent.setWindowTitle("Parent's title");
    const QMessageBox::StandardButtons buttons = QMessageBox::Ok | QMessageBox::Abort;
    const Button def = QMessageBox::Abort;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QString seenTitle, seenText, seenDefault;
    int seenTimeout = 0;
    Qt::WindowFlags seenFlags;
    whenModal([&](Box *box) {
        seenIcon = box->icon();
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenTimeout = box->timeout();
        seenFlags = box->windowFlags();
        seenDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        box->done(-1);
    });
    const QString text = "Text";
    Button result = QMessageBox::NoButton;
    switch (form) {
    case 0:
        result = Box::critical(7, &parent, "Title", text, buttons, def);
        break;
    case 1:
        result = Box::information(7, &parent, "Title", text, buttons, def);
        break;
    case 2:
        result = Box::question(7, &parent, "Title", text, buttons, def);
        break;
    case 3:
        result = Box::warning(7, &parent, "Title", text, buttons, def);
        break;
    case 4:
        result = Box::critical(&parent, "Title", text, buttons, def, 7);
        break;
    case 5:
        result = Box::information(&parent, "Title", text, buttons, def, 7);
        break;
    case 6:
        result = Box::question(&parent, "Title", text, buttons, def, 7);
        break;
    case 7:
        result = Box::warning(&parent, "Title", text, buttons, def, 7);
        break;
    case 8:
        result = Box::critical(&parent, text, 7, QString(), buttons, def);
        break;
    case 9:
        result = Box::information(&parent, text, 7, QString(), buttons, def);
        break;
    case 10:
        result = Box::question(&parent, text, 7, QString(), buttons, def);
        break;
    case 11:
        result = Box::warning(&parent, text, 7, QString(), buttons, def);
        break;
    }
    QCOMPARE(result, QMessageBox::Cancel);
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, text);
    QCOMPARE(seenTimeout, 7);
    // The caption "Abort (7)" proves that both the default button and the 7-second timeout reached
    // the box in every argument order.
    QCOMPARE(seenDefault, QString("Abort (7)"));
    QVERIFY(seenFlags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
}

QTEST_MAIN(TestAutoCloseMessageBox)
#include "tst_qautoclosemessagebox.moc"
