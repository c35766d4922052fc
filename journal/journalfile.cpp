#include "journalfile.h"

#include "config/atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <linux/falloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using AtomicFile::writeAll;

const QByteArray kTail = QByteArrayLiteral("</body>\n</html>");

int openRetrying(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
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
        void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            failed = true;
            return;
        }
        addr = static_cast<const char*>(p);
        length = size_t(st.st_size);
    }
    ~Mapped()
    {
        if (addr)
            ::munmap(const_cast<char*>(addr), length);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;

    const char* data() const { return addr; }
    size_t size() const { return length; }
    bool failed = false;

private:
    const char* addr = nullptr;
    size_t length = 0;
};

const char* find(const char* from, const char* to, const char* what, size_t n)
{
    if (size_t(to - from) < n)
        return nullptr;
    const void* p = ::memmem(from, size_t(to - from), what, n);
    return static_cast<const char*>(p);
}

bool contains(const char* from, const char* to, const char* what)
{
    return find(from, to, what, std::strlen(what)) != nullptr;
}

// The first paragraph that starts in [from, to): "<p>" of an alarm or "<p class="" of a line of
// another kind.
const char* findParagraph(const char* from, const char* to)
{
    static const char classOpen[] = " class=\"";
    const size_t classSize = sizeof classOpen - 1;
    for (const char* p = find(from, to, "<p", 2); p; p = find(p + 2, to, "<p", 2))
        if (p + 2 < to && (p[2] == '>' || (size_t(to - p - 2) >= classSize &&
                                           std::memcmp(p + 2, classOpen, classSize) == 0)))
            return p;
    return nullptr;
}

int paragraphCount(const QByteArray& text)
{
    const char* end = text.constData() + text.size();
    int n = 0;
    for (const char* p = findParagraph(text.constData(), end); p; p = findParagraph(p + 2, end))
        ++n;
    return n;
}

bool isTornParagraph(const char* b, const char* e)
{
    const char* open = findParagraph(b, e);
    return open && !find(open + 2, e, "</p>", 4);
}

// A file that ends with the closing tags, holds them nowhere else and whose lines before them
// all end with a line feed: appending in place gives the same bytes as rewriting it.
bool hasAppendableShape(const char* data, size_t n)
{
    const size_t t = size_t(kTail.size());
    if (n < t || std::memcmp(data + n - t, kTail.constData(), t) != 0)
        return false;
    const size_t body = n - t;
    if (body > 0 && data[body - 1] != '\n')
        return false;
    if (find(data, data + n, "</body>", 7) != data + body ||
        find(data, data + n, "</html>", 7) != data + n - 7)
        return false;
    if (std::memchr(data, '\r', n))
        return false;
    if (body == 0)
        return true;
    const char* lineEnd = data + body - 1;
    const char* lineStart = lineEnd;
    while (lineStart > data && lineStart[-1] != '\n')
        --lineStart;
    return !isTornParagraph(lineStart, lineEnd);
}

// Writes the text of one line of a foreign file: each event paragraph on a line of its own, the
// text around them without closing tags, blank remainders left out.
template <typename Out> void reflowLine(const char* b, const char* e, const Out& out)
{
    auto rest = [&out](const char* from, const char* to) {
        QByteArray text(from, int(to - from));
        text.replace("</body>", "").replace("</html>", "");
        if (!text.trimmed().isEmpty())
            out(text);
    };
    const bool hadTags = contains(b, e, "</body>") || contains(b, e, "</html>");
    if (!hadTags && !findParagraph(b, e)) {
        out(QByteArray(b, int(e - b))); // an ordinary line stays as it is
        return;
    }
    const char* at = b;
    while (at < e) {
        const char* open = findParagraph(at, e);
        const char* close = open ? find(open + 2, e, "</p>", 4) : nullptr;
        if (!open || !close) {
            rest(at, e);
            return;
        }
        rest(at, open);
        out(QByteArray(open, int(close + 4 - open)));
        at = close + 4;
    }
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

namespace {

QByteArray joined(const QList<QByteArray>& lines)
{
    QByteArray block;
    for (const QByteArray& l : lines)
        block += l + '\n';
    return block;
}

} // namespace

bool JournalFile::appendBlock(const QByteArray& block)
{
    const int fd = openRetrying(QFile::encodeName(path), O_RDWR);
    if (fd < 0 && errno != ENOENT) {
        known.size = -1;
        return false;
    }
    bool ok;
    if (fd >= 0 && known.size >= 0 && identityOf(fd) == known)
        ok = writeLinesAt(fd, tailOffset, block);
    else
        ok = appendSlow(fd, block);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// One write puts the lines and the closing tags over the old closing tags: the lines before
// them are never touched, and the size only grows. The space is reserved first, so a full disk
// refuses before anything changed; should the write or the sync still fail, the old closing
// tags go back where they were.
bool JournalFile::writeLinesAt(int fd, off_t offset, const QByteArray& block)
{
    const QByteArray bytes = block + kTail;
    int reserved;
    do
        reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, off_t(bytes.size()));
    while (reserved != 0 && errno == EINTR);
    if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        known.size = -1;
        return false;
    }
    if (writeAll(fd, bytes.constData(), bytes.size(), offset) && ::fdatasync(fd) == 0) {
        known = identityOf(fd);
        tailOffset = offset + block.size();
        return true;
    }
    const bool restored = writeAll(fd, kTail.constData(), kTail.size(), offset) &&
                          ::ftruncate(fd, offset + kTail.size()) == 0 && ::fdatasync(fd) == 0;
    known.size = -1;
    if (restored)
        known = identityOf(fd);
    return false;
}

