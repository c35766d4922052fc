#pragma once

#include <QString>

#include <limits>

enum MKPState : int; // model/mkpsettings.h

// Limits of a cell's own voltage (volts) and temperature (°C) for the whole installation,
// besides the deviations from its group. A limit that is not a number is off, which is what a
// settings file without the limits gives.
struct AbsoluteLimits
{
    static constexpr double off = std::numeric_limits<double>::quiet_NaN();

    double voltWarnLow = off;
    double voltWarnHigh = off;
    double voltCrashLow = off;
    double voltCrashHigh = off;
    double tempWarnHigh = off;
    double tempCrashHigh = off;

    bool anyOn() const;
};

bool isLimitOn(double limit);
bool sameLimit(double a, double b);

// State of a cell's own value under the limits. Strict comparisons: a value equal to a limit
// stays in the lower state, and a value that is not a number breaks no limit.
MKPState absoluteVoltageState(double volts, const AbsoluteLimits& l);
MKPState absoluteTemperatureState(double celsius, const AbsoluteLimits& l);

// The first rule the limits break, as the operator is told it, or an empty string: every limit
// that is on lies in a plausible range, each warning limit inside its emergency limit, and a
// low voltage limit below a high one.
QString absoluteLimitsProblem(const AbsoluteLimits& l);
