/*
 * Loads a chart's data through its own read-only connection. It picks the tier, reads the battery
 * series and the group-average series, notes any failed query as an error, and thins every series
 * to a point budget. segments and gapFor then split a series where the step between points is too
 * long to be drawn as a line.
 */
#include "trendloader.h"

#include <algorithm>

TrendData TrendLoader::load(const QString& store, const QVector<int>& batteries,
                            const QVector<int>& groups, qint64 from, qint64 to, int totalPoints)
{
    TrendData d;
    d.from = from;
    d.to = to;
    d.drawnGroups = groups;
    HistoryDatabase db;
    if (!db.open(store, false)) {
        d.error = db.lastError();
        return d;
    }
    // The queries that choose the tier can fail too; lastFailure below catches that.
    d.tier = db.tierForDrawing(from, to);
    d.cells = db.read(batteries, from, to, d.tier);
    // The warning levels follow the averages of the batteries' groups too.
    QVector<int> groupSeries;
    for (int g : groups)
        groupSeries.append(HistoryDatabase::groupSeries(g));
    for (const HistorySeries& s : d.cells)
        if (!s.points.isEmpty()) {
            // A battery's group is taken from its latest point.
            const int g = HistoryDatabase::groupSeries(s.points.last().group);
            if (!groupSeries.contains(g))
                groupSeries.append(g);
        }
    d.groups = db.read(groupSeries, from, to, d.tier);
    // A query that failed on the way (the choice of tier included) leaves holes that would
    // pass for periods without data.
    if (db.lastFailure() != HistoryDatabase::Failure::None)
        d.error = db.lastError();
    // Each group series weighs as much as five batteries. Example: totalPoints 60000, 10
    // batteries, 2 groups: weight 20, 3000 points, clamped to 2000.
    const int weight = std::max(1, int(d.cells.size() + 5 * d.groups.size()));
    const int maxPoints = std::clamp(totalPoints / weight, 300, 2000);
    // Two buckets and a half: a bucket's picks may sit at its start and the next one's end.
    d.thinnedGap = (to - from) * 5 / 2 / (maxPoints / 3);
    for (auto* list : {&d.cells, &d.groups})
        for (HistorySeries& s : *list)
            s.points = thin(s.points, maxPoints);
    return d;
}

QVector<HistoryPoint> TrendLoader::thin(const QVector<HistoryPoint>& points, int maxPoints)
{
    // Below 3 points there would be no bucket, so the series is returned unchanged.
    if (points.size() <= maxPoints || maxPoints < 3)
        return points;
    const int buckets = maxPoints / 3;
    // The +1 puts the last point before the last bucket's end, which is last.t + 1.
    const qint64 t0 = points.first().t, span = points.last().t - t0 + 1;
    QVector<HistoryPoint> out;
    out.reserve(buckets * 3);
    int i = 0;
    for (int b = 0; b < buckets && i < points.size(); ++b) {
        // Buckets split time, not the count of points, so bursts of samples cannot crowd out quiet
        // stretches.
        const qint64 end = t0 + span * (b + 1) / buckets;
        const int first = i;
        int lo = i, hi = i;
        for (; i < points.size() && points[i].t < end; ++i) {
            if (points[i].vMin < points[lo].vMin)
                lo = i;
            if (points[i].vMax > points[hi].vMax)
                hi = i;
        }
        // An empty bucket adds nothing, so the result can hold fewer than 3 × buckets points.
        if (i == first)
            continue;
        int picks[] = {first, lo, hi};
        // Sorting keeps the picks in time order, and a pick that is also another pick is added
        // only once.
        std::sort(std::begin(picks), std::end(picks));
        for (int k = 0; k < 3; ++k)
            if (k == 0 || picks[k] != picks[k - 1])
                out.append(points[picks[k]]);
    }
    return out;
}

QVector<QVector<HistoryPoint>> TrendLoader::segments(const QVector<HistoryPoint>& points,
                                                     qint64 gapSeconds)
{
    QVector<QVector<HistoryPoint>> out;
    for (int i = 0; i < points.size(); ++i) {
        // A step longer than gapSeconds starts a new segment, so no line is drawn across the hole.
        if (i == 0 || points[i].t - points[i - 1].t > gapSeconds)
            out.append(QVector<HistoryPoint>());
        out.last().append(points[i]);
    }
    return out;
}

qint64 TrendLoader::gapFor(HistoryTier tier, const QVector<HistoryPoint>& points)
{
    // The floor is 30 s for raw data, 180 s for minutes and 10800 s for hours.
    const qint64 least = tier == HistoryTier::Raw ? 30 : 3 * HistoryDatabase::slotSeconds(tier);
    QVector<qint64> steps;
    for (int i = 1; i < points.size(); ++i)
        steps.append(points[i].t - points[i - 1].t);
    if (steps.isEmpty())
        return least;
    // nth_element puts the median step in place (the upper one for an even count). Example: raw
    // samples every 10 s give a gap of 50 s.
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return std::max<qint64>(least, 5 * steps[steps.size() / 2]);
}
