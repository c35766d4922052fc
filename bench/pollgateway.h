#pragma once

// The gateway of the poll benchmarks, in a child process on a free port of 127.0.0.1: one device
// per slave address 1..6, 21 cells each, answers built here and optionally held back for the
// time their bytes need on the line. Every new pass of a device (its read of register 0) moves
// all its voltages by 0.01 V so each pass is recognisable.
#include "fieldbus/modbusmaster.h"
#include "processclock.h"

#include <QtGlobal>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// One answer as written, logged for the reader of the paint records.
struct AnswerRecord
{
    qint64 writtenNs;
    int slave;
    int first;
    int centivolts;
};

[[noreturn]] inline void serveGateway(int listener, int logFd, int baud, int bits, bool pace)
{
    int pass[256] = {};
    for (;;) {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            _exit(0);
        std::vector<quint8> in;
        quint8 buf[512];
        for (;;) {
            const ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            const qint64 arrived = nowNs();
            in.insert(in.end(), buf, buf + n);
            while (in.size() >= 8) {
                const int slave = in[0];
                const int first = in[2] << 8 | in[3];
                const int count = in[4] << 8 | in[5];
                in.erase(in.begin(), in.begin() + 8);
                if (first == 0)
                    ++pass[slave];
                const int cv = 200 + pass[slave] % 50;
                std::vector<quint8> a{quint8(slave), 3, quint8(count * 2)};
                for (int r = first; r < first + count; ++r) {
                    int v = 0;
                    if (r == 0)
                        v = slave;
                    else if (r >= 3 && r < 3 + 128)
                        v = r - 3 < 21 ? cv : 0;
                    else if (r >= 131 && r < 131 + 128)
                        v = r - 131 < 21 ? 250 : 2550;
                    a.push_back(quint8(v >> 8));
                    a.push_back(quint8(v & 0xFF));
                }
                const quint16 crc = modbusCRC(a.data(), quint16(a.size()));
                a.push_back(quint8(crc & 0xFF));
                a.push_back(quint8(crc >> 8));
                if (pace) {
                    // Request on the line, 3.5 characters of silence, then the answer.
                    const double chars = 8 + 3.5 + double(a.size());
                    const qint64 due = arrived + qint64(chars * bits * 1e9 / baud);
                    for (qint64 t = nowNs(); t < due; t = nowNs()) {
                        const timespec d{0, long(std::min<qint64>(due - t, 999999999))};
                        nanosleep(&d, nullptr);
                    }
                }
                if (write(c, a.data(), a.size()) != ssize_t(a.size()))
                    break;
                const AnswerRecord rec{nowNs(), slave, first, cv};
                if (logFd >= 0 && write(logFd, &rec, sizeof rec) != sizeof rec)
                    _exit(1);
            }
        }
        close(c);
    }
}

// A gateway started by startGateway; stop() ends it (the destructor too, on every exit path).
struct Gateway
{
    pid_t pid = -1;
    quint16 port = 0;

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Gateway() { stop(); }
};

// Forks the gateway before the caller starts any thread; answers are logged to logFd unless it
// is -1. The port is 0 when no socket could be had.
inline void startGateway(Gateway& g, int logFd, int baud, int bits, bool pace)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    g.pid = fork();
    if (g.pid == 0)
        serveGateway(listener, logFd, baud, bits, pace);
    close(listener);
    g.port = ntohs(addr.sin_port);
}

// The line's floor for one group: three exchanges (two reads of 125 registers, one of 18), each
// request, 3.5 characters of silence and the answer on the line, plus the pause before the next
// group.
inline double groupFloorMs(int baud, int bits)
{
    const double charMs = bits * 1000.0 / baud;
    return (8 + 255 + 3.5) * charMs * 2 + (8 + 41 + 3.5) * charMs + 400;
}

// What both poll benchmarks are told: CYCLES BAUD BITS PACE(0|1).
struct PollRun
{
    int cycles = 0;
    int baud = 0;
    int bits = 0; // a character's bits on the line
    bool pace = false;
};

// False, after the usage line, when arguments are missing.
inline bool readPollRun(int argc, char* argv[], PollRun& run)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s CYCLES BAUD BITS PACE\n", argv[0]);
        return false;
    }
    run = {atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]) != 0};
    return true;
}
