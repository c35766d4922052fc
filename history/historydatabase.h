#pragma once

#include "history/historycodec.h"
#include "history/historypass.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <functional>

// Resolution of stored history: every pass, minutes, hours. Each tier keeps its own span.
enum class HistoryTier
{
    Raw = 0,
    Minute = 1,
    Hour = 2
};

// One drawn or exported point: a raw sample (min = mean = max) or a slot of a tier.
struct HistoryPoint
{
    qint64 t = 0; // epoch seconds, start of the slot
    float v = 0, vMin = 0, vMax = 0;
    float temp = 0, tMin = 0, tMax = 0;
    qint8 state = 0;
    qint8 group = 0;
};

// Series ids: 0..127 the batteries, groupSeries(g) the averages of group g.
struct HistorySeries
{
    int series = 0;
    QVector<HistoryPoint> points;
};

// One SQLite connection to history.sqlite. The writing thread and every reader own one each;
// a connection is used only on the thread that opened it.
//
// Tables (all WITHOUT ROWID, integers only where possible):
//   raw(t, grp, v, tc, cells)  one row per pass: time in epoch milliseconds, group, averages
//                              (mV, 0.1 degC), and the group's cells as fixed 6-byte records;
//   m1(s, t, d), h1(s, t, d)   per series s one row per hour (60 minute slots) or per day
//                              (24 hour slots), the slots delta-coded and compressed.
class HistoryDatabase
{
public:
    enum class Failure
    {
        None,
        Full,    // disk or quota full: try again later
        Damaged, // not a database, or corrupt: move it aside
        Other
    };

    static constexpr int kCells = 128;
    static constexpr qint64 kRawKeep = 7 * 86400;
    static constexpr qint64 kMinuteKeep = 366 * 86400;
    static constexpr qint64 kHourKeep = 3653LL * 86400;
    static int groupSeries(int group) { return kCells + group; }
    static bool isGroupSeries(int series) { return series > kCells && series <= kCells + 6; }

    HistoryDatabase();
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Opens (and for writing creates) the file. A reader fails on a missing file.
    bool open(const QString& path, bool forWriting);
    void close();
    bool isOpen() const;
    // The last query that failed since open(), reads included: a reader that checks it after
    // its reads tells a damaged store from an empty one.
    Failure lastFailure() const { return failure; }
    QString lastError() const { return errorText; }

    // One transaction each.
    bool writePass(const HistoryPass& pass);
    bool writePasses(const QVector<HistoryPass>& passes);
    bool writeSlots(HistoryTier tier, int series, qint64 t0, const QVector<HistoryAggregate>& s);
    bool begin();
    bool commit();

    // Brings the minute and hour tiers up to `now` (epoch seconds), rebuilding at most
    // maxHours hours of minutes; false on a write failure. Idempotent: the current hour and day
    // are rebuilt on every call.
    bool aggregate(qint64 now, int maxHours = 48);
    // The hour slots of one day (epoch seconds of its start, UTC) from its minute rows.
    bool rebuildHours(qint64 day);
    // Drops what each tier keeps no longer.
    bool prune(qint64 now);

    // Oldest time held by a tier, or -1 when it is empty.
    qint64 oldest(HistoryTier tier) const;
    // The finest tier whose data still reach back to `from` (coarsest when none does).
    HistoryTier finestCovering(qint64 from) const;
    // What a chart of [from, to] draws from: the finest covering tier with at most a few
    // thousand points per series.
    HistoryTier tierForDrawing(qint64 from, qint64 to) const;

    // *ok (when given) turns false when a query failed; what was read up to then is returned.
    QVector<HistorySeries> read(const QVector<int>& series, qint64 from, qint64 to,
                                HistoryTier tier, bool* ok = nullptr) const;
    // Every stored sample of the batteries in [from, to] (all when `cells` is empty), in time
    // order, handed to `sink` as (series point, battery). False when reading failed.
    bool forEachSample(const QVector<int>& cells, qint64 from, qint64 to, HistoryTier tier,
                       const std::function<void(const HistoryPoint&, int battery)>& sink) const;

    static int slotsOf(HistoryTier tier) { return tier == HistoryTier::Minute ? 60 : 24; }
    static qint64 slotSeconds(HistoryTier tier) { return tier == HistoryTier::Minute ? 60 : 3600; }
    static qint64 rowSeconds(HistoryTier tier)
    {
        return tier == HistoryTier::Minute ? 3600 : 86400;
    }

private:
    bool exec(const QString& sql);
    bool fail(const class QSqlError& error) const; // records it, returns false
    bool abort();                                  // rolls back, keeping the failure that caused it
    qint64 metaValue(const QString& key, qint64 fallback) const;
    bool setMeta(const QString& key, qint64 value);
    bool noteFirst(qint64 t); // the time of the oldest sample ever stored
    bool putSlots(HistoryTier tier, int series, qint64 t0, const QVector<HistoryAggregate>& s);
    bool rebuildMinutes(qint64 hour);

    QString name;
    // Reads are const, yet their failures are recorded too.
    mutable Failure failure = Failure::None;
    mutable QString errorText;
};
