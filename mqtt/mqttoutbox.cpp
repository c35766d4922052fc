/*
 * Keeps journal events in an append-only file until the broker acknowledges them, with an
 * in-memory queue of the pending ones in sequence order. open rebuilds the queue from the outbox
 * file and the ack file. append writes and syncs each line before it is sent. acknowledge advances
 * the acknowledged number only once every older entry is confirmed. flush stores that number, then
 * empties the file or rewrites it through compact; fileBytes and ackedBytes say where a failed
 * write is cut back and how much of the file is dead.
 */
#include "mqttoutbox.h"

#include "config/atomicfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using AtomicFile::writeAll;

// The acknowledged part is dropped by rewriting the file once it is this large.
constexpr qint64 compactBytes = 4 * 1024 * 1024;

// The sequence number stands first in each line: {"seq":17,...
qint64 seqOf(const QByteArray& line)
{
    static const QByteArray head = QByteArrayLiteral("{\"seq\":");
    if (!line.startsWith(head) || !line.endsWith('}'))
        return -1;
    int end = head.size();
    while (end < line.size() && line.at(end) >= '0' && line.at(end) <= '9')
        ++end;
    bool ok = false;
    const qint64 seq = line.mid(head.size(), end - head.size()).toLongLong(&ok);
    // The digits must end at a comma: {"seq":17,... stops on the comma at index 9 and gives 17,
    // while {"seq":,... or a minus sign leaves no digits and gives -1.
    return ok && end < line.size() && line.at(end) == ',' ? seq : -1;
}

} // namespace

MqttOutbox::MqttOutbox(const QString& directory)
    : dir(directory.isEmpty() ? QStringLiteral(".") : directory)
{
}

MqttOutbox::~MqttOutbox()
{
    if (fd >= 0) {
        flush();
        ::close(fd);
    }
}

bool MqttOutbox::open()
{
    QFile ack(dir + '/' + ackFileName());
    if (ack.open(QIODevice::ReadOnly))
        ackSeq = storedAckSeq = qMax<qint64>(0, ack.readAll().trimmed().toLongLong());
    lastSeq = ackSeq;

    const QByteArray path = QFile::encodeName(dir + '/' + fileName());
    fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning() << "MQTT outbox: cannot open" << path << strerror(errno);
        return false;
    }
    QFile in;
    // Reads through the same descriptor without closing it; O_APPEND makes later writes land at
    // the end, whatever the read position.
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    const QByteArray all = in.readAll();
    in.close();

    qint64 pos = 0;
    qint64 good = 0; // end of the last complete line
    while (pos < all.size()) {
        const int nl = all.indexOf('\n', int(pos));
        if (nl < 0)
            break; // cut off by a crash mid-write: it was never acknowledged to anyone
        const QByteArray line = all.mid(int(pos), int(nl - pos));
        const qint64 seq = seqOf(line);
        if (seq < 0) {
            qWarning() << "MQTT outbox: unreadable line skipped at byte" << pos;
        } else if (seq <= ackSeq) {
            // Everything up to the end of this line is dead weight, counted so flush can decide
            // whether to compact.
            ackedBytes = nl + 1;
        } else if (seq > lastSeq) {
            queue.push_back({seq, line});
            lastSeq = seq;
        }
        pos = nl + 1;
        good = pos;
    }
    // Bytes after the last line feed are cut off so the next append starts on a fresh line.
    if (good < all.size()) {
        if (::ftruncate(fd, good) != 0 || ::fdatasync(fd) != 0)
            qWarning() << "MQTT outbox: cannot cut off the torn last line" << strerror(errno);
    }
    fileBytes = good;
    return true;
}

bool MqttOutbox::append(qint64 seq, const QByteArray& payload)
{
    queue.push_back({seq, payload});
    lastSeq = qMax(lastSeq, seq);
    if (fd < 0)
        return false;
    QByteArray line = payload;
    line += '\n';
    if (!writeAll(fd, line.constData(), line.size()) || ::fdatasync(fd) != 0) {
        // A partial line would glue itself to the next one: cut it off again.
        qWarning() << "MQTT outbox: append failed" << strerror(errno);
        // fileBytes is the end of the last complete line, so truncating there removes only the
        // partial one.
        if (::ftruncate(fd, fileBytes) != 0)
            qWarning() << "MQTT outbox: cannot cut off a partial line" << strerror(errno);
        return false;
    }
    fileBytes += line.size();
    return true;
}

void MqttOutbox::acknowledge(qint64 seq)
{
    if (seq <= ackSeq)
        return;
    early.insert(seq);
    // Pops the head while it is acknowledged. With 5, 6, 7 pending, acknowledging 7 only waits in
    // early. Acknowledging 5 then pops 5, and acknowledging 6 pops 6 and 7 and sets ackSeq to 7.
    while (!queue.empty() && early.count(queue.front().seq)) {
        early.erase(queue.front().seq);
        ackSeq = queue.front().seq;
        // Plus one for the line feed each line carries in the file.
        ackedBytes += queue.front().payload.size() + 1;
        queue.pop_front();
    }
}

void MqttOutbox::flush()
{
    if (ackSeq == storedAckSeq)
        return;
    // The number first: should we die before the file shrinks, its lines are merely skipped.
    if (!writeAckFile())
        return;
    if (fd < 0)
        return;
    if (queue.empty()) {
        // Nothing is pending, so the whole file is dead and is emptied in place; the counters
        // change only if that succeeded.
        if (::ftruncate(fd, 0) == 0 && ::fdatasync(fd) == 0) {
            fileBytes = 0;
            ackedBytes = 0;
        }
    } else if (ackedBytes >= compactBytes) {
        compact();
    }
}

bool MqttOutbox::writeAckFile()
{
    const QByteArray path = QFile::encodeName(dir + '/' + ackFileName());
    const QByteArray tmp = path + ".tmp";
    const int f = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (f < 0)
        return false;
    const QByteArray text = QByteArray::number(ackSeq) + '\n';
    const bool ok = writeAll(f, text.constData(), text.size()) && ::fdatasync(f) == 0;
    ::close(f);
    if (!ok || ::rename(tmp.constData(), path.constData()) != 0) {
        qWarning() << "MQTT outbox: cannot store the acknowledged number" << strerror(errno);
        ::unlink(tmp.constData());
        return false;
    }
    syncDirectory();
    // Updated only on success, so the next flush writes the number again.
    storedAckSeq = ackSeq;
    return true;
}

// The pending lines into a new file that replaces the old one in one rename.
void MqttOutbox::compact()
{
    const QByteArray path = QFile::encodeName(dir + '/' + fileName());
    const QByteArray tmp = path + ".tmp";
    // O_APPEND so that, once this descriptor replaces fd, append keeps writing at the end.
    const int f = ::open(tmp.constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (f < 0)
        return;
    QByteArray text;
    for (const Entry& e : queue) {
        text += e.payload;
        text += '\n';
    }
    if (!writeAll(f, text.constData(), text.size()) || ::fdatasync(f) != 0 ||
        ::rename(tmp.constData(), path.constData()) != 0) {
        ::close(f);
        ::unlink(tmp.constData());
        return;
    }
    // The old descriptor is swapped out only after the rename; on any failure above, the old file
    // and fd stay in use.
    syncDirectory();
    ::close(fd);
    fd = f;
    fileBytes = text.size();
    ackedBytes = 0;
}

bool MqttOutbox::syncDirectory()
{
    // Syncing the directory makes a completed rename survive a power cut.
    const int d = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return false;
    const bool ok = ::fsync(d) == 0;
    ::close(d);
    return ok;
}
