#pragma once
// One program per user and settings folder. A start that finds the program running hands it
// the files it was given (or asks it for its front window) and ends; any other start becomes
// the program that such requests reach. They meet on a local socket in a folder where no other
// user can make or replace anything.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

class RunningProgram : public QObject
{
    Q_OBJECT
public:
    enum class Start {
        HandedOver,    // a program runs and has been handed the request: this start ends
        Receiving,     // this start is the program, and requests reach it from now on
        Alone,         // neither could be done: this start goes on without receiving requests
        TooLarge,      // a program runs, but the files named are more than one request holds
        NotAnswering,  // a program runs but does not take the request within the wait
    };

    // A request's bytes at most: far below what the system's socket buffer takes at once, so
    // that handing over never waits on a program whose window is frozen.
    static constexpr qsizetype kMaxRequestBytes = 64 * 1024;

    explicit RunningProgram(QObject *parent = nullptr);
    ~RunningProgram() override;

    // Under a lock that one start holds at a time: hands `documents` (absolute paths; none asks
    // for the front window) to the program that listens at serverPath, or else listens there
    // in its place.
    Start Begin(const QString &serverPath, const QStringList &documents);
    // Stops listening, so that the next start becomes the program. Removes the socket only
    // while it is still this program's own.
    void Stop();
    // Where this program listens; empty before Begin.
    QString Path() const { return mPath; }

    // Called for each request that reaches the program: the files in their order, or none.
    std::function<void(const QStringList &documents)> Requested;

    // Where the program of this user and settings folder is reached: in the first of the
    // runtime folders that is absolute, the user's own, entered by no one else and writable;
    // else in the settings folder (made when missing) when it is the user's own and no one
    // else may write there. Empty when there is no such place. The name comes from the
    // settings folder's canonical path, so every way to the same folder meets.
    static QString ServerPath(const QString &settingsFolder, const QStringList &runtimeFolders);
    // The lock that starts and a stopping program take turns on.
    static QString LockPath(const QString &serverPath);

    // A request: a header line, then each path in UTF-8 followed by a zero byte. Encoding
    // gives empty bytes when the request would be larger than kMaxRequestBytes; decoding
    // returns false for anything that is not a request.
    static QByteArray EncodeRequest(const QStringList &documents);
    static bool DecodeRequest(const QByteArray &bytes, QStringList *documents);

private:
    bool listenAt(const QString &serverPath);
    void acceptConnections();
    void finishRequest(QLocalSocket *socket);

    QString mPath;
    QLocalServer *mServer = nullptr;
    // What this program put at mPath (its socket, or a link to it), to know it again.
    dev_t mPlacedDevice = 0;
    ino_t mPlacedInode = 0;
    // The private folder of a socket reached through a link; empty when there is none.
    QString mLinkedFolder;
};
