#pragma once

#include "updatecheckresult.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class FeedDownload;

// Compares a downloaded feed with the running version. Pure.
UpdateCheckResult evaluateFeed(const QByteArray &feed, const QString &currentVersion);

// One update check: downloads the feed (bounded in size and time), reads it and compares its newest
// release with the running version. Lives on the GUI thread; deleting it cancels the check
// without a `finished` signal.
class UpdateCheck : public QObject {
    Q_OBJECT

public:
    UpdateCheck(const QUrl &feedUrl, const QString &currentVersion, qint64 sizeLimit, int timeoutMs,
                QObject *parent = nullptr);

    // Starts the download; `finished` follows exactly once, never from inside this call.
    void start();

signals:
    void finished(const UpdateCheckResult &result);

private:
    void downloadFinished();
    void fail(const QString &reason); // reports `reason` after start() has returned

    FeedDownload *m_download;
    QUrl m_feedUrl;
    QString m_currentVersion;
};
