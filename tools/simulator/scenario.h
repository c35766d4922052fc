#pragma once

// The scenario file: measured values and injected faults per device (format in README.md).

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace devsim {

constexpr int ChannelCount = 128;

struct ChannelScenario
{
    bool sensor = true;
    double volts = 2.20;
    double celsius = 25.0;
    double voltsPerMinute = 0.0; // drift since the file was loaded
    double celsiusPerMinute = 0.0;
    double driftMinutes = 0.0; // > 0: the drift turns back after that many minutes
};

struct FaultScenario
{
    bool silent = false;
    int silentPeriodS = 0; // silent for the last silentForS seconds of every silentPeriodS
    int silentForS = 0;
    int exceptionCode = 0; // non-zero: every request answered with this exception
    int delayMs = 0;
    int badCrcEvery = 0;  // every n-th answer goes out with a broken CRC
    int dropTcpEvery = 0; // every n-th request over TCP closes the connection instead
};

struct DeviceScenario
{
    int address = 1;
    std::array<ChannelScenario, ChannelCount> channels{};
    std::map<int, std::uint16_t> registers; // raw words set by the file (firmware, reg ...)
    FaultScenario faults;
};

struct Scenario
{
    std::map<int, DeviceScenario> devices; // by slave address
};

// Parses the text of a scenario file; on failure `error` names the line.
bool parseScenario(const std::string& text, Scenario& scenario, std::string& error);

// Voltage and temperature words of one channel, `minutes` after the scenario was loaded.
std::uint16_t voltageWord(const ChannelScenario& c, double minutes);
std::uint16_t temperatureWord(const ChannelScenario& c, double minutes);

// Notices changes of a file by polling its status (a rewrite in place or by rename alike).
class FileWatcher
{
public:
    explicit FileWatcher(std::string path) : filePath(std::move(path)) {}
    // True once per change since the last call (and on the first call if the file exists).
    bool changed();
    const std::string& path() const { return filePath; }

private:
    std::string filePath;
    std::string lastKey;
};

bool readWholeFile(const std::string& path, std::string& text);

} // namespace devsim
