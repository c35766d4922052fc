#pragma once

#include "model/absolutelimits.h"

// Alarm state of a measurement or a battery; a larger value is more severe. The fixed
// underlying type keeps a stray value above Emergency well defined.
enum MKPState : int
{
    Off = 0,
    Normal = 1,
    Warning = 2,
    Emergency = 3
};

// Alarm thresholds: magnitudes of a deviation from the group average, and the cell's own limits.
struct MKPSettings
{
    double tempEmergencyThreshold = 5.0;
    double tempWarningThreshold = 4.0;
    double voltHighEmergencyThreshold = 1.3;
    double voltLowEmergencyThreshold = 1.3;
    double voltHighWarningThreshold = 1.2;
    double voltLowWarningThreshold = 1.2;
    AbsoluteLimits absolute; // off unless the installation sets them
};

void clearSettings(MKPSettings* settings);

// State of a deviation from the group average under the thresholds.
MKPState temperatureState(double dT, const MKPSettings& s);
MKPState voltageState(double dV, const MKPSettings& s);

// A measurement's state under both rules, deviation dV or dT from the group average and the
// cell's own value: the more severe one decides.
MKPState cellVoltageState(double volts, double dV, const MKPSettings& s);
MKPState cellTemperatureState(double celsius, double dT, const MKPSettings& s);
