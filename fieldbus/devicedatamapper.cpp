/*
 * Copies one poll's module records into the battery table, row by module number and column by
 * cell. Each battery of a silent module is marked once and goes once through `lost`; when its
 * module answers again it is unmarked, goes through `back`, is switched on and takes its new
 * values.
 */
#include "devicedatamapper.h"

#include "model/battery.h"

bool DeviceDataMapper::apply(const DevicesGuiData& data, QList<QList<Battery>>& batteries,
                             const BatteryCall& lost, const BatteryCall& back)
{
    bool anyAnswer = false;
    for (const MSDGuiData& rec : data.msds) {
        // Unsigned comparison; with an eight-row table a record for module 10 is skipped.
        if (rec.msd >= static_cast<uint32_t>(batteries.size()))
            continue;
        QList<Battery>& row = batteries[static_cast<int>(rec.msd)];
        // A row shorter than eight cells takes only the cells it has.
        for (int k = 0; k < DeviceDataFrame::CellsPerModule && k < row.size(); ++k) {
            Battery& bat = row[k];
            if (!rec.hasData) {
                // Already marked: no second `lost` call, so one outage raises one communication
                // alarm per battery.
                if (bat.dataLoss() == DataLoss::NoLink)
                    continue;
                bat.setDataLoss(DataLoss::NoLink);
                if (lost)
                    lost(&bat);
                continue;
            }
            // Set only when a record with data reaches at least one battery of the table.
            anyAnswer = true;
            if (bat.dataLoss() != DataLoss::None) {
                bat.setDataLoss(DataLoss::None);
                if (back)
                    back(&bat);
            }
            if (bat.isTurnedOff())
                bat.setTurnedOff(false);
            bat.setTemperature(rec.values[k].temperature);
            bat.setVolt(rec.values[k].voltage);
        }
    }
    return anyAnswer;
}
