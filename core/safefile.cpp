/*
 * Reads and replaces files through POSIX calls, because the checks depend on open flags and file
 * types. readRegularFile opens first and then inspects what it opened; replaceFile inspects the
 * path, writes a temporary file and renames it as the last step. Both report failure through the
 * return value and *why.
 */
#include "core/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace horavox::core {

namespace {
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, QString *why)
{
    // Cleared first, so an empty *why after a failure can only mean that the file is missing.
    why->clear();
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that a FIFO put there after any check cannot hold the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT)
            *why = errnoText(errno);
        return std::nullopt;
    }
    struct stat st = {};
    std::optional<QByteArray> bytes;
    // Asks about the open descriptor, not the path, so type and size belong to the very file that
    // is read.
    if (::fstat(fd, &st) != 0) {
        *why = errnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *why = QStringLiteral("not a regular file");
    } else if (st.st_size > maxBytes) {
        *why = QStringLiteral("%1 bytes, more than the %2 it may have")
                   .arg(qint64(st.st_size)).arg(maxBytes);
    } else {
        QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        // read() may return fewer bytes than asked for, so go on until the buffer is full.
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        // The file may have shrunk since its size was taken; drop the part of the buffer that was
        // not filled.
        data.truncate(got);
        bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

bool replaceFile(const QString &path, const QByteArray &bytes, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    // lstat describes a link itself, where stat would describe its target and hide the link.
    const bool exists = ::lstat(name.constData(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        *why = QStringLiteral("it is a symbolic link, and Horavox does not write through links");
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("it is not a regular file");
        return false;
    }
    // errno still comes from lstat, since nothing is called in between when exists is false.
    if (!exists && errno != ENOENT) {
        *why = errnoText(errno);
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("its folder %1 cannot be made").arg(folder);
        return false;
    }
    // Kept in the target's folder because rename() cannot cross file systems. For notes.txt the
    // template is .notes.txt.XXXXXX, and mkostemp writes the chosen name into temp.
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(path).fileName())
                      + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = errnoText(errno);
        return false;
    }
    // The new file keeps the old one's permissions; a first one gets the usual.
    if (exists) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    qsizetype written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += n;
    }
    // Flush the contents before the rename gives them the real name.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    // Closed even after an error, but the first error is the one reported.
    if (::close(fd) != 0 && !error)
        error = errno;
    // rename() replaces the name itself: a link put there meanwhile is replaced, never followed.
    if (!error && ::rename(temp.constData(), name.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.constData());
        *why = errnoText(error);
        return false;
    }
    return true;
}

} // namespace horavox::core
