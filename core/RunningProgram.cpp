#include "core/RunningProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/FileReplace.h"

namespace {

const QByteArray kHeader = QByteArrayLiteral("BrenikOSUpdater open 1\n");
const QString kName = QStringLiteral("BrenikOSUpdater-");

// A start writes its whole request at once: a connection still open after this is dropped.
const int kRequestWaitMs = 5000;
// Out of descriptors, the program takes the waiting connections again after this.
const int kAcceptRetryMs = 100;

const mode_t kWriteByOthers = S_IWGRP | S_IWOTH;
const mode_t kAnyByOthers = S_IRWXG | S_IRWXO;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool lookUp(const QString &path, struct stat *info)
{
    return ::lstat(encoded(path).constData(), info) == 0;
}

bool isOwn(const struct stat &info)
{
    return info.st_uid == ::geteuid();
}

// A folder of the user's own (not a link to one), in which no one else has the rights in
// `others` (write: no one else can make, remove or rename anything there; enter: no one else
// can reach what it holds), and in which the user can make things.
bool isUsersFolder(const QString &path, mode_t others)
{
    struct stat info;
    return QDir::isAbsolutePath(path) && lookUp(path, &info) && S_ISDIR(info.st_mode) && isOwn(info)
           && (info.st_mode & others) == 0 && ::access(encoded(path).constData(), W_OK | X_OK) == 0;
}

// A temporary folder where what the user makes stays the user's: the user's own or the
// system's, and where others may write, sticky, so that they cannot remove or rename it.
bool isSafeTemporaryFolder(const QString &path)
{
    struct stat info;
    return QDir::isAbsolutePath(path) && ::stat(encoded(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && (isOwn(info) || info.st_uid == 0) && ((info.st_mode & kWriteByOthers) == 0 || (info.st_mode & S_ISVTX))
           && ::access(encoded(path).constData(), W_OK | X_OK) == 0;
}

QString resolved(const QString &path)
{
    char *real = ::realpath(encoded(path).constData(), nullptr);
    if (!real)
        return QString();
    const QString result = QFile::decodeName(real);
    std::free(real);
    return result;
}

// The folder that holds a program's socket and nothing else: made under a name no one can
// guess, entered by the user alone.
QString privateFolderTemplate(const QString &base)
{
    return base + QLatin1Char('/') + kName + QStringLiteral("XXXXXX");
}
QString socketIn(const QString &folder)
{
    return folder + QStringLiteral("/s");
}

// Whether path is a program's socket of this user's in its private folder, and so may be
// spoken to, or, when nobody listens there, taken away with its folder.
bool isProgramSocket(const QString &path)
{
    const QFileInfo socket(path);
    const QString folder = socket.path();
    const QString folderName = QFileInfo(folder).fileName();
    struct stat info;
    return socket.fileName() == QFileInfo(socketIn(QString())).fileName() && folderName.startsWith(kName)
           && folderName.size() == QFileInfo(privateFolderTemplate(QString())).fileName().size()
           && isUsersFolder(folder, kAnyByOthers)
           && lookUp(path, &info) && S_ISSOCK(info.st_mode) && isOwn(info);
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

QString readLink(const QString &path)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(encoded(path).constData(), target, sizeof target);
    return length > 0 && size_t(length) < sizeof target ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

// The computer's name as it may stand in a file name.
QString hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return QStringLiteral("localhost");
    QString host = QString::fromLatin1(name);
    for (QChar &c : host)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return host;
}

// Removes a program's socket and its private folder.
void removeSocket(const QString &socketPath)
{
    ::unlink(encoded(socketPath).constData());
    ::rmdir(encoded(QFileInfo(socketPath).path()).constData());
}

// Whether the far end of a connected socket is a process of this user.
bool peerIsUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
           && peer.uid == ::geteuid();
}

} // namespace

// A lock on a file of the user's own that no one else may open, held while it lives; the
// system releases it when its process ends, however that happens.
class RunningProgram::Lock
{
public:
    enum State { Held, Busy, Refused };

    Lock(const QString &path, const QDeadlineTimer &deadline)
    {
        const QByteArray name = encoded(path);
        while (mState == Refused) {
            // Never through a link, never a file that another may hold: such a file is
            // replaced by one of the user's own.
            mFd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
            if (mFd < 0) {
                if ((errno != ELOOP && errno != EACCES) || !replace(name, deadline))
                    return;
                continue;
            }
            struct stat held;
            if (::fstat(mFd, &held) != 0 || !S_ISREG(held.st_mode) || !isOwn(held) || (held.st_mode & kAnyByOthers)) {
                release();
                if (!replace(name, deadline))
                    return;
                continue;
            }
            while (::flock(mFd, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR) {
                    release();
                    return;
                }
                if (deadline.hasExpired()) {
                    release();
                    mState = Busy;
                    return;
                }
                QThread::msleep(5);
            }
            // Another start may have replaced the file meanwhile: only the one at the path counts.
            struct stat atPath;
            if (lookUp(path, &atPath) && atPath.st_dev == held.st_dev && atPath.st_ino == held.st_ino) {
                mState = Held;
            } else if (deadline.hasExpired()) {
                release();
                mState = Busy;
            } else {
                release();
            }
        }
    }
    ~Lock() { release(); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    State state() const { return mState; }

private:
    static bool replace(const QByteArray &name, const QDeadlineTimer &deadline)
    {
        return !deadline.hasExpired() && (::unlink(name.constData()) == 0 || errno == ENOENT);
    }

    void release()
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }

