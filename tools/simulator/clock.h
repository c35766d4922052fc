#pragma once

// Monotonic time in nanoseconds and the simulator's log lines.

#include <cstdint>
#include <string>

namespace devsim {

using Nanos = std::int64_t;
constexpr Nanos NanosPerMs = 1000000;
constexpr Nanos NanosPerSecond = 1000000000;

Nanos now();

// One line on standard output, with the wall-clock time in front; flushed at once.
void logLine(const std::string& text);

std::string hexBytes(const std::uint8_t* bytes, std::size_t count);

} // namespace devsim
