/*
 * Carries bytes on one file descriptor: readAvailable drains it into the installed receiver or
 * else the RTU framer, queueAnswer schedules answers in a FIFO with line timing, and the event
 * loop uses nextDue and flush to write each answer when its bytes are due. EAGAIN ends a read and
 * marks a write as blocked; the descriptor is closed by the destructor.
 */
#include "link.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace devsim {

namespace {

Nanos characterTime(const LineSettings& line)
{
    // Example: 19200 baud with no parity and one stop bit is 10 bits per byte, 10e9 / 19200 =
    // 520833 ns.
    return Nanos(line.bitsPerByte()) * NanosPerSecond / line.baud;
}

} // namespace

Link::Link(std::string name, int fd, bool dribbleBytes, const LineSettings& line)
    : linkName(std::move(name)), handle(fd), dribble(dribbleBytes),
      byteTime(line.pace ? characterTime(line) : 0),
      // A frame ends after 3.5 character times of silence; bytes that arrive through a pty or
      // a socket come in bursts, so allow at least 20 ms.
      rx(std::max<Nanos>(characterTime(line) * 7 / 2, 20 * NanosPerMs))
{
}

Link::~Link()
{
    if (handle >= 0)
        close(handle);
}

bool Link::readAvailable(Nanos at)
{
    std::uint8_t chunk[1024];
    for (;;) {
        const ssize_t n = read(handle, chunk, sizeof chunk);
        if (n > 0) {
            if (receiver)
                receiver(chunk, std::size_t(n), at);
            else
                rx.append(chunk, std::size_t(n), at);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // True means drained and still open; read returning 0 means the other end closed, any
        // other error also ends the link.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void Link::queueAnswer(std::vector<std::uint8_t> bytes, Nanos at, std::size_t requestLength,
                       Nanos extraDelay)
{
    Pending p;
    // The device hears the request's last byte after its transmission, answers after a
    // silence of 3.5 characters, and shares the line with any answer still going out.
    p.start = at + extraDelay + byteTime * Nanos(requestLength) + byteTime * 7 / 2;
    // lineFreeAt serialises answers: a new one never starts before the previous answer's last byte
    // has left.
    p.start = std::max(p.start, lineFreeAt);
    lineFreeAt = p.start + byteTime * Nanos(bytes.size());
    p.bytes = std::move(bytes);
    tx.push_back(std::move(p));
}

std::size_t Link::dueCount(const Pending& p, Nanos at) const
{
    if (at < p.start)
        return 0;
    // Without pacing the whole answer is due at its start time.
    if (byteTime == 0)
        return p.bytes.size();
    const std::size_t onLine = std::size_t((at - p.start) / byteTime);
    if (!dribble)
        return onLine >= p.bytes.size() ? p.bytes.size() : 0;
    return std::min(onLine, p.bytes.size());
}

Nanos Link::nextDue() const
{
    if (tx.empty() || blocked)
        return -1;
    const Pending& p = tx.front();
    if (byteTime == 0)
        return p.start;
    if (!dribble)
        return p.start + byteTime * Nanos(p.bytes.size());
    // In dribble mode the next wake-up is for the single next byte.
    return p.start + byteTime * Nanos(p.sent + 1);
}

bool Link::flush(Nanos at)
{
    // Cleared on each attempt and set again only if a write hits EAGAIN.
    blocked = false;
    while (!tx.empty()) {
        Pending& p = tx.front();
        const std::size_t due = dueCount(p, at);
        while (p.sent < due) {
            const ssize_t n = write(handle, p.bytes.data() + p.sent, due - p.sent);
            if (n > 0) {
                p.sent += std::size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                blocked = true;
                return true;
            } else {
                return false;
            }
        }
        // A partly written answer stays at the front, holding back every later answer until it is
        // complete.
        if (p.sent < p.bytes.size())
            return true;
        tx.pop_front();
    }
    return true;
}

} // namespace devsim
