#include "feedserver.h"

#include <QTcpSocket>

FeedServer::FeedServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FeedServer::accept);
}

bool FeedServer::start(Behaviour behaviour)
{
    m_behaviour = behaviour;
    // With no port given the system picks a free one, and url() later reads it back from m_port.
    if (!m_server.listen(QHostAddress::LocalHost))
        return false;
    m_port = m_server.serverPort();
    // The port is read before closing, so for CLOSED url() names a port nobody listens on and
    // connections are refused.
    if (behaviour == CLOSED)
        m_server.close();
    return true;
}

void FeedServer::setAnswer(int status, const QByteArray &body, bool announceLength, const QByteArray &headers)
{
    m_headers = headers;
    m_status = status;
    m_body = body;
    m_announceLength = announceLength;
}

QUrl FeedServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/software/kxhiddfu/updates/win/appcast.xml").arg(m_port));
}

void FeedServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Parenting to the server keeps each socket alive until the server is destroyed; the
        // lambda below relies on the socket still existing.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
    }
}

void FeedServer::answer(QTcpSocket *socket)
{
    // A request may come in several reads; the bytes so far live in a dynamic property of the
    // socket until the blank line ending the headers arrives.
    const QByteArray received = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", received);
    if (!received.contains("\r\n\r\n"))
        return;
    ++m_requests;
    m_lastRequest = received;
    emit requested();
    if (m_behaviour == SILENT)
        return;
    if (m_behaviour == HEADER_FLOOD) {
        const QByteArray line = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
        socket->write("HTTP/1.1 200 OK\r\n");
        // One line more whenever the client has taken the last: the headers never end.
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket, line] {
            if (socket->bytesToWrite() == 0)
                socket->write(line);
        });
        socket->write(line);
        return;
    }

    // The reason phrase only depends on whether the status is below 400, so a 302 goes out as "302
    // OK" and clients must go by the number.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_status) + (m_status < 400 ? " OK" : " Not Found") +
                      "\r\nContent-Type: application/rss+xml\r\nConnection: close\r\n" + m_headers;
    if (m_announceLength)
        head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    socket->write(head + "\r\n" + m_body);
    // Connection: close plus the disconnect marks the end of the body for answers sent without a
    // Content-Length.
    socket->disconnectFromHost();
}
