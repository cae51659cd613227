/*
 * Makes folder chains and replaces a file's contents through POSIX calls on the file-system
 * encoding of the path. ReplaceFileContents calls MakeFolders first so the temporary file has a
 * folder, then writes a uniquely named sibling, syncs it and renames it over the target. Every
 * failure goes through failed, which fills the optional error text and returns false.
 */
#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool failed(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool MakeFolders(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty())
        return false;
    // Each prefix in turn, never cleaned as text: the system follows links before "..".
    for (qsizetype end = bytes.indexOf('/', 1); ; end = bytes.indexOf('/', end + 1)) {
        const QByteArray folder = end < 0 ? bytes : bytes.left(end);
        // An existing prefix is not an error; the stat after the loop checks that the whole path
        // ended up a folder.
        if (::mkdir(folder.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
        if (end < 0)
            break;
    }
    struct stat info;
    return ::stat(bytes.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReplaceFileContents(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo info(path);
    // A link whose target does not exist has an empty canonical path, and the link's own path is
    // used then.
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
    if (!MakeFolders(QFileInfo(target).absolutePath()))
        return failed(error, QStringLiteral("cannot create its folder"));

    // A name of its own beside the target; O_EXCL never opens someone else's file.
    int fd = -1;
    QByteArray temporary;
    // Up to 100 random base-36 suffixes; only a name clash retries, any other open error ends at
    // once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(target) + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return failed(error, systemError(errno));
    }
    if (fd < 0)
        return failed(error, QStringLiteral("no free temporary name"));

    int code = 0;
    // Interrupted writes retry, and a write of zero bytes counts as EIO so the loop cannot spin;
    // empty bytes skip the loop and still produce an empty file.
    for (qsizetype done = 0; code == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            done += n;
        else
            code = n < 0 ? errno : EIO;
    }
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    // Close always runs, but its error counts only when nothing failed before it.
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        code = errno;
    // Any failure, rename included, leaves the temporary file in place, so it is removed here.
    if (code != 0) {
        ::unlink(temporary.constData());
        return failed(error, systemError(code));
    }
    return true;
}
