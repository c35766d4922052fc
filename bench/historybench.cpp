// History benchmark. Run by history_bench.sh; each mode prints its figures beside a baseline
// measured in the same run.
//   pass N            storing a pass of 128 cells: the caller's (user-interface) thread and the
//                     store's thread, beside one autocommitted INSERT per cell
//   year FILE         a year of synthetic history of 128 cells at one pass every 3 s: the last
//                     7 days as passes, the year before as minute slots, hours from them; the
//                     size on disk beside a row per sample and per minute, measured on a sample
//   query FILE        query and draw a day, a month and a year of one cell and of a group,
//                     beside a bare SQL read of the rows of the finest tier holding the range
//   rank FILE         drift ranking of 128 cells beside the bare reads it needs
//   recent FILE DAYS  the last days as passes only, with an outage (for screenshots)
//   shots FILE DIR    screenshots of the trend page at 1166x557 and 1920x1080

#include "app/globals.h"
#include "app/mainwindow.h"
#include "history/driftanalysis.h"
#include "history/historydatabase.h"
#include "history/historystore.h"
#include "history/trendchartview.h"
#include "history/trendwidget.h"
#include "history/weakcellswidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

// Runs one benchmark mode per invocation, chosen in main from the first argument, and prints each
// figure of the history code beside a baseline measured in the same run. Model produces
// reproducible synthetic cell readings that are fed through HistoryStore, HistoryDatabase,
// TrendLoader, the trend widgets and DriftAnalysis. Each baseline opens its own QSqlDatabase
// connection under a distinct name and removes it before returning, so the modes never share a
// connection. The year and recent modes build the files that the query, rank and shots modes then
// read.
constexpr int kCells = 128;
// Integer division maps a zero-based battery index to a one-based group, e.g. battery 43 gives 43
// / 22 + 1 = 2 and battery 127 gives 6.
int groupOf(int battery)
{
    return battery / 22 + 1; // six groups of 22 (the last of 18)
}

// A battery's value at time t (epoch seconds): its own offset, a slow drift for a few, a daily
// swing of the temperature, measurement noise, and the device's resolution (0.01 V, 0.1 degC).
struct Model
{
    // The fixed seed makes every Model yield the same sequence, so runs are comparable, though the
    // values also depend on the order of calls.
    std::mt19937 rng{12345};
    // Standard normal noise, scaled separately for volts and degrees.
    std::normal_distribution<double> noise{0.0, 1.0};
    double volts(int b, qint64 t)
    {
        // Fractional days since the epoch, e.g. t = 8640000 gives 100.
        const double days = t / 86400.0;
        // One battery in 17 (b = 5, 22, 39, ...) loses 2 mV a day, and the loss starts over every
        // 400 days; at 100 days that is -0.2 V.
        const double drift = (b % 17 == 5) ? -0.002 * std::fmod(days, 400) : 0.0;
        // Rounding to hundredths applies the 0.01 V resolution, e.g. battery 3 with no noise gives
        // 2.212, stored as 2.21.
        return std::round((2.2 + (b % 7) * 0.004 + drift + 0.004 * noise(rng)) * 100) / 100;
    }
    double celsius(int b, qint64 t)
    {
        // The fraction of the current UTC day, so the sine completes one full cycle of its 2 degC
        // swing each day.
        const double day = std::fmod(t, 86400) / 86400.0;
        return std::round((25 + (b % 5) * 0.3 + 2 * std::sin(day * 6.2832) + 0.1 * noise(rng)) *
                          10) /
               10;
    }
};

// Builds one pass holding only the cells of `group`; the model is sampled at whole seconds, and
// the pass averages come from the same cells it holds.
HistoryPass groupPass(Model& m, int group, qint64 ms)
{
    HistoryPass p;
    p.epochMs = ms;
    p.group = group;
    double sv = 0, st = 0;
    for (int b = 0; b < kCells; ++b)
        if (groupOf(b) == group) {
            const CellSample c{b, group, m.volts(b, ms / 1000), m.celsius(b, ms / 1000), 1};
            sv += c.voltage;
            st += c.temperature;
            p.cells.append(c);
        }
    // Never divides by zero for groups 1 to 6, each of which holds at least 18 cells.
    p.avgVoltage = sv / p.cells.size();
    p.avgTemperature = st / p.cells.size();
    return p;
}

