#pragma once

// Cuts the byte stream of one link into Modbus RTU request frames. A request's length follows
// from its function code (and byte count); a frame whose CRC does not match is resynchronised
// byte by byte; bytes that stay incomplete past the line's silence gap are dropped.

#include "clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count);

// Length of the request frame at the start of `bytes`, CRC included: > 0 known, 0 when the
// function code has no fixed layout, -1 when more bytes are needed to tell.
int requestLength(const std::uint8_t* bytes, std::size_t count);

class RtuFramer
{
public:
    explicit RtuFramer(Nanos silenceGap) : gap(silenceGap) {}

    void append(const std::uint8_t* bytes, std::size_t count, Nanos at);
    // Takes the next complete frame with a good CRC. Bytes given up are described in `dropped`.
    bool next(std::vector<std::uint8_t>& frame, Nanos at, std::string& dropped);
    // When waiting bytes will be given up (or looked at as one frame); -1: nothing waits.
    Nanos deadline() const { return buffer.empty() ? -1 : lastByteAt + gap; }

private:
    void drop(std::size_t count, const char* why, std::string& dropped);

    Nanos gap;
    Nanos lastByteAt = 0;
    std::vector<std::uint8_t> buffer;
};

} // namespace devsim
