/*
 * Fetches a feed with a hand-built HTTP/1.0 GET over a QSslSocket. start() arms one timer for the
 * whole download, and request() opens a fresh socket for each URL, using TLS for https.
 * sendRequest writes the request once the socket is connected or encrypted, and readAvailable
 * collects first the header block, then the body. readHeaders decides whether to read on, follow a
 * redirect through request(), or stop. Every path ends in finish(), which runs once, drops the
 * socket and queues finished(); m_outcome, m_errorString and m_body hold the result.
 */
#include "feeddownload.h"

#include "weburl.h"

#include <QCoreApplication>
#include <QSslSocket>

namespace {

// The end of the header block ("\r\n\r\n", or bare "\n\n" from a sloppy server), or -1.
int headerEnd(const QByteArray &head, int &separator)
{
    // Example: "HTTP/1.0 200 OK\n\nbody" has no CRLF pair, so the LF pair at index 15 is taken,
    // with separator 2.
    const int crlf = head.indexOf("\r\n\r\n");
    const int lf = head.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf)) {
        separator = 4;
        return crlf;
    }
    separator = 2;
    return lf;
}

// The value of the first header called `name` (lower case), trimmed; null when absent.
QByteArray headerValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    // Starts at 1 to skip the status line. Each header name is trimmed and lowered before
    // comparing, so the match ignores case when the caller passes a lower-case name.
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

} // namespace

FeedDownload::FeedDownload(qint64 sizeLimit, int timeoutMs, QObject *parent)
    : QObject(parent), m_sizeLimit(sizeLimit), m_timeoutMs(timeoutMs)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(TIMED_OUT); });
}

FeedDownload::~FeedDownload()
{
    dropSocket();
}

void FeedDownload::start(const QUrl &url)
{
    m_timeout.start(m_timeoutMs);
    request(url);
}

void FeedDownload::request(const QUrl &url)
{
    // request() also serves redirects, so it first discards the previous socket and all
    // per-response state. m_redirects is not reset, so it counts across the whole chain.
    dropSocket();
    m_url = url;
    m_head.clear();
    m_inBody = false;
    m_contentLength = -1;
    m_body.clear();
    if (!isAllowedWebUrl(url)) {
        fail(tr("the address is not allowed: %1").arg(url.toDisplayString(QUrl::RemoveUserInfo)));
        return;
    }

    m_socket = new QSslSocket(this);
    connect(m_socket, &QSslSocket::readyRead, this, &FeedDownload::readAvailable);
    connect(m_socket, &QSslSocket::disconnected, this, &FeedDownload::connectionClosed);
    connect(m_socket, &QSslSocket::errorOccurred, this, &FeedDownload::socketFailed);
    const bool tls = url.scheme() == QLatin1String("https");
    if (tls) {
        connect(m_socket, &QSslSocket::encrypted, this, &FeedDownload::sendRequest);
        m_socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    } else {
        connect(m_socket, &QSslSocket::connected, this, &FeedDownload::sendRequest);
        m_socket->connectToHost(url.host(), quint16(url.port(80)));
    }
}

