#pragma once

// One byte stream that carries RTU frames to and from the devices: the pseudo-terminal or one
// gateway connection. Answers leave it at the pace of the configured line when asked to.

#include "clock.h"
#include "options.h"
#include "rtuframer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace devsim {

class Link
{
public:
    // `dribble`: bytes leave one by one as the line would deliver them (serial); otherwise a
    // whole answer leaves at once when its last byte would have arrived (gateway).
    Link(std::string name, int fd, bool dribble, const LineSettings& line);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    const std::string& name() const { return linkName; }
    int fd() const { return handle; }
    RtuFramer& framer() { return rx; }
    // Another protocol takes the received bytes instead of the RTU framer.
    using Receiver = std::function<void(const std::uint8_t*, std::size_t, Nanos)>;
    void setReceiver(Receiver r) { receiver = std::move(r); }

    // Reads what is there. False when the other end has gone (or the read failed).
    bool readAvailable(Nanos at);
    // Schedules an answer to a request of `requestLength` bytes completed at `at`.
    void queueAnswer(std::vector<std::uint8_t> bytes, Nanos at, std::size_t requestLength,
                     Nanos extraDelay);
    // Writes what is due. False on a write error.
    bool flush(Nanos at);
    // When the next byte is due; -1 when nothing waits.
    Nanos nextDue() const;
    void discardOutput()
    {
        tx.clear();
        blocked = false;
    }
    bool hasOutput() const { return !tx.empty(); }
    // The reader is behind: wait until the descriptor takes bytes again.
    bool writeBlocked() const { return blocked; }

private:
    struct Pending
    {
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        Nanos start = 0;
    };
    std::size_t dueCount(const Pending& p, Nanos at) const;

    std::string linkName;
    int handle;
    bool dribble;
    Nanos byteTime; // 0 without pacing
    RtuFramer rx;
    Receiver receiver;
    std::deque<Pending> tx;
    Nanos lineFreeAt = 0;
    bool blocked = false;
};

} // namespace devsim
