#include "support/LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <sys/socket.h>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LocalHttpServer::Answer LocalHttpServer::Page(int status, const QByteArray &body, const QByteArray &extraHeaders)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    bytes += "Content-Type: text/plain\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bytes += "Connection: close\r\n";
    bytes += extraHeaders;
    bytes += "\r\n";
    bytes += body;
    return {bytes, Then::Close};
}

LocalHttpServer::Answer LocalHttpServer::Raw(const QByteArray &bytes, Then then)
{
    return {bytes, then};
}

LocalHttpServer::LocalHttpServer()
{
    connect(&mServer, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
    mServer.listen(QHostAddress::LocalHost, 0);
}

LocalHttpServer::~LocalHttpServer()
{
    mServer.close();
}

QString LocalHttpServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString LocalHttpServer::refusingAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 freed = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(freed);
}

void LocalHttpServer::accept()
{
    while (QTcpSocket *socket = mServer.nextPendingConnection()) {
        socket->setParent(this);
        mPending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            mPending.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = mPending[socket];
    buffer += socket->readAll();
    // Requests without a body only (GET): one head after the other.
    qsizetype end;
    while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
        Request request;
        request.head = buffer.left(end);
        buffer.remove(0, end + 4);
        const QList<QByteArray> words = request.head.left(request.head.indexOf("\r\n")).split(' ');
        request.method = words.value(0);
        request.target = words.value(1);
        mRequests.append(request);

        const Answer answer = mAnswers.isEmpty() ? mDefault : mAnswers.dequeue();
        socket->write(answer.bytes);
        socket->flush();
        switch (answer.then) {
        case Then::Close:
            socket->disconnectFromHost();
            return;
        case Then::Reset: {
            // Linger with a zero time-out: closing sends a reset instead of an orderly end.
            const struct linger hard {1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            socket->abort();
            return;
        }
        case Then::KeepOpen:
            break;
        }
    }
}
