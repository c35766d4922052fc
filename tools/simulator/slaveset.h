#pragma once

// The devices on the line: picks the addressed device for a request frame, applies its faults
// and has libmodbus build the answer from that device's register map.

#include "clock.h"
#include "device.h"
#include "options.h"
#include "scenario.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace devsim {

struct Reply
{
    enum Kind
    {
        Nothing,
        Send,
        CloseConnection
    };
    Kind kind = Nothing;
    std::vector<std::uint8_t> bytes;
    Nanos delay = 0; // injected delay, on top of the line's own time
};

class SlaveSet
{
public:
    explicit SlaveSet(const LineSettings& line);
    ~SlaveSet();
    SlaveSet(const SlaveSet&) = delete;
    SlaveSet& operator=(const SlaveSet&) = delete;

    // Serves `fixedAddresses`, or the scenario's devices when that list is empty (address 1
    // when the scenario has none). Devices the scenario does not describe get the defaults.
    bool apply(const Scenario& scenario, const std::vector<int>& fixedAddresses, Nanos at,
               std::string& error);
    std::vector<int> addresses() const;

    // Answer to one request frame (CRC already checked); `log` describes what was done.
    Reply serve(const std::vector<std::uint8_t>& frame, bool viaTcp, Nanos at, std::string& log);

private:
    std::vector<std::uint8_t> reply(Device& device, const std::vector<std::uint8_t>& frame,
                                    int exceptionCode, Nanos at);

    LineSettings line;
    std::map<int, std::unique_ptr<Device>> devices;
    modbus_t* ctx = nullptr;
    int pipe[2] = {-1, -1}; // libmodbus writes its answer into [1]; we take it from [0]
};

} // namespace devsim
