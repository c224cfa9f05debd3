// The page's standard boxes: the auto-closing warning closes itself, the others are answered.

#include "pageprompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Once the next modal box is up, hands it to `act`; gives up after a few hundred polls.
void whenModal(std::function<void(QMessageBox *)> act, int tries = 500)
{
    QTimer::singleShot(1, [act, tries] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box)
            act(box);
        else if (tries > 0)
            whenModal(act, tries - 1);
    });
}

} // namespace

class TestPagePrompts : public QObject {
    Q_OBJECT

private slots:
    void autoCloseWarningClosesItself();
    void questionReturnsTheAnswer();
};

void TestPagePrompts::autoCloseWarningClosesItself()
{
    PagePrompts prompts;
    QString caption;
    QString text;
    QString informative;
    Qt::TextFormat format = Qt::AutoText;
    whenModal([&](QMessageBox *box) {
        caption = box->defaultButton() ? box->defaultButton()->text() : QString();
        text = box->text();
        informative = box->informativeText();
        format = box->textFormat();
    });
    // Nobody clicks: the box counts one second down and closes.
    prompts.autoCloseWarning(1, nullptr, QStringLiteral("Firmware Update"), QStringLiteral("The device is busy"),
                             QStringLiteral("Check it."));
    QCOMPARE(text, QStringLiteral("The device is busy"));
    QCOMPARE(informative, QStringLiteral("Check it."));
    QCOMPARE(caption, QStringLiteral("OK (1)"));
    // Texts carry package descriptions and device replies: shown as written, never as markup.
    QCOMPARE(format, Qt::PlainText);
}

void TestPagePrompts::questionReturnsTheAnswer()
{
    PagePrompts prompts;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::TextFormat format = Qt::AutoText;
    whenModal([&](QMessageBox *box) {
        defaultButton = box->standardButton(box->defaultButton());
        format = box->textFormat();
        box->button(QMessageBox::Yes)->click();
    });
    const QMessageBox::StandardButton answer =
        prompts.question(nullptr, QStringLiteral("Firmware Update"), QStringLiteral("Update firmware to v1?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    QCOMPARE(answer, QMessageBox::Yes);
    QCOMPARE(defaultButton, QMessageBox::No);
    QCOMPARE(format, Qt::PlainText);

    whenModal([](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); });
    prompts.warning(nullptr, QStringLiteral("Firmware Update"), QStringLiteral("Unknown error"));
}

QTEST_MAIN(TestPagePrompts)
#include "tst_pageprompts.moc"
