#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <sys/types.h>

// The journal file on disk: an HTML frame with one line per event before the closing tags.
//
// An append never leaves less than the journal before it on disk: a file this class wrote (or
// checked) last gets the new lines written over its closing tags in one write, followed by one
// fdatasync, so the cost is that of the lines. The space is reserved before the write and the
// closing tags are put back when the write fails, so a full disk leaves the file as it was. Any
// other file (first append after start-up, file deleted or changed by someone else) is read
// once; when it already has the expected shape the same in-place append is used, otherwise it
// is reflowed to one event per line and replaced by write + rename. Rotation copies the journal
// into the backup by write + rename, then resets the journal the same way, so a crash at any
// moment leaves the journal or its copy complete.
class JournalFile
{
public:
    JournalFile(const QString& path, const QString& backupPath);

    // "<html>\n<body>\n<style>...</style>\n</body>\n</html>": a journal created at start-up.
    static QByteArray startupFrame();
    // "<html>\n<body>\n</body>\n</html>": a journal restarted by the size limit.
    static QByteArray resetFrame();

    // Puts the lines (each ending with a line feed) before the closing tags with one write and
    // one sync. False when they could not be written; the file is then as it was.
    bool appendBlock(const QByteArray& lines);
    // Moves the journal into the backup and restarts it when it is larger than limitMb
    // megabytes. True when it rotated.
    bool rotateIfLarger(double limitMb);

    // The end of the journal, at most maxBytes, starting at a line that holds the oldest of
    // the newest `paragraphs` paragraphs of any kind, "<p>" or "<p class=…>" (or at the file's
    // start). When that end has the shape
    // this class appends to, the next append goes in place without reading the file again.
    QByteArray readTail(int paragraphs, qint64 maxBytes);

    // Replaces the file at path with bytes: temporary file, fdatasync, rename, directory sync.
    static bool writeAtomically(const QString& path, const QByteArray& head,
                                const QByteArray& tail = QByteArray());

    // Calls each with the lines of text (line feed, carriage return or both end a line).
    static void forEachLine(const char* data, size_t size,
                            const std::function<void(const char*, const char*)>& each);
    // The content a whole-file rewrite gives: one event paragraph per line, every other text
    // kept except the closing tags, a paragraph cut short at the very end dropped, then the
    // lines and the closing tags.
    static QByteArray rewritten(const QByteArray& journal, const QList<QByteArray>& lines);

private:
    struct Identity
    {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        qint64 mtimeNs = 0;
        bool operator==(const Identity& o) const
        {
            return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
        }
    };
    static Identity identityOf(int fd);
    bool writeLinesAt(int fd, off_t offset, const QByteArray& block);
    bool appendSlow(int fd, const QByteArray& block);

    QString path;
    QString backupPath;
    Identity known;       // the file as this object left it; size < 0 when unknown
    off_t tailOffset = 0; // where the closing tags of that file start
};
