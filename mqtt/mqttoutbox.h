#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <set>

// Events not yet acknowledged by the broker, kept on disk in their order so that neither an
// outage of the broker nor a crash or power cut of this program loses one.
//
// "mqtt_outbox.jsonl" takes one event per line, appended and synced before it is sent;
// "mqtt_outbox.ack" holds the highest sequence number up to which everything was acknowledged,
// replaced whole (write, sync, rename). A line cut off by a crash is dropped when the outbox is
// opened again; lines up to the acknowledged number are skipped. The file is emptied once every
// line is acknowledged and rewritten when its acknowledged part grows large.
//
// Not thread-safe: it belongs to the publisher's thread.
class MqttOutbox
{
public:
    struct Entry
    {
        qint64 seq;
        QByteArray payload;
    };

    explicit MqttOutbox(const QString& directory = QString());
    ~MqttOutbox();
    MqttOutbox(const MqttOutbox&) = delete;
    MqttOutbox& operator=(const MqttOutbox&) = delete;

    static QString fileName() { return QStringLiteral("mqtt_outbox.jsonl"); }
    static QString ackFileName() { return QStringLiteral("mqtt_outbox.ack"); }

    // Reads back what an earlier run left. False when the file cannot be opened for appending
    // (events then live in memory only).
    bool open();

    qint64 nextSequence() const { return lastSeq + 1; }
    // Appends the event with the next sequence number (payload without the line feed) and syncs
    // it to disk. It is pending from then on even when the disk refused it.
    bool append(qint64 seq, const QByteArray& payload);

    const std::deque<Entry>& pending() const { return queue; }
    qint64 acknowledgedUpTo() const { return ackSeq; }
    // The broker took the event. Out-of-order acknowledgements are held until the gap closes.
    void acknowledge(qint64 seq);
    // Writes the acknowledged number and shrinks the file; cheap when nothing changed.
    void flush();

private:
    bool writeAckFile();
    void compact();
    bool syncDirectory();

    QString dir;
    int fd = -1;
    qint64 lastSeq = 0;
    qint64 ackSeq = 0;       // in memory
    qint64 storedAckSeq = 0; // in the ack file
    qint64 fileBytes = 0;    // size of the outbox file
    qint64 ackedBytes = 0;   // bytes of its lines up to ackSeq
    std::deque<Entry> queue; // pending, oldest first
    std::set<qint64> early;  // acknowledged ahead of an older pending event
};
