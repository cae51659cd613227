#pragma once
// One program per user and settings folder. A start that finds the program running hands it
// the files it was given (or asks it for its front window) and ends; any other start becomes
// the program that such requests reach. They meet on a local socket that only the same user
// can reach.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;
class QLocalSocket;

class RunningProgram : public QObject
{
    Q_OBJECT
public:
    enum class Start {
        HandedOver,   // a program runs and has been handed the request: this start ends
        Receiving,    // this start is the program, and requests reach it from now on
        Alone,        // neither could be done: this start goes on without receiving requests
        TooLarge,     // a program runs, but the files named are more than one request holds
    };

    // A request's bytes at most: far below what the system's socket buffer takes at once, so
    // that handing over never waits on a program whose window is frozen.
    static constexpr qsizetype kMaxRequestBytes = 64 * 1024;

    explicit RunningProgram(QObject *parent = nullptr);
    ~RunningProgram() override;

    // Under a lock that one start holds at a time: hands `documents` (absolute paths; none asks
    // for the front window) to the program that runs, or else listens in its place.
    Start Begin(const QStringList &documents);
    // Stops listening, so that the next start becomes the program.
    void Stop();

    // Called for each request that reaches the program: the files in their order, or none.
    std::function<void(const QStringList &documents)> Requested;

    // Where the program of this user and settings folder listens: in the user's runtime folder
    // when it is one that only the user can enter, else in the temporary folder.
    static QString ServerPath();
    static QString ServerPath(const QString &settingsFolder, const QString &runtimeFolder);

    // A request: a header line, then each path in UTF-8 followed by a zero byte. Encoding
    // gives empty bytes when the request would be larger than kMaxRequestBytes; decoding
    // returns false for anything that is not a request.
    static QByteArray EncodeRequest(const QStringList &documents);
    static bool DecodeRequest(const QByteArray &bytes, QStringList *documents);

private:
    void acceptConnections();
    void finishRequest(QLocalSocket *socket);

    QString mPath;
    QLocalServer *mServer = nullptr;
};