void FeedDownload::sendRequest()
{
    // HTTP/1.0: the body ends with its announced length or with the connection, never in chunks.
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    // IPv6 literals take brackets in Host, and an explicit port is appended: ::1 with port 8080
    // gives "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_url.port() != -1)
        host += ':' + QByteArray::number(m_url.port());
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray agent = (QCoreApplication::applicationName() + QLatin1Char('/') +
                              QCoreApplication::applicationVersion())
                                 .toUtf8();
    m_socket->write("GET " + target + " HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: " + agent +
                    "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
}

void FeedDownload::readAvailable()
{
    if (m_done || !m_socket)
        return;
    if (!m_inBody) {
        // Reads at most one byte beyond MaxHeaderBytes, which is enough to detect an over-long
        // header block without storing more.
        m_head += m_socket->read(MaxHeaderBytes + 1 - m_head.size());
        if (!readHeaders())
            return;
    }
    // In the same way, at most one byte over the limit is read: a body of sizeLimit + 1 bytes
    // proves the feed too large.
    m_body += m_socket->read(m_sizeLimit + 1 - m_body.size());
    if (m_body.size() > m_sizeLimit) {
        finish(TOO_LARGE);
        return;
    }
    // With a Content-Length, the download ends once that many bytes are in, and any extra bytes
    // are cut off. Without one, only the closing connection ends the body.
    if (m_contentLength >= 0 && m_body.size() >= m_contentLength) {
        m_body.truncate(int(m_contentLength));
        finish(OK);
    }
}

bool FeedDownload::readHeaders()
{
    int separator = 0;
    const int end = headerEnd(m_head, separator);
    if (end < 0) {
        if (m_head.size() > MaxHeaderBytes)
            fail(tr("the server's headers are longer than %1 KiB").arg(MaxHeaderBytes / 1024));
        return false;
    }
    const QByteArray rest = m_head.mid(end + separator);
    const QList<QByteArray> lines = m_head.left(end).replace('\r', QByteArray()).split('\n');

    // "HTTP/1.x 200 OK"
    const QList<QByteArray> status = lines.first().simplified().split(' ');
    bool numeric = false;
    // Example: "HTTP/1.1 301 Moved" gives status 301; a missing or non-numeric code leaves numeric
    // false and fails.
    m_httpStatus = status.size() >= 2 ? status.at(1).toInt(&numeric) : 0;
    if (!status.first().startsWith("HTTP/1.") || !numeric || m_httpStatus < 100 || m_httpStatus > 999) {
        fail(tr("the server's answer is not HTTP"));
        return false;
    }
    // An error page is never read, whatever its size.
    if (m_httpStatus >= 400) {
        finish(HTTP_ERROR);
        return false;
    }
    if (m_httpStatus >= 300) {
        const QByteArray location = headerValue(lines, "location");
        // A 3xx status without a Location header is not followed, and neither are 300, 304 or 305.
        if (location.isNull() || m_httpStatus == 300 || m_httpStatus == 304 || m_httpStatus == 305) {
            finish(HTTP_ERROR);
            return false;
        }
        const QUrl next = m_url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        if (++m_redirects > MaxRedirects) {
            fail(tr("more than %1 redirects").arg(MaxRedirects));
            return false;
        }
        // Never from https down to http, even to the loopback host.
        if (!isAllowedWebUrl(next) || (m_url.scheme() == QLatin1String("https") && next.scheme() != m_url.scheme())) {
            fail(tr("redirected to an address that is not allowed: %1").arg(next.toDisplayString(QUrl::RemoveUserInfo)));
            return false;
        }
        // The new request replaces the socket whose headers were being read. Returning false keeps
        // readAvailable from treating the remaining bytes as a body.
        request(next);
        return false;
    }
    if (m_httpStatus < 200) {
        fail(tr("the server's answer is not HTTP"));
        return false;
    }

    // Identity was asked for: a compressed body could only be refused later, after reading it.
    const QByteArray encoding = headerValue(lines, "content-encoding").toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        fail(tr("the server sent the feed compressed (%1)").arg(QString::fromLatin1(encoding.left(40))));
        return false;
    }
    if (!headerValue(lines, "transfer-encoding").isNull()) {
        fail(tr("the server sent the feed in an unsupported transfer encoding"));
        return false;
    }
    const QByteArray length = headerValue(lines, "content-length");
    if (!length.isNull()) {
        bool ok = false;
        m_contentLength = length.toLongLong(&ok);
        if (!ok || m_contentLength < 0) {
            fail(tr("the server announced an invalid length"));
            return false;
        }
        if (m_contentLength > m_sizeLimit) {
            finish(TOO_LARGE);
            return false;
        }
    }
    m_inBody = true;
    m_head.clear();
    m_body = rest;
    return true;
}

void FeedDownload::connectionClosed()
{
    if (m_done || !m_socket)
        return;
    // Bytes still buffered in the socket are taken in first; they may complete the headers or the
    // body and finish the download.
    readAvailable();
    if (m_done)
        return;
    if (!m_inBody) {
        fail(tr("the server closed the connection without an answer"));
        return;
    }
    // Without a Content-Length, a closed connection marks the end of the body, so whatever arrived
    // counts as the whole feed.
    if (m_contentLength >= 0 && m_body.size() < m_contentLength) {
        fail(tr("the server closed the connection before the end of the feed"));
        return;
    }
    finish(OK);
}

void FeedDownload::socketFailed()
{
    if (m_done || !m_socket)
        return;
    // The end of a body without a length is the server closing the connection.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        connectionClosed();
        return;
    }
    fail(m_socket->errorString());
}

void FeedDownload::fail(const QString &reason)
{
    m_errorString = reason;
    finish(NETWORK_ERROR);
}

void FeedDownload::finish(Outcome outcome)
{
    // Runs once: a late timeout, socket signal or second fail() after the end is ignored, and an
    // earlier m_errorString stays.
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    m_outcome = outcome;
    if (outcome != OK)
        m_body.clear();
    dropSocket();
    // Queued so that a receiver may delete this object, and so that a download that fails at once
    // still reports after start() has returned.
    QMetaObject::invokeMethod(this, &FeedDownload::finished, Qt::QueuedConnection);
}

void FeedDownload::dropSocket()
{
    if (!m_socket)
        return;
    // Disconnecting first stops abort() from calling back into this object's slots. deleteLater is
    // used because the socket may be the sender of the signal being handled right now.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}
