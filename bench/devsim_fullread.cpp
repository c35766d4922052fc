// Times full reads of one device (registers 0..124, 125..249, 250..267, as the polling cycle
// asks) over a serial line with the program's frame layer. Usage: devsim_fullread TTY ROUNDS

#include "fieldbus/modbusmaster.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sends the built request, then reads until expectedResponseLength bytes have arrived, and hands
// them to the frame layer to parse. It returns false on a short write, a timeout, a closed line or
// a parse error.
bool exchange(int fd, ModbusMasterStatus& m, std::uint8_t* buffer)
{
    if (write(fd, m.request.bytes, m.request.length) != m.request.length)
        return false;
    int have = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (have < m.expectedResponseLength) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Each poll waits only for the time still left, so the two seconds bound the whole
        // response, not each chunk.
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return false;
        // The response may arrive in pieces; each read appends after the bytes already held.
        const ssize_t n = read(fd, buffer + have, size_t(512 - have));
        if (n <= 0)
            return false;
        have += int(n);
    }
    // The parser sees only the expected length of the caller's buffer, which every stage reuses.
    m.response.bytes = buffer;
    m.response.length = m.expectedResponseLength;
    return modbusParseResponse(&m) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    const int rounds = std::atoi(argv[2]);
    static ModbusMasterStatus m;
    std::uint8_t buffer[512];
    std::vector<double> ms;
    // Runs one round more than asked; that first round is not timed.
    for (int r = 0; r < rounds + 1; ++r) {
        const auto start = Clock::now();
        const int stages[3][2] = {{0, 125}, {125, 125}, {250, 18}};
        for (const auto& s : stages) {
            // Reset before each request, so nothing from the previous exchange carries over.
            modbusMasterInit(&m);
            if (modbusBuildRequest0304(&m, 3, 1, std::uint16_t(s[0]), std::uint16_t(s[1])) != 0 ||
                !exchange(fd, m, buffer)) {
                std::fprintf(stderr, "exchange failed\n");
                return 1;
            }
        }
        if (r > 0) // the first round opens the line
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // After sorting, front and back are the fastest and slowest rounds.
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("%.1f %.1f %.1f\n", ms.front(), sum / double(ms.size()), ms.back());
    close(fd);
    return 0;
}
