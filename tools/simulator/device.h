#pragma once

// One field device: its register map and the faults the scenario gives it.

#include "clock.h"
#include "options.h"
#include "scenario.h"

#include <cstdint>
#include <modbus/modbus.h>

namespace devsim {

// Register map: 0 address register, 1 firmware, 2 protocol, 3..130 voltages (0.01 V),
// 131..258 temperatures (0.1 degC), 259..261 spare, 262 calibration voltage (0.01 V),
// 263 temperature correction (signed), 264 sensor number, 265 speed, 266 parity (0 none,
// 1 odd, 2 even), 267 stop bits.
constexpr int RegisterCount = 268;
constexpr int FirstVoltageRegister = 3;
constexpr int FirstTemperatureRegister = 131;

class Device
{
public:
    Device(int address, const LineSettings& line);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int address() const { return slave; }
    // Takes a (re-)loaded scenario. Registers the master may write keep the written value
    // unless the file itself changes them.
    void applyScenario(const DeviceScenario& scenario, Nanos loadedAt);
    // Fills the measurement registers for the moment `at` (drift) and returns the map.
    modbus_mapping_t* mapping(Nanos at);
    const FaultScenario& faults() const { return current.faults; }
    bool silentAt(Nanos at) const;

    // Whether function 06 may write `value` to `reg`; else the exception code to answer.
    static int writeRefusal(int reg, int value);

    // Running counts for the every-n-th faults.
    long answers = 0;
    long tcpRequests = 0;

private:
    static bool writable(int reg) { return reg == 0 || (reg >= 262 && reg <= 267); }
    std::uint16_t scenarioWord(const DeviceScenario& s, int reg) const;

    int slave;
    LineSettings line;
    modbus_mapping_t* map = nullptr;
    DeviceScenario current;
    bool loaded = false;
    Nanos loadedAt = 0;
};

} // namespace devsim
