#include "core/RunningProgram.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kHeader = QByteArrayLiteral("BrenikOSUpdater open 1\n");

// A start holds the lock for a moment only; waiting longer would mean a start that hangs.
const int kLockWaitMs = 5000;
// The system accepts a connection and takes its bytes even while the program is busy.
const int kConnectWaitMs = 2000;
const int kWriteWaitMs = 2000;
// A start writes its whole request at once: a connection still open after this is dropped.
const int kRequestWaitMs = 5000;

// An exclusive lock on a file of its own, held while it lives; the system releases it when
// its process ends, however that happens.
class FileLock
{
public:
    explicit FileLock(const QString &path)
    {
        mFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (mFd < 0)
            return;
        for (int waited = 0; ::flock(mFd, LOCK_EX | LOCK_NB) != 0; waited += 5) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kLockWaitMs) {
                ::close(mFd);
                mFd = -1;
                return;
            }
            QThread::msleep(5);
        }
    }
    ~FileLock()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool held() const { return mFd >= 0; }

private:
    int mFd = -1;
};

// A folder that only this user can enter: the user's runtime folder normally is one.
bool isPrivateFolder(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

enum class Owner { None, User, Other };

// Who owns the file at path, if there is one.
Owner ownerOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Owner::None;
    return info.st_uid == ::geteuid() ? Owner::User : Owner::Other;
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

QString RunningProgram::ServerPath()
{
    return ServerPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                      qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

QString RunningProgram::ServerPath(const QString &settingsFolder, const QString &runtimeFolder)
{
    // Programs with different settings folders keep apart.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QDir::cleanPath(settingsFolder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString name = QStringLiteral("BrenikOSUpdater-") + key;
    if (isPrivateFolder(runtimeFolder))
        return QDir::cleanPath(runtimeFolder) + QLatin1Char('/') + name;
    // Every user shares the temporary folder: the name tells the users apart, and the socket
    // itself admits its owner alone.
    return QDir::tempPath() + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::geteuid());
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
    mPath = ServerPath();
    // Starts at the same moment take turns, so that exactly one of them comes to listen.
    const FileLock lock(mPath + QStringLiteral(".lock"));
    if (!lock.held())
        return Start::Alone;

    switch (ownerOf(mPath)) {
    case Owner::Other:
        // Not the user's own: neither talked to nor replaced.
        return Start::Alone;
    case Owner::User: {
        QLocalSocket socket;
        socket.connectToServer(mPath);
        if (socket.waitForConnected(kConnectWaitMs)) {
            const QByteArray request = EncodeRequest(documents);
            if (request.isEmpty()) {
                socket.abort();
                return Start::TooLarge;
            }
            // Handed to the system, which keeps the bytes for the program until it reads them:
            // no answer is awaited.
            socket.write(request);
            while (socket.bytesToWrite() > 0)
                if (!socket.waitForBytesWritten(kWriteWaitMs))
                    return Start::Alone;
            socket.disconnectFromServer();
            return Start::HandedOver;
        }
        // Nobody listens: the socket was left behind by a program that ended without removing
        // it. A program that cannot be reached for any other reason keeps its socket.
        if (socket.error() != QLocalSocket::ConnectionRefusedError
            && socket.error() != QLocalSocket::ServerNotFoundError)
            return Start::Alone;
        QLocalServer::removeServer(mPath);
        break;
    }
    case Owner::None:
        break;
    }

    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(mPath)) {
        delete server;
        return Start::Alone;
    }
    mServer = server;
    connect(mServer, &QLocalServer::newConnection, this, &RunningProgram::acceptConnections);
    return Start::Receiving;
}

void RunningProgram::Stop()
{
    if (!mServer)
        return;
    // Under the lock: a start that has just come to listen in this program's place keeps its
    // socket.
    const FileLock lock(mPath + QStringLiteral(".lock"));
    delete mServer;
    mServer = nullptr;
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
