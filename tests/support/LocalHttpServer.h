#pragma once
// A small HTTP server on 127.0.0.1 for tests. It records the head of every request it reads
// and answers each with the next scripted answer (then the default answer). It runs on the
// test's thread: keep the event loop turning (QSignalSpy::wait, QTRY_*) while a client talks
// to it.
//
//     LocalHttpServer server;
//     server.enqueue(LocalHttpServer::Page(200, "1.2.3.3.1.46\n"));
//     client.get(server.address() + "/path");
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <thread>

class QTcpSocket;

class LocalHttpServer : public QObject
{
    Q_OBJECT
public:
    // What the server does with the connection once the answer's bytes are written.
    enum class Then { Close, Reset, KeepOpen };
    struct Answer {
        QByteArray bytes;
        Then then = Then::Close;
    };
    // A whole response: status line, Content-Length, "Connection: close", any extra header
    // lines (each ending in "\r\n"), the body.
    static Answer Page(int status, const QByteArray &body, const QByteArray &extraHeaders = QByteArray());
    // These bytes as they are, then close or reset.
    static Answer Raw(const QByteArray &bytes, Then then = Then::Close);
    // Never a byte; the connection stays open until the server goes.
    static Answer Silence() { return {QByteArray(), Then::KeepOpen}; }
    // The connection reset (RST) at once.
    static Answer Reset() { return {QByteArray(), Then::Reset}; }

    struct Request {
        QByteArray method;
        QByteArray target; // the path and query as sent
        QByteArray head;   // the request line and header lines
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    bool isListening() const { return mServer.isListening(); }
    quint16 port() const { return mServer.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString address() const;
    // A loopback address where nothing listens (a port just freed), so connecting is refused.
    static QString refusingAddress();

    void enqueue(const Answer &answer) { mAnswers.enqueue(answer); }
    void setDefaultAnswer(const Answer &answer) { mDefault = answer; }
    const QList<Request> &requests() const { return mRequests; }

private:
    void accept();
    void readFrom(QTcpSocket *socket);

    QTcpServer mServer;
    QQueue<Answer> mAnswers;
    Answer mDefault = Page(404, QByteArray());
    QList<Request> mRequests;
    QHash<QTcpSocket *, QByteArray> mPending;
};

// An HTTP server on 127.0.0.1 in a thread of its own, for a client whose own thread is held
// up: it reads one request, then, once told to, answers it with status 200 and a body that
// never ends, written without blocking as fast as the client's side takes it, and counts the
// body bytes written. It stops by itself at the byte limit or the time limit (counted from
// its creation), when the client goes, or when told to.
class EndlessBodyServer
{
public:
    EndlessBodyServer(qint64 byteLimit, int timeLimitMs);
    ~EndlessBodyServer(); // stops and waits for the thread

    bool isListening() const { return mListener >= 0; }
    // "http://127.0.0.1:<port>"
    QString address() const;
    // A whole request head has been read.
    bool requestRead() const { return mRequestRead; }
    // Starts writing the answer.
    void startBody() { mGo = true; }
    // Stops writing, closes, and waits for the thread.
    void stop();
    qint64 bytesWritten() const { return mBytes; }

private:
    void run();
    bool expired() const;

    const qint64 mByteLimit;
    const qint64 mDeadline; // milliseconds since the epoch
    int mListener = -1;
    quint16 mPort = 0;
    std::atomic<bool> mRequestRead{false};
    std::atomic<bool> mGo{false};
    std::atomic<bool> mStop{false};
    std::atomic<qint64> mBytes{0};
    std::thread mThread;
};
