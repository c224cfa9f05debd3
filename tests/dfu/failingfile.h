#pragma once

#include <QFile>

// A package file whose reads fail once `goodReads` reads have succeeded, as a file on a
// vanished medium would.
class FailingFile : public QFile {
public:
    FailingFile(const QString &name, int goodReads) : QFile(name), m_goodReads(goodReads) {}

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_goodReads-- > 0)
            return QFile::readData(data, maxSize);
        setErrorString(QStringLiteral("medium gone"));
        return -1;
    }

private:
    int m_goodReads;
};
