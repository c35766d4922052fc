/*
 * Accumulates the bytes received on one link and cuts them into Modbus RTU requests, checking each
 * candidate's CRC-16 and timing out incomplete data. append stores bytes and the time of the last
 * one. next may then be called repeatedly and compares that time with the silence gap to decide
 * whether to wait, take the whole buffer as one frame, or discard it.
 */
#include "rtuframer.h"

namespace devsim {

namespace {
constexpr std::size_t MaxFrame = 256;
}

// Standard Modbus CRC-16, with initial value 0xFFFF and reflected polynomial 0xA001; the result
// goes on the wire low byte first, as next compares it.
std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

int requestLength(const std::uint8_t* bytes, std::size_t count)
{
    if (count < 2)
        return -1;
    auto withByteCount = [&](std::size_t at, int fixed) {
        return count > at ? fixed + bytes[at] : -1;
    };
    switch (bytes[1]) {
    case 0x01: // read coils .. write single register, diagnostics
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08:
        return 8;
    case 0x07: // read exception status, event counter, event log, report slave id
    case 0x0B:
    case 0x0C:
    case 0x11:
        return 4;
    case 0x0F: // write multiple coils / registers
    case 0x10:
        // Byte count at index 6 plus nine fixed bytes: fn 0x10 writing two registers carries count
        // 4, so 9 + 4 = 13 bytes.
        return withByteCount(6, 9);
    case 0x16: // mask write register
        return 10;
    case 0x17: // read/write multiple registers
        return withByteCount(10, 13);
    default:
        return 0;
    }
}

void RtuFramer::append(const std::uint8_t* bytes, std::size_t count, Nanos at)
{
    buffer.insert(buffer.end(), bytes, bytes + count);
    lastByteAt = at;
}

void RtuFramer::drop(std::size_t count, const char* why, std::string& dropped)
{
    if (!dropped.empty())
        dropped += "; ";
    dropped += std::string(why) + ": " + hexBytes(buffer.data(), count);
    buffer.erase(buffer.begin(), buffer.begin() + long(count));
}

bool RtuFramer::next(std::vector<std::uint8_t>& frame, Nanos at, std::string& dropped)
{
    // Silence is measured from the last appended byte, so every append restarts the gap.
    const bool silent = at - lastByteAt >= gap;
    while (!buffer.empty()) {
        const int length = requestLength(buffer.data(), buffer.size());
        std::size_t n = 0;
        if (length > 0 && buffer.size() >= std::size_t(length)) {
            n = std::size_t(length);
        } else if (length == 0 && silent) {
            n = buffer.size(); // unknown function: the silence ends the frame
        } else if (silent || buffer.size() > MaxFrame) {
            drop(buffer.size(), "incomplete frame dropped", dropped);
            return false;
        } else {
            return false; // wait for the rest
        }
        // A frame under four bytes cannot hold address, function and CRC. On a mismatch only the
        // first byte goes, and the loop retries from the next byte to find where a real frame
        // starts.
        if (n >= 4 && n <= MaxFrame &&
            crc16(buffer.data(), n - 2) == (buffer[n - 2] | (buffer[n - 1] << 8))) {
            frame.assign(buffer.begin(), buffer.begin() + long(n));
            buffer.erase(buffer.begin(), buffer.begin() + long(n));
            return true;
        }
        drop(1, "CRC error, byte skipped", dropped);
    }
    return false;
}

} // namespace devsim
