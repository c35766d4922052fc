#pragma once

#include "history/historydatabase.h"
#include "model/battery.h"

#include <QPointF>
#include <QVector>

// How a battery's deviation from its group's average moves: least-squares slopes over the last
// day, week and month, and the days until the trend of the week (of the day when no week is
// stored) carries the deviation to the warning threshold.
struct CellDrift
{
    enum Window
    {
        Day,
        Week,
        Month,
        Windows
    };
    int battery = 0; // 0..127
    int group = 0;
    double voltSlope[Windows]; // V per day, NaN without data
    double tempSlope[Windows]; // degC per day, NaN without data
    double voltDeviation = 0;  // now, from the fit
    double tempDeviation = 0;
    double daysToThreshold = qInf(); // 0 when beyond it already, infinity when not heading there
    CellDrift();
};

class DriftAnalysis
{
public:
    static constexpr qint64 kWindowSeconds[CellDrift::Windows] = {86400, 7 * 86400, 30 * 86400};

    // Least-squares line through the points (x in days): its slope and its value at x = atX.
    // False with fewer than two distinct x.
    static bool fit(const QVector<QPointF>& points, double atX, double* slope, double* value);
    // Days until a deviation moving by slopePerDay reaches +high or -low; 0 when it is beyond
    // already, infinity when it moves away or stands.
    static double projectedDays(double deviation, double slopePerDay, double high, double low);
    // Drift of one battery from the deviations of its samples (x in days before now, negative).
    static CellDrift analyse(int battery, int group,
                             const QVector<QPointF> (&volt)[CellDrift::Windows],
                             const QVector<QPointF> (&temp)[CellDrift::Windows],
                             const MKPSettings& thresholds);
    // Soonest first; batteries that are heading nowhere last, by battery.
    static void rank(QVector<CellDrift>* cells);
    // Every battery that has history in the last month, from the store, ranked.
    static QVector<CellDrift> compute(const HistoryDatabase& db, qint64 now,
                                      const MKPSettings& thresholds);
};
