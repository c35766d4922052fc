#include "devicedatamapper.h"

#include "model/battery.h"

bool DeviceDataMapper::apply(const DevicesGuiData& data, QList<QList<Battery>>& batteries,
                             const std::function<void(Battery*)>& switchedOff)
{
    bool anyAnswer = false;
    for (const MSDGuiData& rec : data.msds) {
        if (rec.msd >= static_cast<uint32_t>(batteries.size()))
            continue;
        QList<Battery>& row = batteries[static_cast<int>(rec.msd)];
        for (int k = 0; k < DeviceDataFrame::CellsPerModule && k < row.size(); ++k) {
            Battery& bat = row[k];
            if (!rec.hasData) {
                if (bat.isTurnedOff())
                    continue;
                // A module falling silent ends its batteries' alarms, as a silent Modbus group
                // does; the evaluation of the whole table skips switched-off batteries.
                bat.setTurnedOff(true);
                if (switchedOff)
                    switchedOff(&bat);
                continue;
            }
            anyAnswer = true;
            if (bat.isTurnedOff())
                bat.setTurnedOff(false);
            bat.setTemperature(rec.values[k].temperature);
            bat.setVolt(rec.values[k].voltage);
        }
    }
    return anyAnswer;
}
