#pragma once

#include "fieldbus/channel_structs.h"

#include <QList>

#include <functional>

class Battery;

// Puts one record of the 16 data-collection modules into the battery table: row msd, MKP k.
// A module that delivered nothing switches its batteries off; each battery that this switches
// off goes through `switchedOff` (the alarm step, which ends its alarms). Records of modules
// beyond the table are ignored.
class DeviceDataMapper
{
public:
    // True when at least one module delivered values.
    static bool apply(const DevicesGuiData& data, QList<QList<Battery>>& batteries,
                      const std::function<void(Battery*)>& switchedOff);
};
