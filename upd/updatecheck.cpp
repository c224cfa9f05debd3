/*
 * Turns a feed address into one UpdateCheckResult: start validates the address and either hands it
 * to a FeedDownload owned as a child or reports the failure through a queued call, and
 * downloadFinished maps each download outcome to a result, with only OK going on to evaluateFeed's
 * parse and version comparison. Every path ends in one finished emission after start has returned.
 */
#include "updatecheck.h"

#include "appcastparser.h"
#include "feeddownload.h"
#include "versionnumber.h"
#include "weburl.h"

UpdateCheckResult evaluateFeed(const QByteArray &feed, const QString &currentVersion)
{
    UpdateCheckResult result;
    const AppcastParseResult parsed = parseAppcast(feed);
    // A parse failure leaves outcome at its default FAILED and item empty.
    if (!parsed.ok) {
        result.reason = UpdateCheck::tr("The update feed could not be read: %1").arg(parsed.error);
        return result;
    }
    result.item = parsed.newest;
    // A running version that is no version number (a developer build) is offered every release.
    const bool newer =
        !isVersionNumber(currentVersion) || compareVersions(parsed.newest.version, currentVersion) > 0;
    result.outcome = newer ? UpdateCheckResult::UPDATE_AVAILABLE : UpdateCheckResult::UP_TO_DATE;
    return result;
}

UpdateCheck::UpdateCheck(const QUrl &feedUrl, const QString &currentVersion, qint64 sizeLimit, int timeoutMs,
                         QObject *parent)
    : QObject(parent), m_download(new FeedDownload(sizeLimit, timeoutMs, this)), m_feedUrl(feedUrl),
      m_currentVersion(currentVersion)
{
    connect(m_download, &FeedDownload::finished, this, &UpdateCheck::downloadFinished);
}

void UpdateCheck::start()
{
    // A relative address has no scheme or host to connect to, so it counts as no address
    // configured.
    if (!m_feedUrl.isValid() || m_feedUrl.isRelative()) {
        fail(tr("No valid update feed address is configured."));
        return;
    }
    // Another scheme (file:, ftp:...) could reach a local FIFO or device, or go unencrypted.
    if (!isAllowedWebUrl(m_feedUrl)) {
        fail(tr("The update feed address %1 is not used: only https addresses without user information are.")
                 .arg(m_feedUrl.toDisplayString(QUrl::RemoveUserInfo)));
        return;
    }
    m_download->start(m_feedUrl);
}

void UpdateCheck::fail(const QString &reason)
{
    // Queued, so that finished is emitted from the event loop after start has returned, matching
    // the download's path.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            UpdateCheckResult result;
            result.reason = reason;
            emit finished(result);
        },
        Qt::QueuedConnection);
}

void UpdateCheck::downloadFinished()
{
    // Every case but OK leaves outcome at FAILED and fills only reason.
    UpdateCheckResult result;
    switch (m_download->outcome()) {
    case FeedDownload::OK:
        result = evaluateFeed(m_download->body(), m_currentVersion);
        break;
    case FeedDownload::NETWORK_ERROR:
        result.reason = tr("The update server could not be reached: %1").arg(m_download->errorString());
        break;
    case FeedDownload::HTTP_ERROR:
        result.reason = tr("The update server answered with HTTP status %1.").arg(m_download->httpStatus());
        break;
    case FeedDownload::TIMED_OUT:
        result.reason = tr("The update server did not answer in time (%1 seconds).")
                            .arg(QString::number(m_download->timeoutMs() / 1000.0, 'g', 3));
        break;
    case FeedDownload::TOO_LARGE:
        result.reason =
            tr("The update feed is larger than %1 KiB and was not read.").arg(m_download->sizeLimit() / 1024);
        break;
    }
    emit finished(result);
}
