/*
 * Parses the device scenario text into per-device channel values, drift, raw registers and faults,
 * and turns a channel's scenario into voltage and temperature words at a given time. parseScenario
 * reads line by line and collects each [device N] section's channel statements. finish applies
 * them when the section closes, once the section's defaults are known. FileWatcher and
 * readWholeFile let the caller notice a rewritten file and read it again.
 */
#include "scenario.h"

#include "scenariotext.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace devsim {

namespace {

// "5" or "0-20" within the device's channels.
bool toRange(const std::string& s, int& first, int& last)
{
    return devsim::toRange(s, 0, ChannelCount - 1, first, last);
}

// A channel statement of a section, applied once the section's defaults are known.
struct ChannelStatement
{
    bool drift = false;
    int first = 0, last = 0;
    std::vector<std::string> values;
    // Kept so that errors found at section close still name the statement's own line.
    int line = 0;
};

struct Section
{
    DeviceScenario device;
    // Channels from this index up get no sensor unless a later ch statement gives them one.
    int channels = ChannelCount;
    double volts = 2.20, celsius = 25.0;
    std::vector<ChannelStatement> statements;
};

bool finish(Section& s, std::string& error)
{
    // Every channel is rebuilt from the section defaults first, so a statement only has to change
    // what it names.
    for (int c = 0; c < ChannelCount; ++c) {
        ChannelScenario& ch = s.device.channels[size_t(c)];
        ch = ChannelScenario();
        ch.sensor = c < s.channels;
        ch.volts = s.volts;
        ch.celsius = s.celsius;
    }
    // Statements apply in file order, so where ranges overlap the later one wins: ch 0-20 = 2.0 25
    // followed by ch 5 = none leaves channel 5 without a sensor.
    for (const ChannelStatement& st : s.statements) {
        const std::string where = "line " + std::to_string(st.line) + ": ";
        ChannelScenario value;
        const auto& v = st.values;
        // Drift statements change only the drift fields. With two values driftMinutes stays 0,
        // which also clears a turn-back time an earlier drift statement gave the same channels.
        if (st.drift) {
            if ((v.size() != 2 && v.size() != 3) || !toDouble(v[0], value.voltsPerMinute) ||
                !toDouble(v[1], value.celsiusPerMinute) ||
                (v.size() == 3 &&
                 (!toDouble(v[2], value.driftMinutes) || value.driftMinutes < 0))) {
                error = where + "expected: drift C = VOLTS_PER_MIN CELSIUS_PER_MIN [MINUTES]";
                return false;
            }
        } else if (v.size() == 1 && v[0] == "none") {
            value.sensor = false;
        } else if (v.size() != 2 || !toDouble(v[0], value.volts) ||
                   !toDouble(v[1], value.celsius)) {
            error = where + "expected: ch C = VOLTS CELSIUS, or ch C = none";
            return false;
        }
        for (int c = st.first; c <= st.last; ++c) {
            ChannelScenario& ch = s.device.channels[size_t(c)];
            if (st.drift) {
                ch.voltsPerMinute = value.voltsPerMinute;
                ch.celsiusPerMinute = value.celsiusPerMinute;
                ch.driftMinutes = value.driftMinutes;
            } else {
                ch.sensor = value.sensor;
                // A none statement leaves the channel's volts and celsius as they were; only the
                // sensor flag goes off.
                if (value.sensor) {
                    ch.volts = value.volts;
                    ch.celsius = value.celsius;
                }
            }
        }
    }
    return true;
}

std::uint16_t toWord(double scaled)
{
    // Rounds to the nearest word and clamps: 2.204 V times 100 gives 220, a negative value gives
    // 0, and anything above 65535 gives 65535.
    const double r = std::round(scaled);
    return std::uint16_t(std::clamp(r, 0.0, 65535.0));
}

double drifted(double base, double perMinute, double period, double minutes)
{
    double t = minutes;
    if (period > 0) {
        // This is a triangle wave. With period 10, minute 5 gives t = 5, and minute 15 gives phase
        // 15, so t = 20 - 15 = 5. The value climbs for 10 minutes and falls back for 10.
        const double phase = std::fmod(minutes, 2 * period);
        t = phase < period ? phase : 2 * period - phase;
    }
    return base + perMinute * t;
}

} // namespace