    int mFd = -1;
    State mState = Refused;
};

RunningProgram::RunningProgram(const QString &place, const QString &socketFolder, QObject *parent)
    : QObject(parent)
    , mPlace(place)
    , mSocketFolder(socketFolder)
{
}

RunningProgram::~RunningProgram()
{
    Stop();
}

QString RunningProgram::PlacePath(const QString &settingsFolder)
{
    if (settingsFolder.isEmpty())
        return QString();
    // As the system takes the path: never cleaned as text, so ".." after a link leads where
    // the link's target leads.
    const QString given = QDir::isAbsolutePath(settingsFolder)
                              ? settingsFolder
                              : QDir::currentPath() + QLatin1Char('/') + settingsFolder;
    if (!MakeFolders(given))
        return QString();
    // Others may enter the settings folder, but make nothing there.
    const QString folder = resolved(given);
    if (folder.isEmpty() || !isUsersFolder(folder, kWriteByOthers))
        return QString();
    return folder + QLatin1Char('/') + kName + hostName();
}

QString RunningProgram::LockPath(const QString &place)
{
    return place + QStringLiteral(".lock");
}

QString RunningProgram::SocketFolder(const QStringList &runtimeFolders, const QString &temporaryFolder)
{
    const auto fits = [](const QString &base) { return fitsAddress(socketIn(privateFolderTemplate(base))); };
    for (const QString &folder : runtimeFolders)
        if (isUsersFolder(folder, kAnyByOthers) && fits(folder))
            return folder;
    for (const QString &folder : {temporaryFolder, QStringLiteral("/tmp")})
        if (isSafeTemporaryFolder(folder) && fits(folder))
            return folder;
    return QString();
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

RunningProgram::Start RunningProgram::Begin(const QStringList &documents)
{
    if (mPlace.isEmpty())
        return Start::Alone;
    const QDeadlineTimer deadline(kWaitMs);
    // Starts at the same moment take turns, so that exactly one of them comes to listen.
    auto lock = std::make_unique<Lock>(LockPath(mPlace), deadline);
    if (lock->state() == Lock::Busy)
        return Start::NotAnswering;
    if (lock->state() != Lock::Held)
        return Start::Alone;

    // Only a link of the user's own to a program's socket is followed. Anything else at the
    // place is replaced: the settings folder is the user's, so only the user or the system
    // put it there.
    struct stat info;
    if (lookUp(mPlace, &info) && S_ISLNK(info.st_mode) && isOwn(info)) {
        const QString socket = readLink(mPlace);
        if (isProgramSocket(socket)) {
            const Start start = handOver(socket, EncodeRequest(documents), deadline);
            if (start != Start::Receiving)
                return start;
        }
    }
    // Nobody to hand over to: this start takes the place, where it has a folder for its socket.
    if (mSocketFolder.isEmpty())
        return Start::Alone;
    mLock = std::move(lock);
    return Start::Receiving;
}

// Receiving: nobody listens at socketPath that this start may speak to, and it takes the
// place over.
RunningProgram::Start RunningProgram::handOver(const QString &socketPath, const QByteArray &request,
                                              const QDeadlineTimer &deadline)
{
    sockaddr_un address;
    if (!toAddress(socketPath, &address))
        return Start::Receiving;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Start::Alone;
    // While the program's queue of connections is full (it is stopped, or swamped) the kernel
    // keeps connect asleep for at most what is left of the wait, then says EAGAIN; a write
    // waits as long. Never 0, which would wait for ever.
    const qint64 left = qMax<qint64>(1, deadline.remainingTime());
    const timeval wait{time_t(left / 1000), suseconds_t((left % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == ECONNREFUSED || error == ENOENT) {
            removeSocket(socketPath);   // the program has ended: its socket goes with the place
            return Start::Receiving;
        }
        return error == EAGAIN || error == ETIMEDOUT ? Start::NotAnswering : Start::Alone;
    }
    // An empty request is one too large to send: the far end is only checked.
    const Delivery delivery = Deliver(fd, request);
    ::close(fd);
    switch (delivery) {
    case Delivery::Delivered:
        return request.isEmpty() ? Start::TooLarge : Start::HandedOver;
    case Delivery::NotAnswering:
        return Start::NotAnswering;
    case Delivery::NobodyListens:   // a program that is quitting: it takes its own away
    case Delivery::Foreign:         // never spoken to, never removed: only the link is replaced
        break;
    }
    return Start::Receiving;
}

RunningProgram::Delivery RunningProgram::Deliver(int fd, const QByteArray &request)
{
    if (!peerIsUser(fd))
        return Delivery::Foreign;
    // Taken by the kernel, which keeps the bytes for the program until it reads them (after an
    // upload, or once it runs again): no answer is awaited.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && (errno == EPIPE || errno == ECONNRESET) ? Delivery::NobodyListens : Delivery::NotAnswering;
    }
    return Delivery::Delivered;
}

bool RunningProgram::Listen()
{
    // Let go on return, whatever happens: the next start then finds this program, or no one.
    const std::unique_ptr<Lock> lock = std::move(mLock);
    if (!lock)
        return false;
    QByteArray made = encoded(privateFolderTemplate(mSocketFolder));
    if (!::mkdtemp(made.data()))
        return false;
    const QString folder = resolved(QFile::decodeName(made));
    if (folder.isEmpty()) {
        ::rmdir(made.constData());
        return false;
    }
    sockaddr_un address;
    const int fd = toAddress(socketIn(folder), &address) ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    // The system caps the queue of waiting connections at its own limit: starts against a
    // program that is stopped for a while, or busy with its limit of requests, wait there.
    const bool placed = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                        && ::chmod(encoded(socketIn(folder)).constData(), S_IRUSR | S_IWUSR) == 0
                        && ::listen(fd, INT_MAX) == 0 && placeSocket(folder);
    if (!placed) {
        if (fd >= 0)
            ::close(fd);
        removeSocket(socketIn(folder));
        return false;
    }
    mListening = fd;
    mFolder = folder;
    mNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &RunningProgram::acceptConnections);
    return true;
}

// Puts a link to the socket at the place in one step, replacing whatever a program that ended
// left there.
bool RunningProgram::placeSocket(const QString &folder)
{
    const QByteArray fresh = encoded(mPlace + QStringLiteral(".new"));
    // Left by a start that ended between making it and moving it into place.
    ::unlink(fresh.constData());
    struct stat placed;
    if (::symlink(encoded(socketIn(folder)).constData(), fresh.constData()) != 0
        || ::rename(fresh.constData(), encoded(mPlace).constData()) != 0 || !lookUp(mPlace, &placed)) {
        ::unlink(fresh.constData());
        return false;
    }
    mPlacedDevice = placed.st_dev;
    mPlacedInode = placed.st_ino;
    return true;
}

void RunningProgram::Stop()
{
    if (mListening < 0)
        return;
    // No connection is taken from here on: a start that comes now finds nobody listening and
    // takes the place. Requests still being read are dropped without a word.
    delete mNotifier;
    mNotifier = nullptr;
    ::close(mListening);
    mListening = -1;
    const QList<QLocalSocket *> open = findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly);
    for (QLocalSocket *socket : open)
        closeConnection(socket);
    // Under the lock, so that no start looks at the place while it goes, nor puts its own in
    // place between the look and the removal: one that did so before is left as it is.
    const Lock lock(LockPath(mPlace), QDeadlineTimer(kWaitMs));
    if (lock.state() != Lock::Held)
        return;   // left as a program that ended leaves it: the next start takes it over
    struct stat info;
    if (lookUp(mPlace, &info) && info.st_dev == mPlacedDevice && info.st_ino == mPlacedInode)
        ::unlink(encoded(mPlace).constData());
    removeSocket(socketIn(mFolder));
}

