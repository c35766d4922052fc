/*
 * Buffers the bytes fed by the test until the link reads them, and records each write as a frame.
 */
#include "memorychannel.h"

namespace testsupport {

bool MemoryChannel::open(OpenMode mode)
{
    // A planned failure affects one open only.
    if (!openFailure.isEmpty()) {
        setErrorString(openFailure);
        openFailure.clear();
        return false;
    }
    ++opens;
    // Reopening drops any bytes left unread from before.
    incoming.clear();
    return QIODevice::open(mode);
}

void MemoryChannel::feed(const QByteArray& bytes)
{
    if (!isOpen())
        return; // nobody listens on a closed line
    incoming.append(bytes);
    emit readyRead();
}

void MemoryChannel::vanish(const QString& text)
{
    setErrorString(text);
    close();
}

qint64 MemoryChannel::readData(char* data, qint64 maxSize)
{
    // Returns 0 when nothing is buffered.
    const qint64 n = qMin<qint64>(maxSize, incoming.size());
    memcpy(data, incoming.constData(), size_t(n));
    incoming.remove(0, int(n));
    return n;
}

qint64 MemoryChannel::writeData(const char* data, qint64 size)
{
    // A failed write records no frame and does not call onFrame.
    if (failWrites)
        return -1;
    const QByteArray frame(data, int(size));
    frames.append(frame);
    emit bytesWritten(size);
    if (onFrame)
        onFrame(frame);
    return size;
}

} // namespace testsupport
