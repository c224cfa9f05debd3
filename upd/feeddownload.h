#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Downloads one document over HTTP(S) with bounds on its size and on the whole exchange's time, so
// that neither a huge body nor a server that never answers can hold the program. The body is asked
// for uncompressed (a compressed answer is refused), and every redirect must lead to an address
// weburl.h allows. Lives on the
// thread that created it (the GUI thread); one download per object.
class FeedDownload : public QObject {
    Q_OBJECT

public:
    enum Outcome {
        OK,
        NETWORK_ERROR, // no connection, refused, DNS, TLS, a refused redirect or encoding: errorString()
        HTTP_ERROR,    // the server answered with a status of 400 or above: httpStatus()
        TIMED_OUT,     // no complete answer within the time limit
        TOO_LARGE,     // the body exceeds the size limit (announced or received)
    };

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
    void readAvailable();
    void redirected(const QUrl &url);
    void checkHeaders();
    void replyFinished();
    void finish(Outcome outcome);

    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer m_timeout;
    qint64 m_sizeLimit;
    int m_timeoutMs;
    Outcome m_outcome = NETWORK_ERROR;
    QByteArray m_body;
    int m_httpStatus = 0;
    QString m_errorString;
    bool m_done = false;
};
