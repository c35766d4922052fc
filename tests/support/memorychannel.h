#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

#include <functional>

namespace testsupport {

// An in-memory serial line for the link: the test feeds what the far end sends, reads back
// what was written, and makes opening or writing fail or the line vanish.
class MemoryChannel : public QIODevice
{
public:
    explicit MemoryChannel(QObject* parent = nullptr) : QIODevice(parent) {}

    bool isSequential() const override { return true; }
    bool open(OpenMode mode) override;
    qint64 bytesAvailable() const override { return incoming.size() + QIODevice::bytesAvailable(); }

    // Bytes from the far end; readyRead follows at once.
    void feed(const QByteArray& bytes);
    // Every write call's bytes, in order.
    QList<QByteArray> frames;
    // Called for each frame written (a fake device's answer is scheduled here).
    std::function<void(const QByteArray&)> onFrame;

    // The next open() fails with `text`.
    void failNextOpen(const QString& text) { openFailure = text; }
    // Writes fail (-1) while set.
    bool failWrites = false;
    // The line goes away under the link: closed with `text` as the error.
    void vanish(const QString& text);
    int opens = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QByteArray incoming;
    QString openFailure;
};

} // namespace testsupport
