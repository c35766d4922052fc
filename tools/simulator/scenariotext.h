#pragma once

// Small readers for the scenario files' text: both the Modbus devices' and the data-collection
// modules' sections use them.

#include <string>
#include <vector>

namespace devsim {

std::string trim(const std::string& s);
std::vector<std::string> words(const std::string& s);
// A finite decimal number, nothing else on the text.
bool toDouble(const std::string& s, double& v);
// An integer (decimal, or 0x.. hexadecimal) within lo..hi.
bool toInt(const std::string& s, long lo, long hi, int& v);
// yes/on/true/1 or no/off/false/0.
bool toBool(const std::string& s, bool& v);
// "5" or "0-20", both ends within lo..hi and in order.
bool toRange(const std::string& s, int lo, int hi, int& first, int& last);

} // namespace devsim
