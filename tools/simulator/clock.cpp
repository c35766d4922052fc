/*
 * Supplies the simulator's timebase and log output: now() gives monotonic nanoseconds for
 * scheduling and drift, logLine stamps each line with wall-clock time, and hexBytes renders raw
 * bytes for those lines.
 */
#include "clock.h"

#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace devsim {

Nanos now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are widened to 64-bit Nanos before the multiply, so the product does not overflow a
    // 32-bit time_t.
    return Nanos(ts.tv_sec) * NanosPerSecond + ts.tv_nsec;
}

void logLine(const std::string& text)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    // Milliseconds come from truncating the microseconds, so 123987 us prints as .123.
    std::printf("%02d:%02d:%02d.%03ld %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                long(tv.tv_usec / 1000), text.c_str());
    std::fflush(stdout);
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Two digits per byte plus a separating space, so {0x01, 0xA0} becomes "01 A0".
    s.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

} // namespace devsim
