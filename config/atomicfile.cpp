#include "atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QString* error, const QString& step, int err)
{
    if (error)
        *error = step + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return false;
}

// The new file keeps the old one's permissions; a first file gets what the umask allows.
mode_t modeFor(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

namespace AtomicFile {

bool writeAll(int fd, const char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size_t(size))
                                     : ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
        if (offset >= 0)
            offset += n;
    }
    return true;
}

bool write(const QString& path, const QByteArray& bytes, QString* error, bool ownerOnly)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(error, QStringLiteral("create"), errno);

    int err = 0;
    QString step;
    if (::fchmod(fd, ownerOnly ? mode_t(0600) : modeFor(target)) != 0) {
        err = errno;
        step = QStringLiteral("chmod");
    } else if (!writeAll(fd, bytes.constData(), bytes.size())) {
        err = errno;
        step = QStringLiteral("write");
    } else if (::fsync(fd) != 0) {
        err = errno;
        step = QStringLiteral("sync");
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        step = QStringLiteral("close");
    }
    if (err == 0 && ::rename(temp.constData(), target.constData()) != 0) {
        err = errno;
        step = QStringLiteral("rename");
    }
    if (err != 0) {
        ::unlink(temp.constData());
        return fail(error, step, err);
    }

    // The rename itself survives a power cut only once the directory is synced; file systems
    // that cannot sync a directory still hold a complete file under one of the two names.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// The six characters are random letters and digits. A name of one character class only
// ("backup", "ORIGIN") is rather somebody's copy than a temporary, so it is left alone; that
// leaves about one temporary in a hundred, which does no harm.
int removeStaleTemporaries(const QString& path)
{
    const QFileInfo info(path);
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(info.fileName())));
    const auto mixed = [](const QString& suffix) {
        int lower = 0, upper = 0, digit = 0;
        for (const QChar c : suffix) {
            lower |= c.isLower();
            upper |= c.isUpper();
            digit |= c.isDigit();
        }
        return lower + upper + digit >= 2;
    };
    QDir dir = info.absoluteDir();
    int removed = 0;
    const QStringList names = dir.entryList({info.fileName() + QStringLiteral(".??????")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (pattern.match(name).hasMatch() && mixed(name.right(6)) && dir.remove(name))
            ++removed;
    return removed;
}

} // namespace AtomicFile
