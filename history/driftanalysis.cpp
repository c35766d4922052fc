/*
 * Estimates how each battery's voltage and temperature drift away from its group's average.
 * compute reads the store for the day, week and month windows and pairs every battery sample with
 * its group's sample of the same time stamp. It then hands the differences to analyse, which fits
 * least-squares lines with fit and turns the week's trend, or the day's, into days to a warning
 * threshold through projectedDays. rank orders the result. x is measured in days relative to now
 * and is negative, so a fit's value at x = 0 is the deviation now.
 */
#include "driftanalysis.h"

#include <QHash>

#include <algorithm>
#include <cmath>

CellDrift::CellDrift()
{
    // NaN marks a window with no fitted line; analyse tests it with std::isnan to tell whether a
    // slope exists.
    std::fill(std::begin(voltSlope), std::end(voltSlope), qQNaN());
    std::fill(std::begin(tempSlope), std::end(tempSlope), qQNaN());
}

bool DriftAnalysis::fit(const QVector<QPointF>& points, double atX, double* slope, double* value)
{
    const int n = points.size();
    // One point, or points that all share one x (sxx == 0 below), define no line; the outputs are
    // then left unwritten.
    if (n < 2)
        return false;
    double mx = 0, my = 0;
    for (const QPointF& p : points) {
        mx += p.x();
        my += p.y();
    }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0;
    for (const QPointF& p : points) {
        sxx += (p.x() - mx) * (p.x() - mx);
        sxy += (p.x() - mx) * (p.y() - my);
    }
    if (sxx <= 0)
        return false;
    *slope = sxy / sxx;
    *value = my + *slope * (atX - mx);
    return true;
}

double DriftAnalysis::projectedDays(double deviation, double slopePerDay, double high, double low)
{
    // low is a positive magnitude for the negative side: a deviation above high or below -low has
    // already crossed, which gives 0 days.
    if (deviation > high || -deviation > low)
        return 0;
    // Example: deviation 0.02, high 0.05 and slope 0.01 per day give 3 days.
    if (slopePerDay > 0)
        return (high - deviation) / slopePerDay;
    if (slopePerDay < 0)
        return (deviation + low) / -slopePerDay;
    return qInf();
}

CellDrift DriftAnalysis::analyse(int battery, int group,
                                 const QVector<QPointF> (&volt)[CellDrift::Windows],
                                 const QVector<QPointF> (&temp)[CellDrift::Windows],
                                 const MKPSettings& s)
{
    CellDrift d;
    d.battery = battery;
    d.group = group;
    double voltNow[CellDrift::Windows], tempNow[CellDrift::Windows];
    for (int w = 0; w < CellDrift::Windows; ++w) {
        // When the fit fails, voltNow[w] stays uninitialised, but it is read only where the slope
        // is not NaN.
        if (!fit(volt[w], 0, &d.voltSlope[w], &voltNow[w]))
            d.voltSlope[w] = qQNaN();
        if (!fit(temp[w], 0, &d.tempSlope[w], &tempNow[w]))
            d.tempSlope[w] = qQNaN();
    }
    // The week tells a drift from the day's swing; a store younger than that has the day.
    for (int w : {int(CellDrift::Week), int(CellDrift::Day)}) {
        if (std::isnan(d.voltSlope[w]) && std::isnan(d.tempSlope[w]))
            continue;
        double days = qInf();
        if (!std::isnan(d.voltSlope[w])) {
            d.voltDeviation = voltNow[w];
            days = projectedDays(voltNow[w], d.voltSlope[w], s.voltHighWarningThreshold,
                                 s.voltLowWarningThreshold);
        }
        if (!std::isnan(d.tempSlope[w])) {
            d.tempDeviation = tempNow[w];
            // Temperature uses one threshold on both sides; the nearer of the voltage and
            // temperature crossings decides.
            days = std::min(days, projectedDays(tempNow[w], d.tempSlope[w], s.tempWarningThreshold,
                                                s.tempWarningThreshold));
        }
        d.daysToThreshold = days;
        // Stops at the first window with any fit, so the day is used only when the week has
        // neither a voltage nor a temperature line.
        break;
    }
    return d;
}

void DriftAnalysis::rank(QVector<CellDrift>* cells)
{
    // Infinity equals infinity, so batteries heading nowhere fall through to battery order.
    std::stable_sort(cells->begin(), cells->end(), [](const CellDrift& a, const CellDrift& b) {
        if (a.daysToThreshold != b.daysToThreshold)
            return a.daysToThreshold < b.daysToThreshold;
        return a.battery < b.battery;
    });
}

QVector<CellDrift> DriftAnalysis::compute(const HistoryDatabase& db, qint64 now,
                                          const MKPSettings& thresholds)
{
    // Battery series 0..kCells-1 and the group series after kCells up to groupSeries(6); kCells
    // itself is not read.
    QVector<int> series;
    for (int s = 0; s <= HistoryDatabase::groupSeries(6); ++s)
        if (s != HistoryDatabase::kCells)
            series.append(s);
    QVector<QPointF> volt[HistoryDatabase::kCells][CellDrift::Windows];
    QVector<QPointF> temp[HistoryDatabase::kCells][CellDrift::Windows];
    int groupOf[HistoryDatabase::kCells] = {};
    for (int w = 0; w < CellDrift::Windows; ++w) {
        const qint64 from = now - kWindowSeconds[w];
        // Minutes for the day and the week, hours for the month: a few thousand points each.
        const HistoryTier tier = w == CellDrift::Month ? HistoryTier::Hour : HistoryTier::Minute;
        const auto data = db.read(series, from, now, tier);
        // Indexed by series minus kCells and looked up below by group number 1..6, so slot 0 stays
        // unused.
        QHash<qint64, QPair<float, float>> averages[7];
        for (const HistorySeries& s : data)
            if (HistoryDatabase::isGroupSeries(s.series))
                for (const HistoryPoint& p : s.points)
                    averages[s.series - HistoryDatabase::kCells].insert(p.t, {p.v, p.temp});
        for (const HistorySeries& s : data) {
            if (s.series >= HistoryDatabase::kCells)
                continue;
            for (const HistoryPoint& p : s.points) {
                if (p.group < 1 || p.group > 6)
                    continue;
                const auto it = averages[p.group].constFind(p.t);
                if (it == averages[p.group].constEnd())
                    continue;
                // Example: a sample 12 hours before now gives x = -0.5.
                const double x = double(p.t - now) / 86400.0;
                volt[s.series][w].append(QPointF(x, double(p.v) - double(it->first)));
                temp[s.series][w].append(QPointF(x, double(p.temp) - double(it->second)));
                // The group is taken from the last matching sample. A battery with no matches in
                // any window stays 0 and is left out of the result.
                groupOf[s.series] = p.group;
            }
        }
    }
    QVector<CellDrift> out;
    for (int b = 0; b < HistoryDatabase::kCells; ++b)
        if (groupOf[b] > 0)
            out.append(analyse(b, groupOf[b], volt[b], temp[b], thresholds));
    rank(&out);
    return out;
}
