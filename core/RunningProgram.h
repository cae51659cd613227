#pragma once
// One program per user, settings folder and computer. A start that finds the program running
// hands it the files it was given (or asks it for its front window) and ends; any other start
// becomes the program that such requests reach.
//
// They meet at a place in the settings folder: a link, named for the computer, to the
// program's socket. The socket lies in a folder that only the user can enter, in the runtime
// folder or the temporary folder, wherever sockets work. Starts and a stopping program take
// turns on a lock beside the place. Both ends speak only to processes of their own user.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

class RunningProgram : public QObject
{
    Q_OBJECT
public:
    enum class Start {
        HandedOver,    // a program runs and has been handed the request: this start ends
        Receiving,     // this start is to be the program: Listen once the application exists
        Alone,         // neither could be done: this start goes on without receiving requests
        TooLarge,      // a program runs, but the files named are more than one request holds
        NotAnswering,  // a program runs but does not take the request within the wait
    };

    // A request's bytes at most: far below what the system's socket buffer takes at once, so
    // that handing over never waits on a program whose window is frozen.
    static constexpr qsizetype kMaxRequestBytes = 64 * 1024;
    // Requests the program reads at once; more wait in the system's queue of connections.
    static constexpr int kMaxConnections = 64;
    // How long a start may wait, for the lock and the program together.
    static constexpr int kWaitMs = 2000;

    // place: where this program is reached (see PlacePath); socketFolder: where its socket goes
    // when this start comes to listen (see SocketFolder). No place: the start runs alone; no
    // socket folder: it still hands over, but cannot come to listen.
    RunningProgram(const QString &place, const QString &socketFolder, QObject *parent = nullptr);
    ~RunningProgram() override;

    // Hands `documents` (absolute paths; none asks for the front window) to the program that
    // is reached at the place, or takes the place over when nobody is reached there. Ends
    // within kWaitMs. Receiving: the lock stays held until Listen, so that the next start
    // waits for this one rather than becoming a second program.
    Start Begin(const QStringList &documents);
    // After Begin said Receiving, once the application's event loop can serve the socket:
    // listens, puts the link at the place and lets the lock go. False: this start runs alone.
    bool Listen();
    // Stops listening, so that the next start becomes the program, and takes away what this
    // program put in place while it is still its own.
    void Stop();
    // Where this program is reached.
    QString Path() const { return mPlace; }

    // Called for each request that reaches the program: the files in their order, or none.
    std::function<void(const QStringList &documents)> Requested;

    // The place for a settings folder: a link named for this computer in the folder, which is
    // made (0700) when missing and taken by its canonical path as the system resolves it, so
    // that every way to the folder meets and a home shared between computers keeps one place
    // per computer. Empty when the folder is not the user's own or others may write there.
    static QString PlacePath(const QString &settingsFolder);
    // The lock that starts and a stopping program take turns on.
    static QString LockPath(const QString &place);
    // Where a program makes the private folder for its socket: the first runtime folder that
    // is absolute, no link, the user's own, entered by no one else and writable; else the
    // temporary folder, else /tmp, when it is the user's or the system's, others cannot remove
    // what the user puts there, and the socket's path fits a socket's address. Empty when
    // none serves.
    static QString SocketFolder(const QStringList &runtimeFolders, const QString &temporaryFolder);

    // A request: a header line, then each path in UTF-8 followed by a zero byte. Encoding
    // gives empty bytes when the request would be larger than kMaxRequestBytes; decoding
    // returns false for anything that is not a request.
    static QByteArray EncodeRequest(const QStringList &documents);
    static bool DecodeRequest(const QByteArray &bytes, QStringList *documents);

    // What a start's delivery on a connection comes to.
    enum class Delivery { Delivered, NobodyListens, Foreign, NotAnswering };
    // Writes request on a connected socket, after checking that its far end is a process of
    // this user: a foreign one is never written to. A far end that has closed means that
    // nobody listens; a write the far end does not take within the socket's time-out, that
    // it does not answer.
    static Delivery Deliver(int fd, const QByteArray &request);

private:
    class Lock;

    Start handOver(const QString &socketPath, const QByteArray &request, const QDeadlineTimer &deadline);
    bool placeSocket(const QString &folder);
    void acceptConnections();
    void receive(int fd);
    void finishRequest(QLocalSocket *socket);
    void closeConnection(QLocalSocket *socket);

    const QString mPlace;
    const QString mSocketFolder;
    std::unique_ptr<Lock> mLock;
    // The listening socket, its private folder, and what this program put at the place (to
    // know it again).
    int mListening = -1;
    QString mFolder;
    dev_t mPlacedDevice = 0;
    ino_t mPlacedInode = 0;
    QSocketNotifier *mNotifier = nullptr;
    int mConnections = 0;
};
