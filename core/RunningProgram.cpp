#include "core/RunningProgram.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kHeader = QByteArrayLiteral("BrenikOSUpdater open 1\n");
const QString kName = QStringLiteral("BrenikOSUpdater-");

// Starts and a stopping program hold the lock for a moment only (a start at most for its
// connect and its write): waiting longer means that something of the user's own hangs.
const int kLockWaitMs = 5000;
// How long a start waits for a program to take its connection and then its request.
const int kHandOverWaitMs = 2000;
// A start writes its whole request at once: a connection still open after this is dropped.
const int kRequestWaitMs = 5000;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool lookUp(const QString &path, struct stat *info)
{
    return ::lstat(encoded(path).constData(), info) == 0;
}

// A lock on a file of the user's own, held while it lives; the system releases it when its
// process ends, however that happens.
class FileLock
{
public:
    enum State { Held, Busy, Refused };

    explicit FileLock(const QString &path)
    {
        mFd = ::open(encoded(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct stat info;
        if (mFd < 0 || ::fstat(mFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            release();
            return;
        }
        for (int waited = 0; ::flock(mFd, LOCK_EX | LOCK_NB) != 0; waited += 5) {
            const int error = errno;
            if ((error != EWOULDBLOCK && error != EINTR) || waited >= kLockWaitMs) {
                release();
                mState = error == EWOULDBLOCK ? Busy : Refused;
                return;
            }
            QThread::msleep(5);
        }
        mState = Held;
    }
    ~FileLock() { release(); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    State state() const { return mState; }

private:
    void release()
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }

    int mFd = -1;
    State mState = Refused;
};

// A folder of the user's own, in which no one else has the rights in `others` (write: no one
// else can make, remove or rename anything there; enter: no one else can reach what it holds),
// and in which the user can make things.
bool isUsersFolder(const QString &path, mode_t others)
{
    struct stat info;
    return QDir::isAbsolutePath(path) && lookUp(path, &info) && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
           && (info.st_mode & others) == 0 && ::access(encoded(path).constData(), W_OK | X_OK) == 0;
}

const mode_t kWriteByOthers = S_IWGRP | S_IWOTH;
const mode_t kAnyByOthers = S_IRWXG | S_IRWXO;

// The path with every link resolved, also where its last folders do not exist yet.
QString canonicalFolder(const QString &path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QString rest;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            return QDir::cleanPath(QDir(path).absolutePath());
        rest.prepend(existing.mid(cut));
        existing.truncate(cut);
    }
}

bool toAddress(const QString &path, sockaddr_un *address)
{
    const QByteArray bytes = encoded(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (bytes.isEmpty() || bytes.size() >= qsizetype(sizeof address->sun_path))
        return false;
    std::memcpy(address->sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

bool fitsAddress(const QString &path)
{
    sockaddr_un address;
    return toAddress(path, &address);
}

// A new folder that only the user can enter, under a name no one can guess: `base` followed by
// six random characters.
QString makePrivateFolder(const QString &base)
{
    QByteArray name = encoded(base + QStringLiteral("XXXXXX"));
    return ::mkdtemp(name.data()) ? QFile::decodeName(name) : QString();
}

enum class Found { Nothing, Ours, Others };

// What lies at the place: nothing; something of the user's own, with the socket to talk to
// (the place itself, or what the place's link names when that is a socket of the user's own in
// a private folder; empty for a link that names nothing of the kind); or something of another
// user's, which is neither talked to nor replaced.
Found lookAtPlace(const QString &path, QString *socketPath)
{
    struct stat info;
    if (!lookUp(path, &info))
        return Found::Nothing;
    if (info.st_uid != ::geteuid())
        return Found::Others;
    socketPath->clear();
    if (!S_ISLNK(info.st_mode)) {
        *socketPath = path;
        return Found::Ours;
    }
    const QString target = QFile::symLinkTarget(path);
    struct stat socket;
    if (!target.isEmpty() && isUsersFolder(QFileInfo(target).path(), kAnyByOthers) && lookUp(target, &socket)
        && S_ISSOCK(socket.st_mode) && socket.st_uid == ::geteuid())
        *socketPath = target;
    return Found::Ours;
}

// Hands the request to the program listening at socketPath. Nothing when nobody listens
// there: the program that made the socket has ended, or is ending and listens no more.
std::optional<RunningProgram::Start> handOver(const QString &socketPath, const QByteArray &request)
{
    using Start = RunningProgram::Start;
    sockaddr_un address;
    if (!toAddress(socketPath, &address))
        return Start::Alone;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Start::Alone;
    // While the program's queue of connections is full (it is stopped, or swamped) the kernel
    // keeps connect asleep for at most this long, then says EAGAIN; a write waits as long.
    const timeval wait{kHandOverWaitMs / 1000, (kHandOverWaitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == ECONNREFUSED || error == ENOENT)
            return std::nullopt;
        return error == EAGAIN || error == ETIMEDOUT ? Start::NotAnswering : Start::Alone;
    }
    if (request.isEmpty()) {
        ::close(fd);
        return Start::TooLarge;
    }
    // Taken by the kernel, which keeps the bytes for the program until it reads them (after an
    // upload, or once it runs again): no answer is awaited.
    qsizetype sent = 0;
    int error = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else {
            error = errno;
            break;
        }
    }
    ::close(fd);
    if (sent == request.size())
        return Start::HandedOver;
    if (error == EPIPE || error == ECONNRESET)
        return std::nullopt;
    return Start::NotAnswering;
}

void drop(QLocalSocket *socket)
{
    socket->setProperty("dropped", true);
    socket->abort();
    socket->deleteLater();
}

} // namespace

RunningProgram::RunningProgram(QObject *parent)
    : QObject(parent)
{
}

RunningProgram::~RunningProgram() = default;

QString RunningProgram::ServerPath(const QString &settingsFolder, const QStringList &runtimeFolders)
{
    const QString settings = canonicalFolder(settingsFolder);
    // Programs with different settings folders keep apart.
    const QString name = kName + QString::fromLatin1(
        QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    for (const QString &folder : runtimeFolders)
        if (isUsersFolder(folder, kAnyByOthers))
            return QDir::cleanPath(folder) + QLatin1Char('/') + name;
    // Others may enter the settings folder, but make nothing there; the socket itself admits
    // its owner alone.
    QDir().mkpath(settings);
    if (isUsersFolder(settings, kWriteByOthers))
        return settings + QLatin1Char('/') + name;
    return QString();
}

QString RunningProgram::LockPath(const QString &serverPath)
{
    return serverPath + QStringLiteral(".lock");
}

QByteArray RunningProgram::EncodeRequest(const QStringList &documents)
{
    QByteArray request = kHeader;
    for (const QString &path : documents) {
        request += path.toUtf8();
        request += '\0';
    }
    return request.size() > kMaxRequestBytes ? QByteArray() : request;
}

bool RunningProgram::DecodeRequest(const QByteArray &bytes, QStringList *documents)
{
    if (bytes.size() > kMaxRequestBytes || !bytes.startsWith(kHeader))
        return false;
    QStringList paths;
    for (qsizetype start = kHeader.size(); start < bytes.size();) {
        const qsizetype end = bytes.indexOf('\0', start);
        if (end <= start)
            return false;   // a path without its end, or an empty one
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString path = utf8(QByteArrayView(bytes).sliced(start, end - start));
        if (utf8.hasError() || !QDir::isAbsolutePath(path))
            return false;
        paths.append(path);
        start = end + 1;
    }
    *documents = paths;
    return true;
}

RunningProgram::Start RunningProgram::Begin(const QString &serverPath, const QStringList &documents)
{
    if (serverPath.isEmpty())
        return Start::Alone;
    // Starts at the same moment take turns, so that exactly one of them comes to listen.
    const FileLock lock(LockPath(serverPath));
    if (lock.state() == FileLock::Busy)
        return Start::NotAnswering;
    if (lock.state() != FileLock::Held)
        return Start::Alone;

    QString socketPath;
    switch (lookAtPlace(serverPath, &socketPath)) {
    case Found::Others:
        return Start::Alone;
    case Found::Ours:
        if (!socketPath.isEmpty())
            if (const std::optional<Start> handed = handOver(socketPath, EncodeRequest(documents)))
                return *handed;
        break;   // nobody listens: taken over
    case Found::Nothing:
        break;
    }
    return listenAt(serverPath) ? Start::Receiving : Start::Alone;
}

bool RunningProgram::listenAt(const QString &serverPath)
{
    // The socket is made in a folder of its own that only the user can enter, so that nobody
    // connects before it is the user's alone; then it (or a link to it, where its path would
    // be too long for a socket's address) is moved into place in one step, replacing whatever
    // a program that ended left there.
    const QString base = serverPath + QLatin1Char('-');
    const bool linked = !fitsAddress(base + QStringLiteral("XXXXXX/s"));
    QString folder;
    if (!linked) {
        folder = makePrivateFolder(base);
    } else {
        for (const QString &temporary : {QDir::tempPath(), QStringLiteral("/tmp")}) {
            folder = makePrivateFolder(temporary + QLatin1Char('/') + kName);
            if (folder.isEmpty() || fitsAddress(folder + QStringLiteral("/s")))
                break;
            ::rmdir(encoded(folder).constData());
            folder.clear();
        }
    }
    if (folder.isEmpty())
        return false;
    const QString bound = folder + QStringLiteral("/s");
    const QString moved = linked ? serverPath + QStringLiteral(".new") : bound;
    const auto undo = [&](int fd) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(encoded(bound).constData());
        ::unlink(encoded(moved).constData());
        ::rmdir(encoded(folder).constData());
        return false;
    };

    sockaddr_un address;
    if (!toAddress(bound, &address))
        return undo(-1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return undo(-1);
    // The system caps the queue of waiting connections at its own limit: starts against a
    // program that is stopped for a while wait there, rather than find no room.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(encoded(bound).constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, INT_MAX) != 0)
        return undo(fd);
    if (linked) {
        ::unlink(encoded(moved).constData());
        if (::symlink(encoded(bound).constData(), encoded(moved).constData()) != 0)
            return undo(fd);
    }
    struct stat placed;
    if (::rename(encoded(moved).constData(), encoded(serverPath).constData()) != 0 || !lookUp(serverPath, &placed))
        return undo(fd);
    if (!linked)
        ::rmdir(encoded(folder).constData());

    auto *server = new QLocalServer(this);
    if (!server->listen(qintptr(fd))) {
        delete server;
        ::unlink(encoded(serverPath).constData());
        return undo(fd);
    }
    mServer = server;
    mPath = serverPath;
    mPlacedDevice = placed.st_dev;
    mPlacedInode = placed.st_ino;
    mLinkedFolder = linked ? folder : QString();
    connect(mServer, &QLocalServer::newConnection, this, &RunningProgram::acceptConnections);
    return true;
}

void RunningProgram::Stop()
{
    if (!mServer)
        return;
    // No connection is taken from here on: a start that comes now finds nobody listening and
    // takes the place. (Closing removes the socket by the name it was made under, which names
    // nothing once the socket has been moved into place.)
    delete mServer;
    mServer = nullptr;
    if (!mLinkedFolder.isEmpty()) {
        ::unlink(encoded(mLinkedFolder + QStringLiteral("/s")).constData());
        ::rmdir(encoded(mLinkedFolder).constData());
    }
    // Under the lock, so that no start puts its own socket in place between the look and the
    // removal: one that did so before is left as it is.
    const FileLock lock(LockPath(mPath));
    struct stat info;
    if (lock.state() == FileLock::Held && lookUp(mPath, &info) && info.st_dev == mPlacedDevice
        && info.st_ino == mPlacedInode)
        ::unlink(encoded(mPath).constData());
}

void RunningProgram::acceptConnections()
{
    while (QLocalSocket *socket = mServer->nextPendingConnection()) {
        // The request is read whole once its sender has closed; more than a request holds is
        // never buffered.
        socket->setReadBufferSize(kMaxRequestBytes + 1);
        connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            if (socket->bytesAvailable() > kMaxRequestBytes)
                drop(socket);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finishRequest(socket); });
        QTimer::singleShot(kRequestWaitMs, socket, [socket] { drop(socket); });
    }
}

void RunningProgram::finishRequest(QLocalSocket *socket)
{
    if (socket->property("dropped").toBool())
        return;
    QStringList documents;
    const bool wellFormed = DecodeRequest(socket->readAll(), &documents);
    drop(socket);
    if (!wellFormed)
        return;
    // Handled from the event loop, outside the socket's own signal: a file's check may show a
    // modal box.
    QMetaObject::invokeMethod(
        this, [this, documents] {
            if (Requested)
                Requested(documents);
        },
        Qt::QueuedConnection);
}