bool JournalFile::appendSlow(int fd, const QByteArray& block)
{
    known.size = -1;
    const Mapped map(fd);
    if (map.failed)
        return false;
    if (hasAppendableShape(map.data(), map.size()))
        return writeLinesAt(fd, off_t(map.size()) - kTail.size(), block);

    // A file of another shape: reflowed into one event per line, nothing the loader can read
    // left out. Written as it is produced, so a huge foreign file is not held twice in memory.
    const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp"));
    const int out = openRetrying(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        return false;
    QByteArray buffer;
    qint64 written = 0;
    bool ok = true;
    auto flush = [&] {
        ok = ok && writeAll(out, buffer.constData(), buffer.size());
        written += buffer.size();
        buffer.clear();
    };
    auto emitLine = [&](const QByteArray& l) {
        buffer += l;
        buffer += '\n';
        if (buffer.size() > (1 << 20))
            flush();
    };
    // A paragraph cut short by a crash during an append would stay the last line before the
    // new ones; it is dropped, every earlier line kept.
    QByteArray lastTorn;
    forEachLine(map.data(), map.size(), [&](const char* b, const char* e) {
        reflowLine(b, e, [&](const QByteArray& l) {
            if (!lastTorn.isNull()) {
                emitLine(lastTorn);
                lastTorn = QByteArray();
            }
            if (isTornParagraph(l.constData(), l.constData() + l.size()))
                lastTorn = l;
            else
                emitLine(l);
        });
    });
    buffer += block;
    const qint64 newTail = written + buffer.size();
    buffer += kTail;
    flush();
    ok = ok && ::fdatasync(out) == 0;
    ok = ::close(out) == 0 && ok;
    if (ok)
        ok = ::rename(tmp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    syncDirectoryOf(path);
    const int nfd = openRetrying(QFile::encodeName(path), O_RDONLY);
    if (nfd >= 0) {
        known = identityOf(nfd);
        tailOffset = off_t(newTail);
        ::close(nfd);
    }
    return true;
}

void JournalFile::forEachLine(const char* data, size_t size,
                              const std::function<void(const char*, const char*)>& each)
{
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        const char* q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        each(p, q);
        if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n')
            ++q;
        p = q + 1;
    }
}

QByteArray JournalFile::rewritten(const QByteArray& journal, const QList<QByteArray>& lines)
{
    QByteArray out;
    QByteArray lastTorn;
    forEachLine(journal.constData(), size_t(journal.size()), [&](const char* b, const char* e) {
        reflowLine(b, e, [&](const QByteArray& l) {
            if (!lastTorn.isNull()) {
                out += lastTorn + '\n';
                lastTorn = QByteArray();
            }
            if (isTornParagraph(l.constData(), l.constData() + l.size()))
                lastTorn = l;
            else
                out += l + '\n';
        });
    });
    return out + joined(lines) + kTail;
}

QByteArray JournalFile::readTail(int paragraphs, qint64 maxBytes)
{
    const int fd = openRetrying(QFile::encodeName(path), O_RDONLY);
    if (fd < 0)
        return QByteArray();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return QByteArray();
    }
    const qint64 size = st.st_size;
    const qint64 chunk = 256 * 1024;
    qint64 from = size;
    QByteArray tail;
    int found = 0;
    // Backwards in chunks until one paragraph more than asked for is in (its line is the cut),
    // the file's start, or the byte bound.
    while (from > 0 && found <= paragraphs && size - from < maxBytes) {
        const qint64 n = qMin(chunk, from);
        QByteArray part(int(n), Qt::Uninitialized);
        const ssize_t got = ::pread(fd, part.data(), size_t(n), from - n);
        if (got != ssize_t(n)) {
            ::close(fd);
            return QByteArray();
        }
        from -= n;
        // Paragraphs of every kind; one split over the chunk border is counted with the next
        // chunk.
        found = paragraphCount(tail.prepend(part));
    }
    if (from > 0) {
        // Starts after the first line end, so no line is taken from its middle; a file without
        // line ends starts at a paragraph.
        int cut = -1;
        for (int i = 0; i < tail.size(); ++i)
            if (tail[i] == '\n' || tail[i] == '\r') {
                cut = i + 1;
                break;
            }
        if (cut < 0 || cut >= tail.size()) {
            const char* next = findParagraph(tail.constData() + 1, tail.constData() + tail.size());
            cut = next ? int(next - tail.constData()) : 0;
        }
        tail.remove(0, cut);
    }
    // Only the end decides whether lines can go in place: they are written after it.
    if (hasAppendableShape(tail.constData(), size_t(tail.size())) &&
        (from == 0 || tail.size() > kTail.size())) {
        known = identityOf(fd);
        tailOffset = off_t(size - kTail.size());
    } else {
        known.size = -1;
    }
    ::close(fd);
    return tail;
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
        QByteArray data = map.size() > size_t(std::numeric_limits<int>::max())
                              ? QByteArray()
                              : QByteArray::fromRawData(map.data(), int(map.size()));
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
