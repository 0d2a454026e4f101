/*
 * Makes the durable write on POSIX. mkstemp creates a uniquely named hidden file in the target's
 * folder; the bytes are written in a loop, flushed with fsync, given mode 0644 and closed; then
 * the file is renamed over the target and the folder is synced so the rename itself reaches the
 * disk. Each failure unlinks the temporary file and reports the path with strerror's text.
 */
#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool failed(QString *error, const QString &what, int err)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return false;
}

} // namespace

bool syncFolder(const QString &folder, QString *error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed(error, folder, errno);
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    return ok || failed(error, folder, err);
}

bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // The temporary file sits in the target's own folder, so the rename stays on one file system:
    // "/data/cfg.ini" gives "/data/.cfg.ini.XXXXXX", whose X's mkstemp fills in.
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                        + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return failed(error, path, errno);
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return failed(error, path, err);
    };
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns zero bytes would loop forever, so it is taken as a full disk.
        if (n <= 0)
            return abandon(n < 0 ? errno : ENOSPC);
        written += n;
    }
    // A file system may accept the bytes and find no room for them only when they are flushed.
    if (::fsync(fd) != 0)
        return abandon(errno);
    // mkstemp creates the file readable by its owner alone; 0644 gives the target ordinary
    // permissions.
    if (::fchmod(fd, 0644) != 0)
        return abandon(errno);
    // close can report a delayed write error, so it is checked before the rename.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return failed(error, path, err);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return failed(error, path, err);
    }
    // Without this sync, a crash could lose the rename even though the bytes are on disk.
    return syncFolder(info.absolutePath(), error);
}

} // namespace platform