// Bytes to binary megabytes, e.g. 5242880 gives 5.0.
double mb(qint64 bytes)
{
    return bytes / 1048576.0;
}

// Counts the database file together with SQLite's -wal and -shm companions; a file that does not
// exist adds 0.
qint64 fileBytes(const QString& path)
{
    qint64 n = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
        n += QFileInfo(path + suffix).size();
    return n;
}

// Prepares all n passes before timing, so model generation stays out of both figures.
int passCost(int n)
{
    QTemporaryDir dir;
    Model m;
    QVector<HistoryPass> passes;
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < n; ++i) {
        HistoryPass p;
        p.epochMs = t0 + i * 3000;
        p.group = 1;
        for (int b = 0; b < kCells; ++b)
            p.cells.append({b, 1, m.volts(b, p.epochMs / 1000), m.celsius(b, 0), 1});
        passes.append(p);
    }
    double callerUs = 0, totalUs = 0;
    {
        HistoryStore store(dir.filePath("history.sqlite"));
        // passWritten is counted to find when the store's own thread has finished every pass.
        QSignalSpy written(&store, &HistoryStore::passWritten);
        QTest::qWait(100); // the file is open
        QElapsedTimer total, caller;
        total.start();
        qint64 callerNs = 0;
        for (const HistoryPass& p : passes) {
            caller.start();
            store.record(p);
            // Only the time record() keeps the calling thread is summed, not the time taken to
            // write the pass.
            callerNs += caller.nsecsElapsed();
        }
        // The total runs from the first record() to the n-th passWritten, so it includes the store
        // thread's writes.
        while (written.count() < n)
            QTest::qWait(1);
        totalUs = total.nsecsElapsed() / 1000.0 / n;
        callerUs = callerNs / 1000.0 / n;
    }
    // The periodic upkeep once it is up to date: the current hour's minutes and the current
    // day's hours rebuilt.
    double upkeepMs = 0;
    {
        HistoryDatabase db;
        db.open(dir.filePath("history.sqlite"), true);
        const qint64 last = passes.last().epochMs / 1000;
        // This untimed call brings the tiers up to date first, so the timed call below measures
        // only the steady upkeep.
        db.aggregate(last, 1000);
        QElapsedTimer clock;
        clock.start();
        db.aggregate(last);
        upkeepMs = clock.nsecsElapsed() / 1e6;
    }
    // Baseline: a row per cell, each INSERT its own transaction, same WAL settings.
    const int baselinePasses = std::max(1, n / 20);
    // Only n / 20 passes, at least 1, are timed here, e.g. n = 2000 gives 100 passes or 12800
    // single INSERTs.
    double baselineUs = 0;
    {
        // A named connection keeps the default connection untouched; it is removed after the block
        // closes so no handle is still using it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "baseline");
        db.setDatabaseName(dir.filePath("baseline.sqlite"));
        db.open();
        QSqlQuery q(db);
        q.exec("PRAGMA journal_mode=WAL");
        q.exec("PRAGMA synchronous=NORMAL");
        q.exec("CREATE TABLE s(cell INTEGER, t INTEGER, v REAL, temp REAL, state INTEGER, "
               "PRIMARY KEY(cell, t)) WITHOUT ROWID");
        q.prepare("INSERT INTO s VALUES(?, ?, ?, ?, ?)");
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < baselinePasses; ++i)
            for (const CellSample& c : passes[i].cells) {
                q.addBindValue(c.battery);
                q.addBindValue(passes[i].epochMs);
                q.addBindValue(c.voltage);
                q.addBindValue(c.temperature);
                q.addBindValue(c.state);
                q.exec();
            }
        baselineUs = clock.nsecsElapsed() / 1000.0 / baselinePasses;
        db.close();
    }
    QSqlDatabase::removeDatabase("baseline");
    std::printf("pass of 128 cells: caller's thread %.1f us, store's thread %.1f us per pass "
                "(%d passes)\n",
                callerUs, totalUs, n);
    std::printf("  baseline, an autocommitted INSERT per cell: %.1f us per pass (%d passes); "
                "ratio %.1fx\n",
                baselineUs, baselinePasses, baselineUs / totalUs);
    std::printf("upkeep of the minute and hour tiers (every 60 s): %.1f ms, %.2f%% of the "
                "store's thread\n",
                upkeepMs, upkeepMs / 600.0);
    return 0;
}

