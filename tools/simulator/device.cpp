/*
 * Models one Modbus slave over a libmodbus mapping with 268 holding and 268 input registers.
 * applyScenario writes a scenario's static words while keeping values the master has written,
 * mapping() refreshes the measurement registers for a moment in time and copies every holding
 * register into the input table, silentAt decides scheduled silence, and writeRefusal checks
 * function 06 writes. The constructor throws rather than leave a null map, which the destructor
 * frees.
 */
#include "device.h"

#include <cmath>
#include <stdexcept>

namespace devsim {

Device::Device(int address, const LineSettings& lineSettings) : slave(address), line(lineSettings)
{
    // No coils or discrete inputs; both register tables start at address 0 and hold RegisterCount
    // words.
    map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, RegisterCount, 0, RegisterCount);
    if (!map)
        throw std::runtime_error("out of memory for a register map");
    current.address = address;
}

Device::~Device()
{
    modbus_mapping_free(map);
}

std::uint16_t Device::scenarioWord(const DeviceScenario& s, int reg) const
{
    // A raw word from the scenario file overrides the defaults derived from the slave address and
    // line settings; any other register reads 0.
    const auto it = s.registers.find(reg);
    if (it != s.registers.end())
        return it->second;
    switch (reg) {
    case 0:
        return std::uint16_t(slave);
    case 1:
    case 2:
        return 1;
    case 262:
        return 1200; // 12.00 V
    case 265:
        return std::uint16_t(line.baud);
    case 266:
        return std::uint16_t(line.parityCode());
    case 267:
        return std::uint16_t(line.stopBits);
    default:
        return 0;
    }
}

void Device::applyScenario(const DeviceScenario& scenario, Nanos at)
{
    for (int reg = 0; reg < RegisterCount; ++reg) {
        const std::uint16_t word = scenarioWord(scenario, reg);
        // A writable register keeps its present, possibly master-written value only on a reload
        // where the file's word is unchanged; e.g. after the master writes 9600 to 265 while the
        // file still yields 19200, reloading leaves 9600.
        if (!writable(reg) || !loaded || word != scenarioWord(current, reg))
            map->tab_registers[reg] = word;
    }
    current = scenario;
    current.address = slave;
    loaded = true;
    // loadedAt is the zero point for both drift and the silence cycle.
    loadedAt = at;
}

modbus_mapping_t* Device::mapping(Nanos at)
{
    // Minutes since the scenario was loaded drive the drift in voltageWord and temperatureWord.
    const double minutes = double(at - loadedAt) / double(60 * NanosPerSecond);
    for (int c = 0; c < ChannelCount; ++c) {
        const ChannelScenario& ch = current.channels[size_t(c)];
        const int v = FirstVoltageRegister + c, t = FirstTemperatureRegister + c;
        // A raw word from the file wins over the channel's value.
        map->tab_registers[v] =
            current.registers.count(v) ? current.registers.at(v) : voltageWord(ch, minutes);
        map->tab_registers[t] =
            current.registers.count(t) ? current.registers.at(t) : temperatureWord(ch, minutes);
    }
    // Function 04 reads the same words.
    for (int reg = 0; reg < RegisterCount; ++reg)
        map->tab_input_registers[reg] = map->tab_registers[reg];
    return map;
}

bool Device::silentAt(Nanos at) const
{
    const FaultScenario& f = current.faults;
    if (f.silent)
        return true;
    if (f.silentPeriodS <= 0 || f.silentForS <= 0)
        return false;
    const Nanos period = Nanos(f.silentPeriodS) * NanosPerSecond;
    // Example: period 10 s and silentFor 3 s make the device silent from 7 s to 10 s of each cycle
    // after the load.
    const Nanos phase = (at - loadedAt) % period;
    return phase >= period - Nanos(f.silentForS) * NanosPerSecond;
}

int Device::writeRefusal(int reg, int value)
{
    if (!writable(reg))
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    bool ok = true;
    switch (reg) {
    case 0:
        ok = value >= 1 && value <= 247;
        break;
    case 265:
        ok = value == 2400 || value == 4800 || value == 9600 || value == 19200 || value == 38400;
        break;
    case 266:
        ok = value <= 2;
        break;
    case 267:
        ok = value == 1 || value == 2;
        break;
    default:
        break;
    }
    // Returns 0 to allow the write; non-writable registers get an address exception, out-of-range
    // values a value exception.
    return ok ? 0 : MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
}

} // namespace devsim
