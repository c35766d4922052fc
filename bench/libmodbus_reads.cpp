// Baseline of bench/modbus_read.sh: a plain libmodbus RTU master reading what the program reads
// each pass (devices 1..6, registers 0..124, 125..249 and 250..267 of each, function 03) into an
// array, over the same kind of line. Prints its CPU time (user + system) per read, counted from
// the end of WARMUP reads to the end of READS more.
//
//   libmodbus_reads PORT BAUD PARITY(N|E|O) READS WARMUP
#include "processclock.h"

#include <modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

struct Read
{
    int first;
    int count;
};
constexpr Read reads[3] = {{0, 125}, {125, 125}, {250, 18}};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: libmodbus_reads PORT BAUD PARITY READS WARMUP\n");
        return 2;
    }
    const int baud = std::atoi(argv[2]);
    const char parity = argv[3][0];
    const int count = std::atoi(argv[4]);
    const int warmup = std::atoi(argv[5]);

    modbus_t* ctx = modbus_new_rtu(argv[1], baud, parity, 8, 1);
    if (!ctx || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus_reads: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 2, 0);

    static uint16_t registers[7][268];
    double cpu0 = cpuSeconds();
    double wall0 = wallSeconds();
    int done = 0;
    int failed = 0;
    for (int n = 0; done < warmup + count; ++n) {
        const int slave = n / 3 % 6 + 1;
        const Read& r = reads[n % 3];
        modbus_set_slave(ctx, slave);
        if (modbus_read_registers(ctx, r.first, r.count, &registers[slave][r.first]) != r.count) {
            ++failed;
            continue;
        }
        if (++done == warmup) {
            cpu0 = cpuSeconds();
            wall0 = wallSeconds();
        }
    }
    const double cpu = cpuSeconds() - cpu0;
    const double wall = wallSeconds() - wall0;
    modbus_close(ctx);
    modbus_free(ctx);
    if (registers[6][0] != 6)
        failed = failed ? failed : 1;
    std::printf("reads=%d failed=%d cpu_ms=%.3f wall_s=%.2f\n", count, failed, cpu * 1000, wall);
    return failed ? 1 : 0;
}