// Bytes per row of the naive layout: a row per sample (REAL values) and a row per cell-minute
// (six REAL aggregates), measured on an hour of passes and a day of minutes.
void naiveBaseline(const QString& dirPath, double* rawPerSample, double* minutePerRow)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "naive");
    db.setDatabaseName(dirPath + "/naive.sqlite");
    db.open();
    QSqlQuery q(db);
    q.exec("CREATE TABLE s(cell INTEGER, t INTEGER, v REAL, temp REAL, state INTEGER, "
           "PRIMARY KEY(cell, t)) WITHOUT ROWID");
    q.exec("CREATE TABLE m(cell INTEGER, t INTEGER, vmin REAL, vmean REAL, vmax REAL, tmin REAL, "
           "tmean REAL, tmax REAL, state INTEGER, PRIMARY KEY(cell, t)) WITHOUT ROWID");
    Model m;
    // Every sample starts from this fixed time, so the naive sizes do not depend on when the run
    // happens.
    const qint64 t0 = 1767571200;
    db.transaction();
    q.prepare("INSERT INTO s VALUES(?, ?, ?, ?, ?)");
    int samples = 0;
    // One hour at one pass every 3 s gives 1200 passes, or 153600 sample rows.
    for (qint64 t = t0; t < t0 + 3600; t += 3)
        for (int b = 0; b < kCells; ++b, ++samples) {
            q.addBindValue(b);
            q.addBindValue(t);
            q.addBindValue(m.volts(b, t));
            q.addBindValue(m.celsius(b, t));
            q.addBindValue(1);
            q.exec();
        }
    db.commit();
    QSqlQuery size(db);
    size.exec("PRAGMA page_count");
    size.next();
    // The size is taken as the page count times 4096-byte pages, measured before the minute table
    // gets any rows.
    const double rawBytes = size.value(0).toDouble() * 4096;
    db.transaction();
    q.prepare("INSERT INTO m VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int minutes = 0;
    // One day of minutes for 128 cells gives 1440 × 128 = 184320 rows.
    for (qint64 t = t0; t < t0 + 86400; t += 60)
        for (int b = 0; b < kCells; ++b, ++minutes) {
            q.addBindValue(b);
            q.addBindValue(t);
            const double v = m.volts(b, t);
            const double c = m.celsius(b, t);
            // Minimum, mean and maximum are built as the value ±0.01 V and ±0.1 degC, so each row
            // carries six REALs.
            for (double x : {v - 0.01, v, v + 0.01, c - 0.1, c, c + 0.1})
                q.addBindValue(x);
            q.addBindValue(1);
            q.exec();
        }
    db.commit();
    size.exec("PRAGMA page_count");
    size.next();
    *rawPerSample = rawBytes / samples;
    *minutePerRow = (size.value(0).toDouble() * 4096 - rawBytes) / minutes;
    // Both queries and the handle are released before removeDatabase, which would otherwise find
    // the connection still in use.
    q = QSqlQuery();
    size = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("naive");
}

