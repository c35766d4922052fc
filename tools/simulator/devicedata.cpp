/*
 * Implements the device-data protocol side of the simulator. parseModuleScenario turns [msd N]
 * text into per-module values and faults, moduleAnswer encodes one module's values into an answer
 * frame, and ModuleSet takes bytes from a Link through a receiver, hunts for valid three-byte
 * requests and queues answers back on the same link. apply() must be called to provide the
 * scenario that receive reads; the per-module answered counters persist across apply calls and
 * drive the every-n-th checksum fault.
 */
#include "devicedata.h"
#include "scenariotext.h"

#include "../../fieldbus/devicedataframe.h"

#include <cmath>
#include <memory>
#include <sstream>

namespace devsim {

bool parseModuleScenario(const std::string& text, ModuleSetScenario& scenario, std::string& error)
{
    // Starts from defaults, so keys absent from the file keep ModuleScenario's values (2.20 V, 25
    // degC).
    scenario = ModuleSetScenario();
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    int first = -1;
    int last = -1;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        // Everything after # or ; is a comment.
        const auto comment = raw.find_first_of("#;");
        const std::string line = trim(comment == std::string::npos ? raw : raw.substr(0, comment));
        if (line.empty())
            continue;
        if (line.front() == '[') {
            const auto w = words(line.substr(1, line.size() - 2));
            // toRange accepts N or A-B within 0..15 and sets first and last, so after [msd 2-4]
            // each key applies to modules 2, 3 and 4.
            if (line.back() != ']' || w.size() != 2 || w[0] != "msd" ||
                !toRange(w[1], 0, 15, first, last)) {
                error = where + "expected a section [msd N] or [msd A-B], N = 0..15";
                return false;
            }
            continue;
        }
        const auto eq = line.find('=');
        if (first < 0 || eq == std::string::npos) {
            error = where + "expected key = value inside an [msd N] section";
            return false;
        }
        const auto key = words(line.substr(0, eq));
        const auto value = words(line.substr(eq + 1));
        // A key is a single word, or "mkp K" where K is a cell or range 0..7 taking two values,
        // voltage then temperature, e.g. "mkp 0-3 = 2.10 24".
        bool ok = key.size() == 1 || (key.size() == 2 && key[0] == "mkp");
        for (int n = first; ok && n <= last; ++n) {
            ModuleScenario& m = scenario.modules[std::size_t(n)];
            if (key.size() == 2) {
                int a = 0;
                int b = 0;
                ok = value.size() == 2 && toRange(key[1], 0, 7, a, b);
                double v = 0;
                double t = 0;
                ok = ok && toDouble(value[0], v) && toDouble(value[1], t);
                for (int k = a; ok && k <= b; ++k) {
                    m.volts[std::size_t(k)] = v;
                    m.celsius[std::size_t(k)] = t;
                }
                // Moves on to the next module of the section; a false ok ends the loop at its
                // condition.
                continue;
            }
            double d = 0;
            ok = value.size() == 1;
            if (!ok)
                break;
            const std::string& k = key[0];
            // A voltage or temperature key with an unreadable number sets ok false here and skips
            // the rest of the chain; the final branch only rejects unknown keys.
            if (k == "voltage" && (ok = toDouble(value[0], d)))
                m.volts.fill(d);
            else if (k == "temperature" && (ok = toDouble(value[0], d)))
                m.celsius.fill(d);
            else if (k == "scale")
                ok = toInt(value[0], 0, 255, m.scaleCode);
            else if (k == "silent")
                ok = toBool(value[0], m.silent);
            else if (k == "bad-checksum")
                ok = toInt(value[0], 0, 1000000, m.badSumEvery);
            else if (k == "delay")
                ok = toInt(value[0], 0, 60000, m.delayMs);
            else if (k != "voltage" && k != "temperature")
                ok = false;
        }
        // The first bad line aborts the whole parse, leaving the scenario partly filled.
        if (!ok) {
            error = where + "cannot read \"" + line + "\"";
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> moduleAnswer(int msd, const ModuleScenario& m)
{
    DeviceData data{};
    std::uint8_t* b = data.bytes;
    b[0] = DeviceDataFrame::addressByte(unsigned(msd));
    b[DeviceDataFrame::ScaleByte] = std::uint8_t(m.scaleCode);
    const double divisor = DeviceDataFrame::voltageDivisor(std::uint8_t(m.scaleCode));
    for (std::size_t k = 0; k < 8; ++k) {
        // The voltage is scaled by the divisor of its scale code, clamped to 0..65535, rounded and
        // stored big-endian.
        const long word = std::lround(std::fmax(0.0, std::fmin(65535.0, m.volts[k] * divisor)));
        // Temperature magnitude in half degrees, capped at 255; e.g. -12.3 degC gives 25 with cell
        // k's sign bit set.
        const long halves = std::lround(std::fmin(255.0, std::fabs(m.celsius[k]) * 2));
        std::uint8_t* cell = b + 1 + 3 * k;
        cell[0] = std::uint8_t(word >> 8);
        cell[1] = std::uint8_t(word & 0xFF);
        cell[2] = std::uint8_t(halves);
        // Only a nonzero magnitude sets the sign bit, so -0.2 degC (0.4 rounds to 0) goes out as a
        // plain 0.
        if (m.celsius[k] < 0 && halves > 0)
            b[DeviceDataFrame::SignByte] |= std::uint8_t(1u << k);
    }
    std::vector<std::uint8_t> answer(b, b + sizeof data.bytes);
    // The checksum over all data bytes is appended last.
    answer.push_back(DeviceDataFrame::sum8(b, sizeof data.bytes));
    return answer;
}

void ModuleSet::attach(Link& link)
{
    // The buffer lives in the shared_ptr held by the receiver, one per link, so partial requests
    // from different links never mix; the lambda holds this and link by reference, so both must
    // outlive it.
    auto pending = std::make_shared<std::vector<std::uint8_t>>();
    link.setReceiver(
        [this, &link, pending](const std::uint8_t* bytes, std::size_t count, Nanos at) {
            receive(link, *pending, bytes, count, at);
        });
}

void ModuleSet::receive(Link& link, std::vector<std::uint8_t>& pending, const std::uint8_t* bytes,
                        std::size_t count, Nanos at)
{
    // A request may arrive split over several reads, so bytes accumulate until three are present.
    pending.insert(pending.end(), bytes, bytes + count);
    const std::size_t n = DeviceDataFrame::RequestLength;
    std::size_t skipped = 0;
    while (pending.size() >= n) {
        const int msd = DeviceDataFrame::moduleOf(pending[0]);
        // Resynchronises by dropping one byte at a time until the first three bytes form a valid
        // request; a stray byte in front of a request costs one skip.
        if (msd < 0 || msd >= DeviceDataFrame::ModuleCount ||
            pending[1] != DeviceDataFrame::RequestCommand ||
            pending[2] != DeviceDataFrame::sum8(pending.data(), 2)) {
            pending.erase(pending.begin());
            ++skipped;
            continue;
        }
        pending.erase(pending.begin(), pending.begin() + long(n));
        if (skipped) {
            logLine(link.name() + " skipped " + std::to_string(skipped) + " bytes");
            skipped = 0;
        }
        const ModuleScenario& m = scenario.modules[std::size_t(msd)];
        std::string log = link.name() + " msd " + std::to_string(msd) + " -> ";
        // A silent module still consumes its request but queues nothing.
        if (m.silent) {
            logLine(log + "silent (fault)");
            continue;
        }
        std::vector<std::uint8_t> answer = moduleAnswer(msd, m);
        // Counts only answers actually built; with badSumEvery 3 the 3rd, 6th and so on get their
        // checksum off by one.
        const unsigned serial = ++answered[std::size_t(msd)];
        if (m.badSumEvery > 0 && serial % unsigned(m.badSumEvery) == 0) {
            answer.back() = std::uint8_t(answer.back() + 1);
            log += "bad checksum (fault), ";
        }
        logLine(log + std::to_string(answer.size()) + " bytes");
        // The request length lets the link wait out the request's own transmission before the
        // extra delay starts.
        link.queueAnswer(std::move(answer), at, n, Nanos(m.delayMs) * NanosPerMs);
    }
    // Bytes skipped without a valid request after them are reported once per call.
    if (skipped)
        logLine(link.name() + " skipped " + std::to_string(skipped) + " bytes");
}

} // namespace devsim