void RunningProgram::acceptConnections()
{
    while (mConnections < kMaxConnections) {
        const int fd = ::accept4(mListening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            receive(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Out of descriptors or memory for now: the connections wait in the queue until
            // the next try. The socket itself stays open.
            mNotifier->setEnabled(false);
            QTimer::singleShot(kAcceptRetryMs, this, [this] {
                if (mNotifier)
                    mNotifier->setEnabled(true);
            });
        }
        return;
    }
    // As many requests as are read at once: the rest wait in the queue until one ends.
    mNotifier->setEnabled(false);
}

void RunningProgram::receive(int fd)
{
    // A process of another user's is never read from.
    if (!peerIsUser(fd)) {
        ::close(fd);
        return;
    }
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadOnly)) {
        ::close(fd);
        delete socket;
        return;
    }
    ++mConnections;
    // The request is read whole once its sender has closed; more than a request holds is
    // never buffered.
    socket->setReadBufferSize(kMaxRequestBytes + 1);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() > kMaxRequestBytes)
            closeConnection(socket);
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finishRequest(socket); });
    QTimer::singleShot(kRequestWaitMs, socket, [this, socket] { closeConnection(socket); });
}

void RunningProgram::finishRequest(QLocalSocket *socket)
{
    QStringList documents;
    const bool wellFormed = DecodeRequest(socket->readAll(), &documents);
    closeConnection(socket);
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

void RunningProgram::closeConnection(QLocalSocket *socket)
{
    // Once only: a closed connection is no longer this program's.
    if (socket->parent() != this)
        return;
    socket->setParent(nullptr);
    // Its signals end here, so that nothing more is read from it once it is closed.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    --mConnections;
    if (mNotifier)
        mNotifier->setEnabled(true);
}
