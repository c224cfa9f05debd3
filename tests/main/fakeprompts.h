#pragma once

#include "prompts.h"

#include <QStringList>

// Answers the main window's prompts from a script and logs every prompt and message, so a test
// can check what the user would have seen. Script entries: "item:<index>", "int:<value>", or
// "cancel". A prompt with no script left is cancelled and logged as unexpected.
class FakePrompts : public Prompts {
public:
    explicit FakePrompts(QStringList *log, QStringList answers = {})
        : m_log(log), m_answers(std::move(answers))
    {
    }

    QString getItem(QWidget *, const QString &title, const QString &label, const QStringList &items,
                    int current, bool editable, bool *ok) override
    {
        m_log->append(QStringLiteral("item|%1|%2|%3|%4|%5")
                          .arg(title, label, items.join(','))
                          .arg(current)
                          .arg(editable));
        const QString answer = next();
        *ok = answer.startsWith("item:");
        return *ok ? items.value(answer.mid(5).toInt()) : QString();
    }

    int getInt(QWidget *, const QString &title, const QString &label, int value, int min, int max, int step,
               bool *ok) override
    {
        m_log->append(
            QStringLiteral("int|%1|%2|%3|%4|%5|%6").arg(title, label).arg(value).arg(min).arg(max).arg(step));
        const QString answer = next();
        *ok = answer.startsWith("int:");
        return *ok ? answer.mid(4).toInt() : value;
    }

    void warning(QWidget *, const QString &title, const QString &text) override
    {
        m_log->append(QStringLiteral("warning|%1|%2").arg(title, text));
    }

    void critical(QWidget *, const QString &title, const QString &text) override
    {
        m_log->append(QStringLiteral("critical|%1|%2").arg(title, text));
    }

    void about(QWidget *, const QString &title, const QString &text) override
    {
        m_log->append(QStringLiteral("about|%1|%2").arg(title, text));
    }

private:
    QString next()
    {
        if (m_answers.isEmpty()) {
            m_log->append(QStringLiteral("unexpected prompt"));
            return QStringLiteral("cancel");
        }
        return m_answers.takeFirst();
    }

    QStringList *m_log;
    QStringList m_answers;
};
