#pragma once

#include <QMetaType>
#include <QVector>

// One cell's values of a pass, as measured. A cell without a value is not in the pass.
struct CellSample
{
    int battery = 0; // 0..127, MSD * 8 + MKP; the journal names it battery + 1
    int group = 0;   // 1..6
    double voltage = 0.0;
    double temperature = 0.0;
    int state = 0; // MKPState
};

// Everything one evaluation of a group produced: a plain value that crosses to the store's thread.
struct HistoryPass
{
    qint64 epochMs = 0;
    int group = 0;
    double avgVoltage = 0.0;
    double avgTemperature = 0.0;
    QVector<CellSample> cells;
};

Q_DECLARE_METATYPE(HistoryPass)
