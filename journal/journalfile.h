#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The journal file on disk: an HTML frame with one line per event before the closing tags.
//
// An append never leaves less than the journal before it on disk: a file this class wrote (or
// checked) last gets the new line written over its closing tags in one write, followed by
// fdatasync, so the cost is that of the line. Any other file (first append after start-up,
// file deleted or changed by someone else) is read once; when it already has the expected shape
// the same in-place append is used, otherwise the new content replaces it by write + rename.
// Rotation copies the journal into the backup by write + rename, then resets the journal the
// same way, so a crash at any moment leaves the journal or its copy complete.
class JournalFile
{
public:
    JournalFile(const QString& path, const QString& backupPath);

    // "<html>\n<body>\n<style>...</style>\n</body>\n</html>": a journal created at start-up.
    static QByteArray startupFrame();
    // "<html>\n<body>\n</body>\n</html>": a journal restarted by the size limit.
    static QByteArray resetFrame();

    // Puts the line (without line feed) before the closing tags. False when the file could not
    // be written; the file is then as it was.
    bool append(const QByteArray& line);
    // Moves the journal into the backup and restarts it when it is larger than limitMb
    // megabytes. True when it rotated.
    bool rotateIfLarger(double limitMb);

    // Replaces the file at path with bytes: temporary file, fdatasync, rename, directory sync.
    static bool writeAtomically(const QString& path, const QByteArray& head,
                                const QByteArray& tail = QByteArray());

    // The content a whole-file rewrite gives: every line of the journal that holds no closing
    // tag, then the line and the closing tags.
    static QByteArray rewritten(const QByteArray& journal, const QByteArray& line);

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
    bool writeLineAt(int fd, off_t offset, const QByteArray& line);
    bool appendSlow(int fd, const QByteArray& line);

    QString path;
    QString backupPath;
    Identity known;       // the file as this object left it; size < 0 when unknown
    off_t tailOffset = 0; // where the closing tags of that file start
};
