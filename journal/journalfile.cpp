#include "journalfile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kTail = QByteArrayLiteral("</body>\n</html>");

int openRetrying(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const char* data, qint64 size, off_t offset = -1)
{
    while (size > 0) {
        const ssize_t n =
            offset < 0 ? ::write(fd, data, size_t(size)) : ::pwrite(fd, data, size_t(size), offset);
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

// The whole file, mapped read-only: a 100 MB journal is scanned without copying it.
class Mapped
{
public:
    explicit Mapped(int fd)
    {
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0)
            return;
        if (st.st_size > std::numeric_limits<int>::max()) {
            failed = true;
            return;
        }
        void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            failed = true;
            return;
        }
        addr = p;
        length = size_t(st.st_size);
    }
    ~Mapped()
    {
        if (addr)
            ::munmap(addr, length);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;

    QByteArray bytes() const
    {
        return QByteArray::fromRawData(static_cast<const char*>(addr), int(length));
    }
    bool failed = false;

private:
    void* addr = nullptr;
    size_t length = 0;
};

bool isTornParagraph(const QByteArray& line)
{
    return line.contains("<p>") && !line.contains("</p>");
}

// A file that ends with the closing tags, holds them nowhere else and whose lines before them
// all end with a line feed: appending in place gives the same bytes as rewriting it.
bool hasAppendableShape(const QByteArray& data)
{
    const int n = data.size();
    const int body = n - kTail.size();
    if (body < 0 || !data.endsWith(kTail))
        return false;
    if (body > 0 && data.at(body - 1) != '\n')
        return false;
    if (data.indexOf("</body>") != body || data.indexOf("</html>") != n - 7)
        return false;
    if (std::memchr(data.constData(), '\r', size_t(n)))
        return false;
    if (body == 0)
        return true;
    const int lineEnd = body - 1;
    const int lineStart = lineEnd > 0 ? data.lastIndexOf('\n', lineEnd - 1) + 1 : 0;
    return !isTornParagraph(data.mid(lineStart, lineEnd - lineStart));
}

bool syncDirectoryOf(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = openRetrying(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

JournalFile::JournalFile(const QString& path, const QString& backupPath)
    : path(path), backupPath(backupPath)
{
}

QByteArray JournalFile::startupFrame()
{
    return QByteArrayLiteral("<html>\n<body>\n<style>h {font-family: Times New Roman;"
                             "font-weight: bold;font-size: 14pt;}</style>\n") +
           kTail;
}

QByteArray JournalFile::resetFrame()
{
    return QByteArrayLiteral("<html>\n<body>\n") + kTail;
}

JournalFile::Identity JournalFile::identityOf(int fd)
{
    Identity id;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

bool JournalFile::append(const QByteArray& line)
{
    const int fd = openRetrying(QFile::encodeName(path), O_RDWR);
    if (fd < 0 && errno != ENOENT) {
        known.size = -1;
        return false;
    }
    bool ok;
    if (fd >= 0 && known.size >= 0 && identityOf(fd) == known)
        ok = writeLineAt(fd, tailOffset, line);
    else
        ok = appendSlow(fd, line);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// One write puts the line and the closing tags over the old closing tags: the lines before
// them are never touched, and the size only grows.
bool JournalFile::writeLineAt(int fd, off_t offset, const QByteArray& line)
{
    const QByteArray bytes = line + '\n' + kTail;
    if (!writeAll(fd, bytes.constData(), bytes.size(), offset) || ::fdatasync(fd) != 0) {
        known.size = -1;
        return false;
    }
    known = identityOf(fd);
    tailOffset = offset + line.size() + 1;
    return true;
}

bool JournalFile::appendSlow(int fd, const QByteArray& line)
{
    known.size = -1;
    const Mapped map(fd);
    if (map.failed)
        return false;
    const QByteArray data = map.bytes();
    if (hasAppendableShape(data))
        return writeLineAt(fd, data.size() - kTail.size(), line);

    const QByteArray content = rewritten(data, line);
    if (!writeAtomically(path, content))
        return false;
    const int nfd = openRetrying(QFile::encodeName(path), O_RDONLY);
    if (nfd >= 0) {
        known = identityOf(nfd);
        tailOffset = content.size() - kTail.size();
        ::close(nfd);
    }
    return true;
}

QByteArray JournalFile::rewritten(const QByteArray& journal, const QByteArray& line)
{
    QByteArray text = journal;
    text.replace('\r', QByteArray()); // as a text-mode read gives it
    QList<QByteArray> lines = text.split('\n');
    if (text.isEmpty() || text.endsWith('\n'))
        lines.removeLast();
    QList<QByteArray> kept;
    for (const QByteArray& l : qAsConst(lines))
        if (!l.contains("</body>") && !l.contains("</html>"))
            kept.append(l);
    // A line cut short by a crash during an append would stop every later start-up load there.
    while (!kept.isEmpty() && isTornParagraph(kept.last()))
        kept.removeLast();

    QByteArray out;
    out.reserve(text.size() + line.size() + kTail.size() + 1);
    for (const QByteArray& l : qAsConst(kept))
        out += l + '\n';
    out += line + '\n' + kTail;
    return out;
}

bool JournalFile::rotateIfLarger(double limitMb)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !(double(st.st_size) / 1048576.0 > limitMb))
        return false;
    const int fd = openRetrying(name, O_RDONLY);
    if (fd < 0)
        return false;
    bool copied;
    {
        const Mapped map(fd);
        QByteArray data = map.bytes();
        if (data.contains('\r'))
            data.replace('\r', QByteArray());
        const bool feed = !data.isEmpty() && !data.endsWith('\n');
        copied = !map.failed && writeAtomically(backupPath, data, feed ? "\n" : "");
    }
    ::close(fd);
    // The backup holds everything now; only then is the journal restarted.
    if (!copied || !writeAtomically(path, resetFrame())) {
        known.size = -1;
        return false;
    }
    const int nfd = openRetrying(name, O_RDONLY);
    known.size = -1;
    if (nfd >= 0) {
        known = identityOf(nfd);
        tailOffset = resetFrame().size() - kTail.size();
        ::close(nfd);
    }
    return true;
}

bool JournalFile::writeAtomically(const QString& target, const QByteArray& head,
                                  const QByteArray& tail)
{
    const QByteArray tmp = QFile::encodeName(target + QStringLiteral(".tmp"));
    const int fd = openRetrying(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, head.constData(), head.size()) &&
              writeAll(fd, tail.constData(), tail.size()) && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(tmp.constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    syncDirectoryOf(target);
    return true;
}
