#pragma once

// The device-data protocol: the 16 data-collection modules (MSD 0..15, eight cells each) that
// answer their three-byte request with 30 bytes of values and a checksum byte. Framing and
// value coding come from the program's own fieldbus/devicedataframe.h, so the simulator and
// the program cannot drift apart. Selected with --protocol devicedata; its scenario file has
// [msd N] sections (README.md).

#include "clock.h"
#include "link.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

struct ModuleScenario
{
    std::array<double, 8> volts;
    std::array<double, 8> celsius;
    int scaleCode = 0;   // byte 29: voltage scale code
    bool silent = false; // answers nothing
    int badSumEvery = 0; // every n-th answer goes out with a wrong checksum (1: every one)
    int delayMs = 0;     // answers this much late

    ModuleScenario()
    {
        volts.fill(2.20);
        celsius.fill(25.0);
    }
};

struct ModuleSetScenario
{
    std::array<ModuleScenario, 16> modules;
};

bool parseModuleScenario(const std::string& text, ModuleSetScenario& scenario, std::string& error);

// The 31 answer bytes of module `msd` for the given values (checksum correct).
std::vector<std::uint8_t> moduleAnswer(int msd, const ModuleScenario& m);

class ModuleSet
{
public:
    void apply(const ModuleSetScenario& s) { scenario = s; }
    // Makes `link` hand its bytes to this protocol: complete requests are answered on it.
    void attach(Link& link);

private:
    void receive(Link& link, std::vector<std::uint8_t>& pending, const std::uint8_t* bytes,
                 std::size_t count, Nanos at);

    ModuleSetScenario scenario;
    std::array<unsigned, 16> answered{};
};

} // namespace devsim
