/*
 * LocalHttpServer works on the Qt event loop: accept() takes each connection, readFrom() collects
 * its bytes in mPending, cuts complete request heads at the blank line, records them, and writes
 * the next queued answer or the default one. EndlessBodyServer uses plain POSIX sockets instead:
 * the constructor binds a loopback port chosen by the kernel and starts run() on its own thread,
 * which accepts one client, reads one head, waits for startBody(), then streams body chunks. The
 * two threads share only the atomic flags and byte counter, and every wait in run() rechecks
 * expired().
 */
#include "support/LocalHttpServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // An unlisted code still gets a status line, e.g. Page(418, ...) starts "HTTP/1.1 418 Status".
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
    // Extra headers go before the blank line, so each must end in "\r\n" or it runs into the
    // terminator.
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
    // Port 0 lets the system pick a free port; a failure shows only through isListening().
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
        // Parented to the server, sockets still open are deleted with it.
        socket->setParent(this);
        mPending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Removed from mPending before deletion so the map never keeps a dead socket.
            mPending.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::readFrom(QTcpSocket *socket)
{
    // operator[] adds an empty buffer if the socket has none yet.
    QByteArray &buffer = mPending[socket];
    buffer += socket->readAll();
    // Requests without a body only (GET): one head after the other.
    qsizetype end;
    // One read may hold several heads, each answered in turn; an incomplete head stays buffered
    // until more bytes arrive.
    while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
        Request request;
        request.head = buffer.left(end);
        // The extra 4 also drops the "\r\n\r\n" terminator.
        buffer.remove(0, end + 4);
        // "GET /path HTTP/1.1" gives method "GET" and target "/path"; a missing word comes out
        // empty.
        const QList<QByteArray> words = request.head.left(request.head.indexOf("\r\n")).split(' ');
        request.method = words.value(0);
        request.target = words.value(1);
        mRequests.append(request);

        // The default is an empty 404 page unless setDefaultAnswer() replaced it.
        const Answer answer = mAnswers.isEmpty() ? mDefault : mAnswers.dequeue();
        socket->write(answer.bytes);
        socket->flush();
        switch (answer.then) {
        case Then::Close:
            socket->disconnectFromHost();
            // Returning leaves any further buffered heads unanswered and unrecorded.
            return;
        case Then::Reset: {
            // Linger with a zero time-out: closing sends a reset instead of an orderly end.
            const struct linger hard {1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            socket->abort();
            return;
        }
        case Then::KeepOpen:
            // KeepOpen goes on to the next buffered head, if any.
            break;
        }
    }
}

// The deadline counts from construction, so time spent waiting for a client uses it up.
EndlessBodyServer::EndlessBodyServer(qint64 byteLimit, int timeLimitMs)
    : mByteLimit(byteLimit), mDeadline(QDateTime::currentMSecsSinceEpoch() + timeLimitMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 || ::listen(fd, 1) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&where), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        // On failure mListener stays -1 and no thread runs: isListening() is false and address()
        // names port 0.
        return;
    }
    mListener = fd;
    mPort = ntohs(where.sin_port);
    // The thread starts only once mListener and mPort are set, since run() reads them.
    mThread = std::thread([this] { run(); });
}

EndlessBodyServer::~EndlessBodyServer()
{
    stop();
}

QString EndlessBodyServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(mPort);
}

void EndlessBodyServer::stop()
{
    // run() sees the flag within one 20 ms poll or sleep.
    mStop = true;
    if (mThread.joinable())
        mThread.join();
    // Closed only after the join, so the thread never polls a closed descriptor.
    if (mListener >= 0) {
        ::close(mListener);
        mListener = -1;
    }
}

bool EndlessBodyServer::expired() const
{
    return mStop || QDateTime::currentMSecsSinceEpoch() >= mDeadline;
}

void EndlessBodyServer::run()
{
    // Every wait is a poll of at most 20 ms, so that the limits and stop() are seen promptly.
    auto ready = [](int fd, short events) {
        pollfd p{fd, events, 0};
        // A time-out or error gives false, so callers loop and recheck expired().
        return ::poll(&p, 1, 20) == 1;
    };
    int client = -1;
    while (client < 0 && !expired())
        if (ready(mListener, POLLIN))
            client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return;

    QByteArray head;
    while (!head.contains("\r\n\r\n") && !expired()) {
        if (!ready(client, POLLIN))
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        // Zero means the client closed, negative an error; mRequestRead then stays false and
        // nothing is sent.
        if (n <= 0)
            break;
        head.append(buffer, n);
    }
    mRequestRead = head.contains("\r\n\r\n");
    while (mRequestRead && !mGo && !expired())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // No length and no chunks: the body ends only when the connection does.
    QByteArray pending = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    const QByteArray chunk(64 * 1024, '7');
    // Starting at minus the head size (17 + 26 + 2 = 45 bytes) counts body bytes only: a first
    // send of 100 bytes gives 55.
    qint64 body = -pending.size();
    // A send may overshoot the limit by up to one 64 KiB chunk.
    while (mRequestRead && mBytes < mByteLimit && !expired()) {
        // A new chunk is taken only once the last is fully sent; a partial send keeps its
        // remainder.
        if (pending.isEmpty())
            pending = chunk;
        const ssize_t n = ::send(client, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            pending.remove(0, n);
            body += n;
            mBytes = qMax<qint64>(body, 0);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // Waits up to 20 ms for room, then tries again.
            ready(client, POLLOUT);
        } else {
            break; // the client went
        }
    }
    ::close(client);
}
