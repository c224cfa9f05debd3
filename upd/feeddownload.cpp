#include "feeddownload.h"

#include "weburl.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
constexpr int MaxRedirects = 5;
}

FeedDownload::FeedDownload(qint64 sizeLimit, int timeoutMs, QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_sizeLimit(sizeLimit),
      m_timeoutMs(timeoutMs)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(TIMED_OUT); });
}

FeedDownload::~FeedDownload()
{
    if (!m_reply)
        return;
    m_reply->disconnect(this);
    m_reply->abort();
    delete m_reply;
}

void FeedDownload::start(const QUrl &url)
{
    QNetworkRequest request(url);
    // Every hop must be an address the feed itself could have: see redirected().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QCoreApplication::applicationName() +
                                                            QLatin1Char('/') +
                                                            QCoreApplication::applicationVersion());
    // Qt inflates a compressed body in one piece before the size limit sees it; asking for the
    // bytes as they are also turns Qt's own decompression off.
    request.setRawHeader("Accept-Encoding", "identity");
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::redirected, this, &FeedDownload::redirected);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &FeedDownload::checkHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &FeedDownload::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &FeedDownload::replyFinished);
    m_timeout.start(m_timeoutMs);
}

void FeedDownload::redirected(const QUrl &url)
{
    if (m_done)
        return;
    if (!isAllowedWebUrl(url)) {
        m_errorString = QCoreApplication::translate("FeedDownload", "redirected to an address that is not allowed: %1")
                            .arg(url.toDisplayString());
        finish(NETWORK_ERROR);
        return;
    }
    emit m_reply->redirectAllowed();
}

void FeedDownload::checkHeaders()
{
    if (m_done)
        return;
    m_httpStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An error page is never read, whatever its size.
    if (m_httpStatus >= 400) {
        finish(HTTP_ERROR);
        return;
    }
    // A redirect's own headers say nothing about the final body.
    if (m_httpStatus >= 300)
        return;
    // Identity was asked for: a compressed body could only be refused later, after reading it.
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        m_errorString = QCoreApplication::translate("FeedDownload", "the server sent the feed compressed (%1)")
                            .arg(QString::fromLatin1(encoding.left(40)));
        finish(NETWORK_ERROR);
        return;
    }
    bool known = false;
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && announced > m_sizeLimit)
        finish(TOO_LARGE);
}

void FeedDownload::readAvailable()
{
    if (m_done)
        return;
    // A redirect's body is never used, so it does not count against the limit.
    if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 300) {
        m_reply->readAll();
        return;
    }
    m_body += m_reply->read(m_sizeLimit + 1 - m_body.size());
    if (m_body.size() > m_sizeLimit)
        finish(TOO_LARGE);
}

void FeedDownload::replyFinished()
{
    if (m_done)
        return;
    readAvailable();
    if (m_done)
        return;
    m_httpStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_httpStatus >= 400) {
        finish(HTTP_ERROR);
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        m_errorString = m_reply->errorString();
        finish(NETWORK_ERROR);
        return;
    }
    finish(OK);
}

void FeedDownload::finish(Outcome outcome)
{
    m_done = true;
    m_timeout.stop();
    m_outcome = outcome;
    if (outcome != OK)
        m_body.clear();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // Queued so that a receiver may delete this object, and so that a reply that fails at once
    // still reports after start() has returned.
    QMetaObject::invokeMethod(this, &FeedDownload::finished, Qt::QueuedConnection);
}
