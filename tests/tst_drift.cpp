// Drift of a battery's deviation from its group: the least-squares slope, the projection to the
// warning threshold, and the ranking of synthetic batteries stored with known drifts.
#include "history/driftanalysis.h"
#include "history/weakcellswidget.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

class TestDrift : public QObject
{
    Q_OBJECT

private slots:
    // Rows are traced by least squares: for the noisy row, x has mean -1.5, Sxy = -0.02 and Sxx =
    // 5, giving a slope of -0.004 and a value at x = 0 of 0 + (-0.004 × 1.5) = -0.006; fewer than
    // two distinct x values must fail.
    void fit_data()
    {
        QTest::addColumn<QVector<QPointF>>("points");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("slope");
        QTest::addColumn<double>("valueAtZero");
        QTest::newRow("exact line")
            << QVector<QPointF>{{-2, 0.1}, {-1, 0.2}, {0, 0.3}} << true << 0.1 << 0.3;
        QTest::newRow("noise around a flat line")
            << QVector<QPointF>{{-3, 0.01}, {-2, -0.01}, {-1, 0.01}, {0, -0.01}} << true << -0.004
            << -0.006;
        QTest::newRow("falling") << QVector<QPointF>{{-7, 0.0}, {0, -0.35}} << true << -0.05
                                 << -0.35;
        QTest::newRow("one point") << QVector<QPointF>{{0, 0.3}} << false << 0.0 << 0.0;
        QTest::newRow("one moment twice")
            << QVector<QPointF>{{-1, 0.3}, {-1, 0.5}} << false << 0.0 << 0.0;
    }
    void fit()
    {
        QFETCH(QVector<QPointF>, points);
        QFETCH(bool, ok);
        QFETCH(double, slope);
        QFETCH(double, valueAtZero);
        double s = 0, v = 0;
        // The result flag must match; slope and value are only checked when the fit succeeded.
        QCOMPARE(DriftAnalysis::fit(points, 0, &s, &v), ok);
        if (ok) {
            QVERIFY2(std::abs(s - slope) < 1e-9, qPrintable(QString::number(s)));
            QVERIFY2(std::abs(v - valueAtZero) < 1e-9, qPrintable(QString::number(v)));
        }
    }

    // Worked values: (1.2 - 0.2) / 0.1 = 10 days; towards the lower threshold, (0.2 + 1.0) / 0.3 =
    // 4 days; a deviation already on or past a threshold gives 0 whatever the slope; a zero slope
    // gives infinity.
    void projectedDays_data()
    {
        QTest::addColumn<double>("deviation");
        QTest::addColumn<double>("slope");
        QTest::addColumn<double>("days");
        // Thresholds: +1.2 above, 1.0 below.
        QTest::newRow("rising towards the upper") << 0.2 << 0.1 << 10.0;
        QTest::newRow("falling towards the lower") << 0.2 << -0.3 << 4.0;
        QTest::newRow("on the threshold") << 1.2 << 0.1 << 0.0;
        QTest::newRow("beyond the lower already") << -1.01 << 0.5 << 0.0;
        QTest::newRow("standing") << 0.5 << 0.0 << qInf();
    }
    void projectedDays()
    {
        QFETCH(double, deviation);
        QFETCH(double, slope);
        QFETCH(double, days);
        const double got = DriftAnalysis::projectedDays(deviation, slope, 1.2, 1.0);
        // An infinite expectation is matched by isinf, since the difference of two infinities is
        // NaN.
        QVERIFY2(std::isinf(days) ? std::isinf(got) : std::abs(got - days) < 1e-9,
                 qPrintable(QString::number(got)));
    }

