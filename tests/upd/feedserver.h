#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A minimal HTTP server on 127.0.0.1 for update feeds: every request gets the configured answer
// (status, body, with or without a Content-Length, extra headers), or no answer at all.
class FeedServer : public QObject {
    Q_OBJECT

public:
    enum Behaviour {
        ANSWER,
        SILENT, // accepts the connection and never answers
        CLOSED, // the port is free again: connections are refused
        HEADER_FLOOD, // answers with header lines that never end, as long as the client reads
    };

    explicit FeedServer(QObject *parent = nullptr);

    bool start(Behaviour behaviour = ANSWER);
    // `headers` are extra header lines, each ending in "\r\n".
    void setAnswer(int status, const QByteArray &body, bool announceLength = true, const QByteArray &headers = {});
    QUrl url() const;
    int requests() const { return m_requests; }
    QByteArray lastRequest() const { return m_lastRequest; } // request line and headers

signals:
    void requested();

private:
    void accept();
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    quint16 m_port = 0;
    Behaviour m_behaviour = ANSWER;
    int m_status = 200;
    QByteArray m_body;
    bool m_announceLength = true;
    QByteArray m_headers;
    QByteArray m_lastRequest;
    int m_requests = 0;
};