bool parseScenario(const std::string& text, Scenario& scenario, std::string& error)
{
    scenario.devices.clear();
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    Section section;
    bool inSection = false;
    // Finishes the open section and stores it. It is called at each new header and at the end of
    // the text, so the last section is stored too.
    auto close = [&]() {
        if (!inSection)
            return true;
        if (!finish(section, error))
            return false;
        scenario.devices[section.device.address] = section.device;
        return true;
    };

    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        // Everything after the first # or ; is a comment, even inside a value.
        const auto comment = raw.find_first_of("#;");
        const std::string line = trim(comment == std::string::npos ? raw : raw.substr(0, comment));
        if (line.empty())
            continue;
        if (line.front() == '[') {
            const auto w = words(line.substr(
                1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1));
            int address = 0;
            if (line.back() != ']' || w.size() != 2 || w[0] != "device" ||
                !toInt(w[1], 1, 247, address)) {
                error = where + "expected a section [device N], N = 1..247";
                return false;
            }
            // The open section is not in the map yet, so it is checked separately.
            if (scenario.devices.count(address) ||
                (inSection && section.device.address == address)) {
                error = where + "device " + std::to_string(address) + " described twice";
                return false;
            }
            if (!close())
                return false;
            section = Section();
            section.device.address = address;
            inSection = true;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || !inSection) {
            error = where + (inSection ? "expected KEY = VALUE" : "expected a section [device N]");
            return false;
        }
        const auto key = words(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        const auto values = words(value);
        FaultScenario& f = section.device.faults;
        // A one-word key is expected unless a branch below accepts two words; any other count
        // reaches the empty branch and fails as a bad value.
        bool ok = key.size() == 1;
        const std::string k = key.empty() ? std::string() : key[0];
        int word = 0;
        if (key.size() == 2 && (k == "ch" || k == "drift")) {
            ChannelStatement st;
            st.drift = k == "drift";
            st.values = values;
            st.line = lineNo;
            ok = toRange(key[1], st.first, st.last);
            if (ok)
                section.statements.push_back(st);
        } else if (key.size() == 2 && k == "reg") {
            int reg = 0;
            // The value may be signed: -1 is stored as the word 65535.
            ok = toInt(key[1], 0, 267, reg) && toInt(value, -32768, 65535, word);
            if (ok)
                section.device.registers[reg] = std::uint16_t(word);
        } else if (!ok) {
        } else if (k == "channels") {
            ok = toInt(value, 0, ChannelCount, section.channels);
        } else if (k == "voltage") {
            ok = toDouble(value, section.volts);
        } else if (k == "temperature") {
            ok = toDouble(value, section.celsius);
        } else if (k == "firmware" || k == "protocol") {
            ok = toInt(value, 0, 65535, word);
            if (ok)
                section.device.registers[k == "firmware" ? 1 : 2] = std::uint16_t(word);
        } else if (k == "silent") {
            ok = toBool(value, f.silent);
        } else if (k == "silent-cycle") {
            // Both values lie within a day; the silent part may be zero but never longer than the
            // period.
            ok = values.size() == 2 && toInt(values[0], 1, 86400, f.silentPeriodS) &&
                 toInt(values[1], 0, 86400, f.silentForS) && f.silentForS <= f.silentPeriodS;
        } else if (k == "exception") {
            ok = toInt(value, 0, 255, f.exceptionCode);
        } else if (k == "delay") {
            ok = toInt(value, 0, 60000, f.delayMs);
        } else if (k == "bad-crc") {
            ok = toInt(value, 0, 1000000, f.badCrcEvery);
        } else if (k == "drop-tcp") {
            ok = toInt(value, 0, 1000000, f.dropTcpEvery);
        } else {
            error = where + "unknown key '" + k + "'";
            return false;
        }
        if (!ok) {
            error = where + "bad value in '" + line + "'";
            return false;
        }
    }
    // An empty text, or one without sections, gives no devices and still succeeds.
    return close();
}

std::uint16_t voltageWord(const ChannelScenario& c, double minutes)
{
    if (!c.sensor)
        return 0;
    // Volts are sent in hundredths, so 2.20 V gives 220; a channel without a sensor reads 0.
    return toWord(drifted(c.volts, c.voltsPerMinute, c.driftMinutes, minutes) * 100.0);
}

std::uint16_t temperatureWord(const ChannelScenario& c, double minutes)
{
    if (!c.sensor)
        return 2550;
    // Tenths of a degree, so 25.0 gives 250; a channel without a sensor reads 2550 instead.
    return toWord(drifted(c.celsius, c.celsiusPerMinute, c.driftMinutes, minutes) * 10.0);
}

bool FileWatcher::changed()
{
    struct stat st
    {
    };
    if (::stat(filePath.c_str(), &st) != 0)
        return false; // gone for a moment (replaced by rename): keep what we have
    // The inode makes a replacement by rename visible even when size and time match; size and
    // nanosecond time catch a rewrite in place.
    const std::string key = std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
                            std::to_string(st.st_mtim.tv_sec) + '.' +
                            std::to_string(st.st_mtim.tv_nsec);
    if (key == lastKey)
        return false;
    lastKey = key;
    return true;
}

bool readWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    // An empty file still succeeds with empty text; only a read error fails.
    return !in.bad();
}

} // namespace devsim