// The last `days` days as passes only, aggregated: a small store for looking at the pages.
int recent(const QString& file, int days)
{
    const qint64 end = QDateTime::currentSecsSinceEpoch();
    Model m;
    HistoryDatabase db;
    if (!db.open(file, true))
        return 1;
    QVector<HistoryPass> batch;
    // One pass per 3 s tick for each of the six groups, from `days` days ago up to now.
    for (qint64 t = end - days * 86400; t < end; t += 3) {
        // Skips UTC seconds of the day between 30000 and 33000, about 50 minutes, so every day
        // shows a gap.
        if (t % 86400 > 30000 && t % 86400 < 33000)
            continue; // an outage: a gap
        for (int g = 1; g <= 6; ++g)
            batch.append(groupPass(m, g, t * 1000 + g * 50));
        // 6000 passes is 1000 ticks, so each writePasses call covers 3000 s of data.
        if (batch.size() >= 6000) {
            db.writePasses(batch);
            batch.clear();
        }
    }
    db.writePasses(batch);
    // The second argument grows by 24 for each day, plus 2, e.g. 50 for two days.
    db.aggregate(end, 24 * days + 2);
    return 0;
}

int year(const QString& file)
{
    // Deletes the database and its WAL and shared-memory files so the year is written into an
    // empty store.
    QFile::remove(file);
    QFile::remove(file + "-wal");
    QFile::remove(file + "-shm");
    // Integer division rounds down to the start of the hour, e.g. 10:37:12 becomes 10:00:00.
    const qint64 end = QDateTime::currentSecsSinceEpoch() / 3600 * 3600;
    const qint64 rawFrom = end - HistoryDatabase::kRawKeep;
    const qint64 start = end - 365 * 86400;
    Model m;
    QElapsedTimer clock;
    clock.start();
    HistoryDatabase db;
    if (!db.open(file, true)) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError()));
        return 1;
    }
    // The year before the last week: minute slots as aggregation would leave them, 20 samples
    // a minute.
    for (qint64 hour = start; hour < rawFrom; hour += 3600) {
        // Each generated hour is written in its own transaction, committed below.
        db.begin();
        // Indexed by group number 1 to 6; index 0 stays unused.
        QVector<HistoryAggregate> groups[7];
        for (auto& g : groups)
            g.resize(60);
        for (int b = 0; b < kCells; ++b) {
            QVector<HistoryAggregate> slotList(60);
            for (int i = 0; i < 60; ++i)
                for (int k = 0; k < 20; ++k) {
                    // Slot i of the hour receives 20 samples, 3 s apart, starting at the slot's
                    // minute.
                    const qint64 t = hour + i * 60 + k * 3;
                    const int mv = HistoryCodec::milliVolts(m.volts(b, t));
                    const int dt = HistoryCodec::deciDegrees(m.celsius(b, t));
                    slotList[i].add(mv, dt, 1, groupOf(b));
                    groups[groupOf(b)][i].add(mv, dt, 0, groupOf(b));
                }
            // Writes one hour of 60 minute slots for battery b in a single call.
            db.writeSlots(HistoryTier::Minute, b, hour, slotList);
        }
        for (int g = 1; g <= 6; ++g) {
            for (HistoryAggregate& a : groups[g]) { // the average of 22 cells, not their sum
                a.vSum /= 22;
                a.tSum /= 22;
                a.count /= 22;
                a.vMin = a.vMax = a.vMean();
                a.tMin = a.tMax = a.tMean();
            }
            db.writeSlots(HistoryTier::Minute, HistoryDatabase::groupSeries(g), hour, groups[g]);
        }
        // A failed commit stops generation and prints the database's error.
        if (!db.commit()) {
            std::fprintf(stderr, "%s\n", qPrintable(db.lastError()));
            return 1;
        }
    }
    const double minutesS = clock.elapsed() / 1000.0;
    // The last week as passes, six groups every 3 s, through the store's own writes.
    clock.restart();
    QVector<HistoryPass> batch;
    // Passes cover [rawFrom, end) and are written through the store's normal batched path, 6000
    // passes per call.
    for (qint64 t = rawFrom; t < end; t += 3) {
        for (int g = 1; g <= 6; ++g)
            batch.append(groupPass(m, g, t * 1000 + g * 50));
        if (batch.size() >= 6000) {
            db.writePasses(batch);
            batch.clear();
        }
    }
    db.writePasses(batch);
    const double passesS = clock.elapsed() / 1000.0;
    clock.restart();
    // Rolls the passes up into the coarser tiers before the hours are rebuilt.
    db.aggregate(end, 24 * 8);
    db.begin();
    // Day boundaries are aligned to UTC midnight, and every day of the year has its hours rebuilt
    // inside one transaction.
    for (qint64 day = start / 86400 * 86400; day < end; day += 86400)
        db.rebuildHours(day);
    db.commit();
    const double aggregateS = clock.elapsed() / 1000.0;
    QSqlDatabase stat = QSqlDatabase::addDatabase("QSQLITE", "stat");
    stat.setDatabaseName(file);
    stat.open();
    QSqlQuery q(stat);
    QString tables;
    // dbstat reports the pages of each table and index, largest first; if the query fails, the
    // per-table breakdown stays empty.
    if (q.exec("SELECT name, sum(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC"))
        while (q.next())
            tables += QString(" %1 %2 MB")
                          .arg(q.value(0).toString())
                          .arg(mb(q.value(1).toLongLong()), 0, 'f', 1);
    stat.close();
    stat = QSqlDatabase();
    QSqlDatabase::removeDatabase("stat");
    db.close();
    const qint64 bytes = fileBytes(file);
    double rawPerSample = 0, minutePerRow = 0;
    naiveBaseline(QFileInfo(file).absolutePath(), &rawPerSample, &minutePerRow);
    // The naive size has one row per sample for the raw span at one pass every 3 s, plus one
    // minute row per series (128 cells and 6 groups) for all 525600 minutes of the year.
    const double naive = rawPerSample * kCells * (HistoryDatabase::kRawKeep / 3) +
                         minutePerRow * (kCells + 6) * 365 * 1440;
    std::printf("a year of 128 cells, a pass every 3 s: %.1f MB on disk (%s)\n", mb(bytes),
                qPrintable(tables.trimmed()));
    std::printf("  generated in %.0f s (minute slots %.0f s, a week of passes %.0f s, "
                "aggregation %.0f s)\n",
                minutesS + passesS + aggregateS, minutesS, passesS, aggregateS);
    std::printf("  baseline, a row per sample (%.1f B) and per cell-minute (%.1f B): %.0f MB; "
                "ratio %.1fx\n",
                rawPerSample, minutePerRow, mb(qint64(naive)), naive / bytes);
    return 0;
}