    // Batteries of group 1 whose deviations drift as the table says, stored as a month of hours
    // and a week of minutes; the group's average stays at 2.2 V and 25 degC.
    void rankingOfStoredDrifts()
    {
        // Days to warn follow from the default thresholds: battery 10 takes 1200 mV / 20 = 60
        // days, battery 11 takes 1200 / 50 = 24 days, and battery 12 takes 4 / 0.5 = 8 days; for
        // battery 14 the temperature's 4 / 0.2 = 20 days beats the voltage's 240.
        const struct
        {
            int battery;
            double mvPerDay;   // of the voltage deviation
            double degPerDay;  // of the temperature deviation
            double daysToWarn; // with the default thresholds (1.2 V, 4 degC), from deviation 0
        } table[] = {
            {10, 20.0, 0.0, 60.0},  // creeps up
            {11, -50.0, 0.0, 24.0}, // sinks faster
            {12, 0.0, 0.5, 8.0},    // warms
            {13, 0.0, 0.0, qInf()}, // steady
            {14, 5.0, -0.2, 20.0},  // the temperature gets there first
        };
        testsupport::WorkDir dir(false);
        // A fixed instant instead of the clock keeps the stored history and the results
        // repeatable.
        const qint64 now = 1767571200 + 40 * 86400;
        {
            HistoryDatabase db;
            QVERIFY(db.open(QStringLiteral("history.sqlite"), true));
            QVERIFY(db.begin());
            // The minute tier covers 8 days and the hour tier 31 days, both ending at now; each
            // row begins at t0 and holds slotsOf(tier) slots, slotSeconds apart.
            for (HistoryTier tier : {HistoryTier::Minute, HistoryTier::Hour}) {
                const qint64 span = tier == HistoryTier::Minute ? 8 * 86400 : 31 * 86400;
                const qint64 row = HistoryDatabase::rowSeconds(tier);
                const qint64 step = HistoryDatabase::slotSeconds(tier);
                for (qint64 t0 = now - span; t0 < now; t0 += row) {
                    auto slotsFor = [&](auto value) {
                        QVector<HistoryAggregate> list(HistoryDatabase::slotsOf(tier));
                        for (int i = 0; i < list.size(); ++i) {
                            // Days are counted relative to now, so they are negative in the past.
                            const double days = double(t0 + i * step - now) / 86400.0;
                            const QPair<double, double> vt = value(days);
                            // Voltage is stored as whole millivolts and temperature as tenths of a
                            // degree, both rounded.
                            list[i].add(int(std::lround(vt.first * 1000)),
                                        int(std::lround(vt.second * 10)), 1, 1);
                        }
                        return list;
                    };
                    // The group's series stays at 2.2 V and 25 °C, so each battery's deviation is
                    // exactly its drift term, which reaches 0 at now.
                    QVERIFY(db.writeSlots(tier, HistoryDatabase::groupSeries(1), t0,
                                          slotsFor([](double) { return qMakePair(2.2, 25.0); })));
                    for (const auto& c : table)
                        QVERIFY(db.writeSlots(tier, c.battery, t0, slotsFor([&c](double days) {
                                                  // Deviation 0 now, as it drifted to get there.
                                                  return qMakePair(2.2 + c.mvPerDay * days / 1000,
                                                                   25.0 + c.degPerDay * days);
                                              })));
                }
            }
            QVERIFY(db.commit());
        }
        // The writing connection was closed at the end of the block above, before this second one
        // opens the same file.
        HistoryDatabase db;
        QVERIFY(db.open(QStringLiteral("history.sqlite"), false));
        const QVector<CellDrift> drifts = DriftAnalysis::compute(db, now, MKPSettings());
        QCOMPARE(drifts.size(), 5);
        // Soonest to warn first: 8, 20, 24 and 60 days, then the steady battery with no threshold
        // in sight.
        const QVector<int> expectedOrder = {12, 14, 11, 10, 13};
        QVector<int> order;
        for (const CellDrift& d : drifts)
            order.append(d.battery);
        QCOMPARE(order, expectedOrder);
        for (const CellDrift& d : drifts) {
            const auto& c =
                *std::find_if(std::begin(table), std::end(table),
                              [&d](const auto& row) { return row.battery == d.battery; });
            // The voltage slope must match within half a millivolt a day in every window, since
            // values were rounded to whole millivolts.
            for (int w = 0; w < CellDrift::Windows; ++w) {
                // Whole millivolts: within half a millivolt a day.
                QVERIFY2(std::abs(d.voltSlope[w] * 1000 - c.mvPerDay) < 0.5,
                         qPrintable(QString("%1 window %2: %3")
                                        .arg(d.battery)
                                        .arg(w)
                                        .arg(d.voltSlope[w] * 1000)));
                // Tenths of a degree over a day blur a slope by a few hundredths.
                const double windowDays = DriftAnalysis::kWindowSeconds[w] / 86400.0;
                // Rounding to tenths of a degree blurs short windows most, so the tolerance is
                // 0.06 divided by the window's length in days.
                QVERIFY2(
                    std::abs(d.tempSlope[w] - c.degPerDay) < 0.06 / windowDays,
                    qPrintable(
                        QString("%1 window %2: %3").arg(d.battery).arg(w).arg(d.tempSlope[w])));
            }
            if (std::isinf(c.daysToWarn))
                QVERIFY(std::isinf(d.daysToThreshold));
            else
                QVERIFY2(std::abs(d.daysToThreshold - c.daysToWarn) < c.daysToWarn * 0.03,
                         qPrintable(QString("%1: %2 days").arg(d.battery).arg(d.daysToThreshold)));
        }

        // The table lists them soonest first, re-sorts by any column, and a click asks for the
        // battery's trend.
        WeakCellsWidget w;
        w.setDrifts(drifts);
        QTableWidget* t = w.table();
        QCOMPARE(t->rowCount(), 5);
        // The initial order is checked by the first row's battery number and the dash in column 8
        // of the last row.
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("13"));
        QCOMPARE(t->item(4, 8)->text(), QStringLiteral("—"));
        // After sorting by column 2 ascending, the first row is checked again.
        t->sortItems(2, Qt::AscendingOrder); // the day's voltage drift
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("12"));
        QCOMPARE(t->item(0, 2)->text(), QStringLiteral("-50.0"));
        QSignalSpy trend(&w, &WeakCellsWidget::trendRequested);
        // A click on a cell emits trendRequested once, carrying the battery number as its first
        // argument.
        emit t->cellClicked(0, 3);
        QCOMPARE(trend.count(), 1);
        QCOMPARE(trend.at(0).at(0).toInt(), 11);
    }
};

QTEST_MAIN(TestDrift)
#include "tst_drift.moc"
