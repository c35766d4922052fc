/*
 * Holds up to six simulated Modbus devices by address and answers request frames for them through
 * one libmodbus RTU context. The context writes each answer into one end of a socket pair, and
 * reply reads it back from the other. serve can therefore corrupt, delay or withhold the answer
 * according to the device's faults before the caller sends it. apply rebuilds the set from a
 * scenario and keeps existing devices by address.
 */
#include "slaveset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim {

namespace {

std::string describe(const std::vector<std::uint8_t>& f)
{
    char text[96];
    // For a read of two registers starting at 10, the bytes 01 03 00 0A 00 02 give "slave 1 fn 03
    // read 10..11 (2)".
    const int reg = (f[2] << 8) | f[3];
    const int arg = (f[4] << 8) | f[5];
    if (f.size() == 8 && (f[1] == 3 || f[1] == 4))
        std::snprintf(text, sizeof text, "slave %d fn %02X read %d..%d (%d)", f[0], f[1], reg,
                      reg + arg - 1, arg);
    else if (f.size() == 8 && f[1] == 6)
        std::snprintf(text, sizeof text, "slave %d fn 06 write %d = %d", f[0], reg, arg);
    else
        std::snprintf(text, sizeof text, "slave %d fn %02X, %zu bytes", f[0], f[1], f.size());
    return text;
}

} // namespace

SlaveSet::SlaveSet(const LineSettings& lineSettings) : line(lineSettings)
{
    // The context never opens its device: its socket is our pipe, so modbus_reply hands us
    // the finished answer (CRC included) to pace, corrupt or hold back as the faults say.
    ctx = modbus_new_rtu("/dev/null", line.baud, line.parity, 8, line.stopBits);
    if (!ctx || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipe) != 0)
        throw std::runtime_error("cannot set up the Modbus answer pipe");
    // Only the reading end is non-blocking, so reply can drain it until it is empty without
    // waiting.
    fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    modbus_set_socket(ctx, pipe[1]);
}

SlaveSet::~SlaveSet()
{
    if (ctx) {
        // The context is detached from the pipe before it is freed; this object closes the pipe
        // ends below.
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
    }
    for (int fd : pipe)
        if (fd >= 0)
            close(fd);
}

bool SlaveSet::apply(const Scenario& scenario, const std::vector<int>& fixedAddresses, Nanos at,
                     std::string& error)
{
    // Fixed addresses take precedence, then the scenario's devices; with neither, a single device
    // at address 1.
    std::vector<int> wanted = fixedAddresses;
    if (wanted.empty())
        for (const auto& d : scenario.devices)
            wanted.push_back(d.first);
    if (wanted.empty())
        wanted.push_back(1);
    if (wanted.size() > 6) {
        error = "more than six devices";
        return false;
    }
    std::map<int, std::unique_ptr<Device>> next;
    for (int a : wanted) {
        auto it = devices.find(a);
        // A device already present is moved over with its state, including its request and answer
        // counters. Addresses no longer wanted are destroyed when devices is replaced.
        next[a] = it != devices.end() ? std::move(it->second) : std::make_unique<Device>(a, line);
        const auto s = scenario.devices.find(a);
        // Devices the scenario does not describe get default values, which also clears any faults
        // an earlier scenario gave them.
        DeviceScenario plain;
        plain.address = a;
        next[a]->applyScenario(s != scenario.devices.end() ? s->second : plain, at);
    }
    devices = std::move(next);
    return true;
}

std::vector<int> SlaveSet::addresses() const
{
    std::vector<int> out;
    for (const auto& d : devices)
        out.push_back(d.first);
    return out;
}

std::vector<std::uint8_t> SlaveSet::reply(Device& device, const std::vector<std::uint8_t>& frame,
                                          int exceptionCode, Nanos at)
{
    modbus_set_slave(ctx, device.address());
    const int sent = exceptionCode
                         ? modbus_reply_exception(ctx, frame.data(), unsigned(exceptionCode))
                         : modbus_reply(ctx, frame.data(), int(frame.size()), device.mapping(at));
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[512];
    // Reads until the pipe is empty, when read fails with EAGAIN or returns 0; an interrupted read
    // is retried.
    for (;;) {
        const ssize_t n = read(pipe[0], chunk, sizeof chunk);
        if (n > 0)
            out.insert(out.end(), chunk, chunk + n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    // Whatever was read is discarded if libmodbus reported failure, so an empty vector means no
    // answer.
    if (sent < 0)
        out.clear();
    return out;
}

Reply SlaveSet::serve(const std::vector<std::uint8_t>& frame, bool viaTcp, Nanos at,
                      std::string& log)
{
    Reply r;
    log = describe(frame);
    const int address = frame[0];
    const int function = frame[1];

    if (address == 0) {
        // A broadcast write reaches every device and is never answered.
        if (function == 6) {
            const int reg = (frame[2] << 8) | frame[3], value = (frame[4] << 8) | frame[5];
            // The refusal is checked once for the value. If the value is refused, no device is
            // written; otherwise every device not silent at that time is written.
            const bool refused = Device::writeRefusal(reg, value) != 0;
            for (auto& d : devices)
                if (!refused && !d.second->silentAt(at))
                    reply(*d.second, frame, 0, at);
            log += refused ? " -> broadcast refused" : " -> broadcast written";
        } else {
            log += " -> broadcast ignored";
        }
        return r;
    }
    const auto it = devices.find(address);
    if (it == devices.end()) {
        log += " -> no such device, silence";
        return r;
    }
    Device& d = *it->second;
    const FaultScenario& f = d.faults();
    if (d.silentAt(at)) {
        log += " -> silent (fault)";
        return r;
    }
    // The counter advances only for TCP requests that reach a device that is not silent. With
    // dropTcpEvery 3, the third, sixth and later multiples close the connection.
    if (viaTcp && f.dropTcpEvery > 0 && ++d.tcpRequests % f.dropTcpEvery == 0) {
        r.kind = Reply::CloseConnection;
        log += " -> connection dropped (fault)";
        return r;
    }

    // A configured exception code answers every request. Otherwise a write single register (6)
    // goes through writeRefusal, and functions other than 3, 4 and 6 get illegal function.
    int exception = f.exceptionCode;
    if (!exception && function == 6)
        exception = Device::writeRefusal((frame[2] << 8) | frame[3], (frame[4] << 8) | frame[5]);
    else if (!exception && function != 3 && function != 4)
        exception = MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    r.bytes = reply(d, frame, exception, at);
    if (r.bytes.empty()) {
        log += " -> no answer built";
        return r;
    }
    r.kind = Reply::Send;
    char text[96];
    if (exception)
        std::snprintf(text, sizeof text, " -> exception %d", exception);
    else
        std::snprintf(text, sizeof text, " -> %zu bytes", r.bytes.size());
    log += text;
    // answers counts every built answer, exceptions included. XOR with 0x5A always changes the
    // last CRC byte, so the client sees a bad CRC.
    if (f.badCrcEvery > 0 && ++d.answers % f.badCrcEvery == 0) {
        r.bytes.back() ^= 0x5A;
        log += ", CRC broken (fault)";
    }
    if (f.delayMs > 0) {
        // Milliseconds are converted to Nanos; the delay is handed to the link with the answer.
        r.delay = Nanos(f.delayMs) * NanosPerMs;
        log += ", delayed " + std::to_string(f.delayMs) + " ms (fault)";
    }
    return r;
}

} // namespace devsim