// The data's last moment: the newest pass.
qint64 dataEnd(const QString& file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "end");
    db.setDatabaseName(file);
    db.open();
    QSqlQuery q(db);
    // Raw times are stored in milliseconds, so this returns seconds; an empty table gives NULL,
    // which is read as 0.
    q.exec("SELECT max(t) / 1000 FROM raw");
    q.next();
    const qint64 end = q.value(0).toLongLong();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("end");
    return end;
}

// Bare SQL read of the rows (blobs undecoded) of the finest tier that holds [from, to].
double bareReadMs(const QString& file, const QVector<int>& series, qint64 from, qint64 to,
                  HistoryTier tier, qint64* rows)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bare");
    db.setDatabaseName(file);
    db.open();
    QElapsedTimer clock;
    clock.start();
    *rows = 0;
    QSqlQuery q(db);
    // Forward-only iteration keeps earlier rows from being buffered, so the read is not charged
    // for caching.
    q.setForwardOnly(true);
    if (tier == HistoryTier::Raw) {
        q.prepare("SELECT t, grp, v, tc, cells FROM raw WHERE t >= ? AND t <= ?");
        q.addBindValue(from * 1000);
        // Raw rows are keyed in milliseconds, while the minute and hour tables are keyed in
        // seconds below.
        q.addBindValue(to * 1000);
        q.exec();
        while (q.next()) {
            // Fetches the blob without decoding it, so the bare read still pays for moving its
            // bytes.
            q.value(4).toByteArray();
            ++*rows;
        }
    } else {
        q.prepare(QString("SELECT t, d FROM %1 WHERE s = ? AND t >= ? AND t <= ?")
                      .arg(tier == HistoryTier::Minute ? "m1" : "h1"));
        // One query per series, reusing the same prepared statement with new bindings.
        for (int s : series) {
            q.addBindValue(s);
            q.addBindValue(from);
            q.addBindValue(to);
            q.exec();
            while (q.next()) {
                q.value(1).toByteArray();
                ++*rows;
            }
        }
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("bare");
    return ms;
}

