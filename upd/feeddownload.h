#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QSslSocket;

// Downloads one document over HTTP(S) with bounds on everything the server controls: the
// response headers (64 KiB), the body (the size limit), redirects (5, each to an address weburl.h
// allows) and the whole exchange's time. It speaks plain HTTP/1.0 over its own socket, asking for
// the body uncompressed: Qt's network access in Qt 5 reads headers of any length and inflates a
// compressed body in one piece before a limit can look at it. A compressed or chunked answer is
// refused. Lives on the thread that created it (the GUI thread); one download per object.
class FeedDownload : public QObject {
    Q_OBJECT

public:
    enum Outcome {
        OK,
        NETWORK_ERROR, // no connection, refused, DNS, TLS, a refused redirect or answer: errorString()
        HTTP_ERROR,    // the server answered with a status of 400 or above: httpStatus()
        TIMED_OUT,     // no complete answer within the time limit
        TOO_LARGE,     // the body exceeds the size limit (announced or received)
    };

    static constexpr int MaxHeaderBytes = 64 * 1024;
    static constexpr int MaxRedirects = 5;

    FeedDownload(qint64 sizeLimit, int timeoutMs, QObject *parent = nullptr);
    ~FeedDownload() override;

    // Starts the request; `finished` follows exactly once, never from inside this call.
    void start(const QUrl &url);

    Outcome outcome() const { return m_outcome; }
    QByteArray body() const { return m_body; }
    int httpStatus() const { return m_httpStatus; }
    QString errorString() const { return m_errorString; }
    qint64 sizeLimit() const { return m_sizeLimit; }
    int timeoutMs() const { return m_timeoutMs; }

signals:
    // The download ended, well or not; see outcome().
    void finished();

private:
    void request(const QUrl &url);
    void sendRequest();
    void readAvailable();
    bool readHeaders(); // false while the headers are incomplete or when the download ended
    void connectionClosed();
    void socketFailed();
    void fail(const QString &reason);
    void finish(Outcome outcome);
    void dropSocket();

    QSslSocket *m_socket = nullptr;
    QTimer m_timeout;
    qint64 m_sizeLimit;
    int m_timeoutMs;
    QUrl m_url;
    int m_redirects = 0;
    QByteArray m_head;          // the response headers as received, until complete
    bool m_inBody = false;
    qint64 m_contentLength = -1; // announced, or -1: the body ends with the connection
    Outcome m_outcome = NETWORK_ERROR;
    QByteArray m_body;
    int m_httpStatus = 0;
    QString m_errorString;
    bool m_done = false;
};
