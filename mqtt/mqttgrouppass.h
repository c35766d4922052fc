#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QVector>

class MKPGroup;

// One evaluated pass of a group as it goes to the broker: taken on the user-interface thread
// (which owns the batteries) and handed on as a value.
struct MqttGroupPass
{
    enum CellState
    {
        NoData,
        Normal,
        Warning,
        Emergency
    };
    struct Cell
    {
        int number = 0; // battery number 1..128
        double voltage = 0.0;
        double temperature = 0.0;
        CellState state = NoData;
    };

    int group = 0;
    QDateTime time;
    double avgVoltage = 0.0;
    double avgTemperature = 0.0;
    bool hasAverages = false; // false while no cell of the group has data
    QVector<Cell> cells;

    static MqttGroupPass fromGroup(MKPGroup* group, const QDateTime& time);
};

Q_DECLARE_METATYPE(MqttGroupPass)