int query(const QString& file)
{
    const qint64 end = dataEnd(file);
    QVector<int> groupCells;
    for (int b = 0; b < kCells; ++b)
        if (groupOf(b) == 1)
            groupCells.append(b);
    const struct
    {
        const char* name;
        TrendWidget::Range range;
        qint64 span;
    } ranges[] = {{"day", TrendWidget::Day, 86400},
                  {"month", TrendWidget::Month, 30 * 86400},
                  {"year", TrendWidget::Year, 365 * 86400}};
    const struct
    {
        const char* name;
        QVector<int> cells;
        QVector<int> groups;
    } subjects[] = {{"one cell", {5}, {}}, {"group 1 (22 cells + average)", groupCells, {1}}};
    MKPSettings thresholds;
    for (const auto& s : subjects)
        for (const auto& r : ranges) {
            QElapsedTimer clock;
            clock.start();
            // The load is timed apart from the widget, and its points are counted across both the
            // cell and the group series.
            const TrendData d = TrendLoader::load(file, s.cells, s.groups, end - r.span, end);
            const double loadMs = clock.nsecsElapsed() / 1e6;
            int points = 0;
            for (const auto* list : {&d.cells, &d.groups})
                for (const HistorySeries& series : *list)
                    points += series.points.size();
            TrendWidget w;
            w.setSettings(&thresholds);
            w.setStorePath(file);
            w.resize(1166, 557);
            w.show();
            QSignalSpy drawn(&w, &TrendWidget::drawn);
            // Any drawn signal emitted when the widget first shows is waited out and then
            // discarded, so only the draw of the requested series is counted.
            QTest::qWait(50);
            drawn.clear();
            // The range is set before the clock restarts, so only showSeries and its drawing are
            // timed.
            w.setRange(r.range, QDateTime::fromSecsSinceEpoch(end));
            clock.restart();
            w.showSeries(s.cells, s.groups);
            while (drawn.isEmpty())
                QTest::qWait(1);
            const double drawnMs = clock.nsecsElapsed() / 1e6;
            // grab() forces a paint, so totalMs includes painting as well as the time until drawn
            // is emitted.
            w.view()->grab(); // painted
            const double totalMs = clock.nsecsElapsed() / 1e6;
            std::printf("  [%s; until drawn %.0f ms]\n",
                        qPrintable(w.findChild<QLabel*>("lb_trend_status")->text()), drawnMs);
            QVector<int> series = s.cells;
            for (int g : s.groups)
                series.append(HistoryDatabase::groupSeries(g));
            HistoryDatabase db;
            db.open(file, false);
            // The bare read uses the finest tier that reaches back to the start of the range,
            // which can differ from the tier the loader reports.
            const HistoryTier finest = db.finestCovering(end - r.span);
            db.close();
            qint64 rows = 0;
            const double bareMs = bareReadMs(file, series, end - r.span, end, finest, &rows);
            // Indexed by the tier's integer value, in the order raw, minute, hour.
            static const char* const tiers[] = {"passes", "minutes", "hours"};
            std::printf("%-30s %-5s: query %.0f ms (%s, %d points), query and draw %.0f ms; "
                        "baseline bare read of the %s: %.0f ms (%lld rows); ratio %.1fx\n",
                        s.name, r.name, loadMs, tiers[int(d.tier)], points, totalMs,
                        tiers[int(finest)], bareMs, rows, totalMs / std::max(0.1, bareMs));
        }
    return 0;
}

