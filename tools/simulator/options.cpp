/*
 * Parses the simulator's command line into Options: arguments are read in order, a value is taken
 * from the following argument, and the first bad one stops parsing with a message on stderr. Later
 * flags override earlier ones, so --no-tcp after --tcp-port disables the gateway, and --addresses
 * replaces any earlier list. After the loop at least one transport must remain.
 */
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace devsim {

namespace {

const char usage[] =
    "Usage: tavrix-devsim [options]\n"
    "Plays up to six Modbus RTU battery-monitoring devices on a pseudo-terminal and on a\n"
    "TCP serial gateway (raw RTU frames, no header).\n"
    "\n"
    "  --pty-link PATH     symlink to the pseudo-terminal (default /tmp/tavrix-devsim-tty)\n"
    "  --no-pty            no serial line\n"
    "  --tcp-port N        gateway port on 127.0.0.1 (default 1002; 0: any free port)\n"
    "  --tcp-bind ADDR     address of the gateway (default 127.0.0.1)\n"
    "  --no-tcp            no gateway\n"
    "  --baud N            line speed, 300..57600 (default 19200)\n"
    "  --parity N|E|O      parity (default N)\n"
    "  --stop-bits 1|2     stop bits (default 1)\n"
    "  --pace              answer only after the time the bytes take on that line\n"
    "  --scenario FILE     values and faults per device; re-read when the file changes\n"
    "  --addresses A,B,..  slave addresses served, 1..247, at most six\n"
    "                      (default: the scenario's devices, else 1)\n"
    "  --die-with-parent   exit when the parent process ends (for tests)\n"
    "  --protocol P        modbus (default) or devicedata: the 16 data-collection modules\n"
    "  --help              this text\n"
    "\n"
    "Prints 'devsim: ready' once it serves; logs every request on standard output.\n"
    "SIGHUP re-reads the scenario; SIGINT/SIGTERM end it and remove the link.\n";

// Accepts only a whole decimal string within -1000000..1000000; "12x", "" and "2000000" fail.
// errno is reset so a strtol range error can be seen.
bool toInt(const char* text, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < -1000000 || v > 1000000)
        return false;
    value = int(v);
    return true;
}

// Takes a comma list of 1..6 distinct addresses in 1..247; "1,2,2", "1,,2" and "" fail. Addresses
// are appended, so the caller clears out first.
bool parseAddresses(const std::string& text, std::vector<int>& out)
{
    std::stringstream ss(text);
    std::string item;
    std::set<int> seen;
    while (std::getline(ss, item, ',')) {
        int a = 0;
        if (!toInt(item.c_str(), a) || a < 1 || a > 247 || !seen.insert(a).second)
            return false;
        out.push_back(a);
    }
    return !out.empty() && out.size() <= 6;
}

} // namespace

bool parseOptions(int argc, char** argv, Options& o, int& exitCode)
{
    // Every failure path returns with 2; only --help sets 0.
    exitCode = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The next argument is only peeked here; needValue consumes it by advancing i.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needValue = [&]() {
            if (!value) {
                std::fprintf(stderr, "tavrix-devsim: %s needs a value\n", arg.c_str());
                return false;
            }
            ++i;
            return true;
        };
        auto bad = [&]() {
            // Called only after needValue has succeeded, so value is never null here.
            std::fprintf(stderr, "tavrix-devsim: bad value for %s: %s\n", arg.c_str(), value);
            return false;
        };
        // --help ends parsing at once, even if options follow it.
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            exitCode = 0;
            return false;
        } else if (arg == "--pty-link") {
            if (!needValue())
                return false;
            // An empty path is rejected; --no-pty is the way to drop the serial line.
            if (!*value)
                return bad();
            o.ptyLink = value;
        } else if (arg == "--no-pty") {
            o.ptyLink.clear();
        } else if (arg == "--tcp-port") {
            if (!needValue())
                return false;
            if (!toInt(value, o.tcpPort) || o.tcpPort < 0 || o.tcpPort > 65535)
                return bad();
        } else if (arg == "--tcp-bind") {
            if (!needValue())
                return false;
            o.tcpBind = value;
        } else if (arg == "--no-tcp") {
            // -1 marks the gateway off; a later --tcp-port turns it on again.
            o.tcpPort = -1;
        } else if (arg == "--baud") {
            if (!needValue())
                return false;
            if (!toInt(value, o.line.baud) || o.line.baud < 300 || o.line.baud > 57600)
                return bad();
        } else if (arg == "--parity") {
            if (!needValue())
                return false;
            // Exactly one uppercase letter N, E or O; lowercase or longer strings are rejected.
            if (std::strlen(value) != 1 || !std::strchr("NEO", value[0]))
                return bad();
            o.line.parity = value[0];
        } else if (arg == "--stop-bits") {
            if (!needValue())
                return false;
            if (!toInt(value, o.line.stopBits) || o.line.stopBits < 1 || o.line.stopBits > 2)
                return bad();
        } else if (arg == "--pace") {
            o.line.pace = true;
        } else if (arg == "--scenario") {
            if (!needValue())
                return false;
            o.scenarioPath = value;
        } else if (arg == "--addresses") {
            if (!needValue())
                return false;
            o.addresses.clear();
            if (!parseAddresses(value, o.addresses))
                return bad();
        } else if (arg == "--protocol") {
            if (!needValue())
                return false;
            if (std::strcmp(value, "modbus") && std::strcmp(value, "devicedata"))
                return bad();
            // Only the two names pass the check above; the last --protocol given wins.
            o.deviceData = !std::strcmp(value, "devicedata");
        } else if (arg == "--die-with-parent") {
            o.dieWithParent = true;
        } else {
            std::fprintf(stderr, "tavrix-devsim: unknown option %s\n%s", arg.c_str(), usage);
            return false;
        }
    }
    // Only reachable with --no-pty and --no-tcp both in effect.
    if (o.ptyLink.empty() && o.tcpPort < 0) {
        std::fprintf(stderr, "tavrix-devsim: neither a serial line nor a gateway\n");
        return false;
    }
    return true;
}

} // namespace devsim
