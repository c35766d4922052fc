#pragma once

#include "history/historydatabase.h"

#include <QString>
#include <QVector>

// What a trend needs, read off the user-interface thread on a connection of its own.
struct TrendData
{
    qint64 from = 0, to = 0; // epoch seconds
    HistoryTier tier = HistoryTier::Raw;
    QVector<HistorySeries> cells;  // the batteries asked for
    QVector<HistorySeries> groups; // the groups asked for and those of the batteries
    QVector<int> drawnGroups;      // the groups whose averages are drawn
    qint64 thinnedGap = 0;         // thinning leaves steps up to this long: no gap
    QString error;                 // the store could not be read
};

class TrendLoader
{
public:
    // Reads the tier that fits [from, to]; each series thinned to at most maxPoints points.
    static TrendData load(const QString& store, const QVector<int>& batteries,
                          const QVector<int>& groups, qint64 from, qint64 to, int maxPoints = 3000);

    // Keeps the first, lowest and highest point of each of maxPoints / 3 equal time buckets, in
    // time order: spikes survive thinning.
    static QVector<HistoryPoint> thin(const QVector<HistoryPoint>& points, int maxPoints);
    // Cuts a series where the time between neighbours exceeds gapSeconds.
    static QVector<QVector<HistoryPoint>> segments(const QVector<HistoryPoint>& points,
                                                   qint64 gapSeconds);
    // The longest step that is still no gap: five typical steps of the series (thinned or
    // not), at least three slots of the tier or 30 s between passes.
    static qint64 gapFor(HistoryTier tier, const QVector<HistoryPoint>& points);
};
