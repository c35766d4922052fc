/*
 * Maps a cell's deviation from its group average to an alarm state, using the magnitude for
 * temperature and separate high and low thresholds for voltage. It then combines that state with
 * the absolute limits by taking the more severe.
 */
#include "mkpsettings.h"

#include <algorithm>
#include <cmath>

void clearSettings(MKPSettings* settings)
{
    // A null pointer is ignored; otherwise the defaults are restored, with every absolute limit
    // off.
    if (settings)
        *settings = MKPSettings();
}

// Strict comparisons throughout: a deviation equal to a threshold stays in the lower
// state, and NaN satisfies none of them.
MKPState temperatureState(double dT, const MKPSettings& s)
{
    // dT = -4.5 gives 4.5, which exceeds 4.0 but not 5.0, so the result is Warning.
    const double a = std::fabs(dT);
    if (a > s.tempEmergencyThreshold)
        return Emergency;
    if (a > s.tempWarningThreshold)
        return Warning;
    return Normal;
}

MKPState voltageState(double dV, const MKPSettings& s)
{
    // A drop is compared as -dV against the low thresholds: dV = -1.25 gives 1.25 > 1.2, so
    // Warning.
    if (dV > s.voltHighEmergencyThreshold || -dV > s.voltLowEmergencyThreshold)
        return Emergency;
    if (dV > s.voltHighWarningThreshold || -dV > s.voltLowWarningThreshold)
        return Warning;
    return Normal;
}

MKPState cellVoltageState(double volts, double dV, const MKPSettings& s)
{
    // The larger enum value is the more severe state, so max picks the stricter rule.
    return std::max(voltageState(dV, s), absoluteVoltageState(volts, s.absolute));
}

MKPState cellTemperatureState(double celsius, double dT, const MKPSettings& s)
{
    return std::max(temperatureState(dT, s), absoluteTemperatureState(celsius, s.absolute));
}
