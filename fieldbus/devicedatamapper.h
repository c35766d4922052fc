#pragma once

#include "fieldbus/channel_structs.h"

#include <QList>

#include <functional>

class Battery;

// Puts one record of the 16 data-collection modules into the battery table: row msd, MKP k.
// A module that delivered nothing is a loss of data for its batteries: each battery whose
// values stop is marked (DataLoss::NoLink) and goes once through `lost` (the communication
// alarm, which keeps its other alarms); when the module answers again each such battery is
// unmarked and goes through `back` before it takes its values. Records of modules beyond the
// table are ignored.
class DeviceDataMapper
{
public:
    using BatteryCall = std::function<void(Battery*)>;
    // True when at least one module delivered values.
    static bool apply(const DevicesGuiData& data, QList<QList<Battery>>& batteries,
                      const BatteryCall& lost, const BatteryCall& back = {});
};