int rank(const QString& file)
{
    const qint64 end = dataEnd(file);
    HistoryDatabase db;
    db.open(file, false);
    QElapsedTimer clock;
    clock.start();
    // The ranking is timed as a whole, including its own reads.
    const QVector<CellDrift> drifts = DriftAnalysis::compute(db, end, MKPSettings());
    const double rankMs = clock.nsecsElapsed() / 1e6;
    QVector<int> all;
    // Every series id from 0 up to groupSeries(6), except the id equal to kCells.
    for (int s = 0; s <= HistoryDatabase::groupSeries(6); ++s)
        if (s != kCells)
            all.append(s);
    clock.restart();
    qint64 points = 0;
    // The month window is read from the hour tier and the shorter windows from the minute tier,
    // matching the reads the ranking needs.
    for (int w = 0; w < CellDrift::Windows; ++w)
        for (const HistorySeries& s :
             db.read(all, end - DriftAnalysis::kWindowSeconds[w], end,
                     w == CellDrift::Month ? HistoryTier::Hour : HistoryTier::Minute))
            points += s.points.size();
    const double readMs = clock.nsecsElapsed() / 1e6;
    std::printf("drift ranking of %d cells (day, week, month): %.0f ms; first: cell %d, %.0f days"
                "\n  baseline, reading the same %lld points: %.0f ms; ratio %.2fx\n",
                int(drifts.size()), rankMs, drifts.value(0).battery + 1,
                drifts.value(0).daysToThreshold, points, readMs, rankMs / readMs);
    return 0;
}

int shots(const QString& file, const QString& out)
{
    QTemporaryDir dir;
    // The window is created with the temporary directory as the current one, where history.sqlite
    // is a link to FILE.
    QFile::link(QFileInfo(file).absoluteFilePath(), dir.filePath("history.sqlite"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const qint64 end = dataEnd(file);
    {
        MainWindow w;
        // The global points at the window only while it exists and is cleared before it is
        // destroyed.
        mw = &w;
        for (const QSize size : {QSize(1166, 557), QSize(1920, 1080)}) {
            w.resize(size);
            w.show();
            // The week ending at the newest pass is set before the series are opened.
            w.trendWidget->setRange(TrendWidget::Week, QDateTime::fromSecsSinceEpoch(end));
            QSignalSpy drawn(w.trendWidget, &TrendWidget::drawn);
            w.openTrend({5, 6}, {1});
            while (drawn.isEmpty())
                QTest::qWait(5);
            // The extra wait lets the chart finish painting before the grab.
            QTest::qWait(100);
            w.grab().save(
                QString("%1/trend-%2x%3.png").arg(out).arg(size.width()).arg(size.height()));
            QSignalSpy refreshed(w.trendWidget->weakCellsWidget(), &WeakCellsWidget::refreshed);
            // The second tab is shown and refreshed up to the data's end before the weak-cells
            // shot is taken.
            w.trendWidget->tabWidget()->setCurrentIndex(1);
            w.trendWidget->weakCellsWidget()->refresh(end);
            while (refreshed.isEmpty())
                QTest::qWait(5);
            w.grab().save(
                QString("%1/weak-%2x%3.png").arg(out).arg(size.width()).arg(size.height()));
            // Returning to the first tab lets the next size start from the trend view again.
            w.trendWidget->tabWidget()->setCurrentIndex(0);
        }
        mw = nullptr;
    }
    // The previous directory is restored before the temporary directory is deleted.
    QDir::setCurrent(previous);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Registers the compiled resource file named images, which the widgets may need.
    Q_INIT_RESOURCE(images);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == "pass")
        return passCost(args.value(2, "2000").toInt());
    if (mode == "recent")
        return recent(args.value(2), args.value(3, "2").toInt());
    if (mode == "year")
        return year(args.value(2));
    if (mode == "query")
        return query(args.value(2));
    if (mode == "rank")
        return rank(args.value(2));
    if (mode == "shots")
        return shots(args.value(2), args.value(3));
    std::fprintf(stderr, "usage: historybench pass N | year FILE | query FILE | rank FILE | "
                         "shots FILE DIR\n");
    // An unknown or missing mode exits with status 2 after printing the usage.
    return 2;
}
