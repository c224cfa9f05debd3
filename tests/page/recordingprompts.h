/*
 * Stands in for the page's message boxes in tests. Each warning, auto-closing warning or question
 * is appended to records in call order. question() returns the preset answer, and keeps the
 * offered and default buttons for the test to check.
 */
#pragma once

#include "pageprompts.h"

#include <QList>
#include <QString>

// Answers the page's boxes without a user and keeps what was asked, in order.
class RecordingPrompts : public PagePrompts {
public:
    // One entry per prompt call. For a question, informative is always empty, because question()
    // receives no such text.
    struct Record {
        enum Kind { Warning, AutoCloseWarning, Question };
        Kind kind;
        // Seconds of an auto-closing warning; 0 otherwise.
        int timeout;
        QString title;
        QString text;
        QString informative;
    };

    void warning(QWidget *, const QString &title, const QString &text, const QString &informative) override
    {
        records.append({Record::Warning, 0, title, text, informative});
    }
    void autoCloseWarning(int timeout, QWidget *, const QString &title, const QString &text,
                          const QString &informative) override
    {
        records.append({Record::AutoCloseWarning, timeout, title, text, informative});
    }
    // answer starts as No, so a test that sets nothing declines every question.
    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        records.append({Record::Question, 0, title, text, QString()});
        lastButtons = buttons;
        lastDefault = defaultButton;
        return answer;
    }

    // The texts of all records of one kind.
    QStringList texts(Record::Kind kind) const
    {
        // Keeps call order, so a test can compare a whole sequence of texts of one kind.
        QStringList result;
        for (const Record &record : records) {
            if (record.kind == kind)
                result << record.text;
        }
        return result;
    }

    QList<Record> records;
    QMessageBox::StandardButton answer = QMessageBox::No;
    QMessageBox::StandardButtons lastButtons;
    QMessageBox::StandardButton lastDefault = QMessageBox::NoButton;
};
