#pragma once

// Command-line options of the simulator.

#include <string>
#include <vector>

namespace devsim {

struct LineSettings
{
    int baud = 19200;
    char parity = 'N'; // N, E or O
    int stopBits = 1;
    bool pace = false; // hold answers back for the time the bytes take on a real line

    int bitsPerByte() const { return 1 + 8 + (parity == 'N' ? 0 : 1) + stopBits; }
    // Register codes of the device's own parity register: 0 none, 1 odd, 2 even.
    int parityCode() const { return parity == 'O' ? 1 : parity == 'E' ? 2 : 0; }
};

struct Options
{
    std::string ptyLink = "/tmp/tavrix-devsim-tty"; // empty: no serial line
    std::string tcpBind = "127.0.0.1";
    int tcpPort = 1002; // -1: no gateway; 0: any free port
    LineSettings line;
    std::string scenarioPath;
    std::vector<int> addresses; // empty: the scenario's devices, else address 1
    bool dieWithParent = false;
    bool deviceData = false; // --protocol devicedata: the 16 data-collection modules
};

// Parses argv; on failure or --help prints to stderr/stdout and returns false with exitCode set.
bool parseOptions(int argc, char** argv, Options& options, int& exitCode);

} // namespace devsim
