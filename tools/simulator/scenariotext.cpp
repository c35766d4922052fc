/*
 * Helpers that turn scenario text into trimmed strings, words, numbers, booleans and channel
 * ranges. Each converter rejects leftover characters and values outside its range by returning
 * false.
 */
#include "scenariotext.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace devsim {

std::string trim(const std::string& s)
{
    // Carriage returns count as blanks, so files with CRLF line ends read the same.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool toDouble(const std::string& s, double& v)
{
    char* end = nullptr;
    // errno is cleared first because strtod sets it only on overflow or underflow.
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    return !errno && end != s.c_str() && !*end && std::isfinite(v);
}

bool toInt(const std::string& s, long lo, long hi, int& v)
{
    char* end = nullptr;
    errno = 0;
    // Base 0 also reads a leading 0 as octal, so "010" gives 8. The range check runs on the long
    // before narrowing to int.
    const long x = std::strtol(s.c_str(), &end, 0);
    if (errno || end == s.c_str() || *end || x < lo || x > hi)
        return false;
    v = int(x);
    return true;
}

bool toBool(const std::string& s, bool& v)
{
    if (s == "yes" || s == "on" || s == "true" || s == "1")
        v = true;
    else if (s == "no" || s == "off" || s == "false" || s == "0")
        v = false;
    else
        return false;
    return true;
}

bool toRange(const std::string& s, int lo, int hi, int& first, int& last)
{
    // A leading dash, as in "-3", leaves an empty first part and fails.
    const auto dash = s.find('-');
    if (dash == std::string::npos) {
        if (!toInt(s, lo, hi, first))
            return false;
        last = first;
        return true;
    }
    return toInt(s.substr(0, dash), lo, hi, first) && toInt(s.substr(dash + 1), lo, hi, last) &&
           first <= last;
}

} // namespace devsim
