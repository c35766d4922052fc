/*
 * An SQLite store of battery history, accessed through Qt SQL and kept in three tiers. raw holds
 * one row per pass and group, keyed by milliseconds, with the cells as 6-byte records. m1 and h1
 * hold one compressed row of slots per series and start time. meta holds the first sample time and
 * the aggregation progress. Each object owns its own named connection, open must come before any
 * other call, and every failure is recorded in failure and errorText through fail. Writers call
 * writePasses, then aggregate and prune, while readers choose a tier with finestCovering or
 * tierForDrawing and fetch with read or forEachSample.
 */
#include "historydatabase.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

// Qt registers connections globally by name, so each instance takes a distinct number and several
// stores can be open at once.
QAtomicInteger<int> connectionCounter;

QString tableOf(HistoryTier tier)
{
    return tier == HistoryTier::Minute ? QStringLiteral("m1") : QStringLiteral("h1");
}

// SQLite's primary result codes that the store tells apart.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteNotADb = 26;

// A raw sample is a point whose minimum, maximum and value coincide, for example mv 3312 and dt
// -45 give 3.312 V and -4.5 degrees.
HistoryPoint pointOf(qint64 t, int group, int mv, int dt, int state)
{
    HistoryPoint p;
    p.t = t;
    p.v = p.vMin = p.vMax = float(mv / 1000.0);
    p.temp = p.tMin = p.tMax = float(dt / 10.0);
    p.state = qint8(state);
    p.group = qint8(group);
    return p;
}

HistoryPoint pointOf(qint64 t, const HistoryAggregate& a)
{
    HistoryPoint p;
    p.t = t;
    p.v = float(a.vMean() / 1000.0);
    p.vMin = float(a.vMin / 1000.0);
    p.vMax = float(a.vMax / 1000.0);
    p.temp = float(a.tMean() / 10.0);
    p.tMin = float(a.tMin / 10.0);
    p.tMax = float(a.tMax / 10.0);
    p.state = qint8(a.state);
    p.group = qint8(a.group);
    return p;
}

qint64 floorTo(qint64 t, qint64 step)
{
    // Rounds toward minus infinity: -1 with step 3600 gives -3600, while plain division would give
    // 0.
    return t >= 0 ? t / step * step : -((-t + step - 1) / step) * step;
}

} // namespace

HistoryDatabase::HistoryDatabase()
    : name(QStringLiteral("history-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

HistoryDatabase::~HistoryDatabase()
{
    close();
}

bool HistoryDatabase::open(const QString& path, bool forWriting)
{
    // Reopening drops the previous connection and clears the last error first.
    close();
    failure = Failure::None;
    errorText.clear();
    // A reader refuses a missing file here, so reading never creates an empty store.
    if (!forWriting && !QFileInfo::exists(path)) {
        failure = Failure::Other;
        errorText = QStringLiteral("нет файла истории %1").arg(path);
        return false;
    }
    {
        // The handle lives only in this block; later calls look the connection up by name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!forWriting)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            return fail(db.lastError());
    }
    // A file that is no database shows itself on its first read.
    if (!exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return false;
    // LIMIT 0 reads no rows but fails when there is no raw table, so a database without this
    // schema fails to open for reading.
    if (!forWriting) {
        return exec(QStringLiteral("SELECT 1 FROM raw LIMIT 0"));
    }
    // Write-ahead logging lets a reader, such as the CSV export, read while the writer writes. The
    // tables are created only when missing, so an existing store keeps its rows.
    return exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
           exec(QStringLiteral("PRAGMA synchronous=NORMAL")) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS raw(t INTEGER NOT NULL, grp INTEGER "
                               "NOT NULL, v INTEGER, tc INTEGER, cells BLOB, PRIMARY KEY(t, grp)) "
                               "WITHOUT ROWID")) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS m1(s INTEGER NOT NULL, t INTEGER NOT "
                               "NULL, d BLOB, PRIMARY KEY(s, t)) WITHOUT ROWID")) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS h1(s INTEGER NOT NULL, t INTEGER NOT "
                               "NULL, d BLOB, PRIMARY KEY(s, t)) WITHOUT ROWID")) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v INTEGER) "
                               "WITHOUT ROWID"));
}

void HistoryDatabase::close()
{
    // Does nothing when no connection of this name exists, so both open and the destructor call it
    // freely.
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool HistoryDatabase::isOpen() const
{
    return QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen();
}

bool HistoryDatabase::fail(const QSqlError& error) const
{
    // The low byte is SQLite's primary code, so an extended code such as 267 maps to 11 and counts
    // as damage.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == kSqliteFull)
        failure = Failure::Full;
    else if (code == kSqliteCorrupt || code == kSqliteNotADb)
        failure = Failure::Damaged;
    else
        failure = Failure::Other;
    // fail always returns false so that callers can return its result. It changes only mutable
    // members, so const readers can call it.
    errorText = error.text();
    return false;
}

bool HistoryDatabase::exec(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(name, false));
    if (!q.exec(sql))
        return fail(q.lastError());
    return true;
}

bool HistoryDatabase::begin()
{
    return exec(QStringLiteral("BEGIN"));
}

bool HistoryDatabase::commit()
{
    // A failed COMMIT is rolled back, and the COMMIT's error is the one kept.
    return exec(QStringLiteral("COMMIT")) || abort();
}

bool HistoryDatabase::abort()
{
    // The ROLLBACK's own outcome would overwrite the error that caused it, so the first error is
    // saved and restored.
    const Failure f = failure;
    const QString text = errorText;
    exec(QStringLiteral("ROLLBACK"));
    failure = f;
    errorText = text;
    return false;
}

bool HistoryDatabase::writePass(const HistoryPass& pass)
{
    return writePasses({pass});
}

// All passes go in one transaction. Each becomes a raw row keyed by its millisecond time and
// group, and a row with the same key is replaced.
bool HistoryDatabase::writePasses(const QVector<HistoryPass>& passes)
{
    if (!begin())
        return false;
    QSqlQuery q(QSqlDatabase::database(name, false));
    bool ok = q.prepare(QStringLiteral("INSERT OR REPLACE INTO raw(t, grp, v, tc, cells) "
                                       "VALUES(?, ?, ?, ?, ?)"));
    qint64 first = std::numeric_limits<qint64>::max();
    for (const HistoryPass& p : passes) {
        // The earliest pass, in seconds, is later recorded as meta 'first'.
        first = std::min(first, p.epochMs / 1000);
        if (!ok)
            break;
        q.addBindValue(p.epochMs);
        q.addBindValue(p.group);
        q.addBindValue(HistoryCodec::milliVolts(p.avgVoltage));
        q.addBindValue(HistoryCodec::deciDegrees(p.avgTemperature));
        q.addBindValue(HistoryCodec::encodeCells(p.cells));
        ok = q.exec();
    }
    // fail records the insert's error before abort rolls back, so the caller sees why the insert
    // failed.
    if (!ok) {
        fail(q.lastError());
        return abort();
    }
    // An empty list commits an empty transaction and leaves meta alone.
    return (passes.isEmpty() || noteFirst(first)) ? commit() : abort();
}

// Only the time of the first non-empty slot, t0 + i * slotSeconds, is noted as a candidate for
// 'first'. An all-gap row is stored without touching meta.
bool HistoryDatabase::writeSlots(HistoryTier tier, int series, qint64 t0,
                                 const QVector<HistoryAggregate>& s)
{
    for (int i = 0; i < s.size(); ++i)
        if (s[i].count > 0)
            return putSlots(tier, series, t0, s) && noteFirst(t0 + i * slotSeconds(tier));
    return putSlots(tier, series, t0, s);
}

bool HistoryDatabase::putSlots(HistoryTier tier, int series, qint64 t0,
                               const QVector<HistoryAggregate>& s)
{
    QSqlQuery q(QSqlDatabase::database(name, false));
    // The table name comes from tableOf, so only m1 or h1 is ever put into the statement.
    q.prepare(
        QStringLiteral("INSERT OR REPLACE INTO %1(s, t, d) VALUES(?, ?, ?)").arg(tableOf(tier)));
    q.addBindValue(series);
    q.addBindValue(t0);
    q.addBindValue(HistoryCodec::encodeSlots(s));
    if (!q.exec())
        return fail(q.lastError());
    return true;
}

// The upsert keeps the smaller value, so older data moves 'first' back and newer data never moves
// it forward.
bool HistoryDatabase::noteFirst(qint64 t)
{
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.prepare(QStringLiteral("INSERT INTO meta(k, v) VALUES('first', ?) "
                             "ON CONFLICT(k) DO UPDATE SET v = min(v, excluded.v)"));
    q.addBindValue(t);
    if (!q.exec())
        return fail(q.lastError());
    return true;
}

qint64 HistoryDatabase::metaValue(const QString& key, qint64 fallback) const
{
    QSqlQuery q(QSqlDatabase::database(name, false));
    // A table that is gone fails to prepare; exec() would hide why.
    if (!q.prepare(QStringLiteral("SELECT v FROM meta WHERE k = ?"))) {
        fail(q.lastError());
        return fallback;
    }
    q.addBindValue(key);
    // A missing key returns the fallback without an error; a failed query returns it with the
    // error recorded.
    if (!q.exec())
        fail(q.lastError());
    else if (q.next())
        return q.value(0).toLongLong();
    return fallback;
}

bool HistoryDatabase::setMeta(const QString& key, qint64 value)
{
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(k, v) VALUES(?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    if (!q.exec())
        return fail(q.lastError());
    return true;
}

// Minute slots of one hour for every series, from the passes of that hour.
bool HistoryDatabase::rebuildMinutes(qint64 hour)
{
    // A series gets a row only when a pass of this hour touched it. An hour without raw rows
    // writes nothing and leaves any existing minute rows.
    QMap<int, QVector<HistoryAggregate>> rows;
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT t, grp, v, tc, cells FROM raw WHERE t >= ? AND t < ?"));
    q.addBindValue(hour * 1000);
    q.addBindValue((hour + 3600) * 1000);
    if (!q.exec())
        return fail(q.lastError());
    while (q.next()) {
        // The slot is the minute within the hour: a pass at hour + 125.4 s is read back as 125 s
        // and lands in slot 2.
        const int slot = int((q.value(0).toLongLong() / 1000 - hour) / 60);
        const int group = q.value(1).toInt();
        auto& g = rows[groupSeries(group)];
        if (g.isEmpty())
            g.resize(60);
        // The group's own average goes to its group series with state 0; its cells go to the
        // series numbered by their battery.
        g[slot].add(q.value(2).toInt(), q.value(3).toInt(), 0, group);
        for (const CellSample& c : HistoryCodec::decodeCells(q.value(4).toByteArray(), group)) {
            auto& r = rows[c.battery];
            if (r.isEmpty())
                r.resize(60);
            // The decoded doubles are scaled back to the same integers, so the minute slots use
            // exactly the stored units.
            r[slot].add(HistoryCodec::milliVolts(c.voltage),
                        HistoryCodec::deciDegrees(c.temperature), c.state, group);
        }
    }
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        if (!putSlots(HistoryTier::Minute, it.key(), hour, it.value()))
            return false;
    return true;
}

// Hour slots of one day for every series, from that day's minute rows.
bool HistoryDatabase::rebuildHours(qint64 day)
{
    // Every minute slot of an hour row is merged into the hour slot of the day row, with gaps
    // adding nothing.
    QMap<int, QVector<HistoryAggregate>> rows;
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT s, t, d FROM m1 WHERE s = ? AND t >= ? AND t < ?"));
    for (int s = 0; s <= groupSeries(6); ++s) {
        if (s == kCells)
            continue;
        q.addBindValue(s);
        q.addBindValue(day);
        q.addBindValue(day + 86400);
        if (!q.exec())
            return fail(q.lastError());
        while (q.next()) {
            const int hourSlot = int((q.value(1).toLongLong() - day) / 3600);
            // A row that fails to decode gives an empty vector and so contributes nothing to its
            // hour.
            const auto minutes = HistoryCodec::decodeSlots(q.value(2).toByteArray(), 60);
            auto& r = rows[s];
            if (r.isEmpty())
                r.resize(24);
            for (const HistoryAggregate& a : minutes)
                r[hourSlot].merge(a);
        }
    }
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        if (!putSlots(HistoryTier::Hour, it.key(), day, it.value()))
            return false;
    return true;
}

bool HistoryDatabase::aggregate(qint64 now, int maxHours)
{
    // Example: from at 10:00 and now at 12:30 with no limit rebuilds 10:00, 11:00 and 12:00, and
    // nextFrom becomes 12:00. With maxHours 2 it rebuilds 10:00 and 11:00, and nextFrom becomes
    // 11:00.
    const qint64 nowHour = floorTo(now, 3600);
    qint64 from = metaValue(QStringLiteral("minute_from"), -1);
    const qint64 rawOldest = oldest(HistoryTier::Raw);
    // With no raw rows there is nothing to aggregate, and no transaction is opened.
    if (rawOldest < 0)
        return true;
    // After pruning, the hours before the oldest raw row have nothing to rebuild from, so they are
    // skipped.
    from = std::max(from, floorTo(rawOldest, 3600));
    qint64 dayFrom = metaValue(QStringLiteral("hour_from"), floorTo(from, 86400));
    if (!begin())
        return false;
    qint64 hour = from;
    for (int n = 0; hour <= nowHour && n < maxHours; hour += 3600, ++n)
        if (!rebuildMinutes(hour))
            return abort();
    // The last hour rebuilt may still be growing: it is rebuilt again next time.
    const qint64 nextFrom = std::min(hour - 3600, nowHour);
    const qint64 lastDay = floorTo(nextFrom, 86400);
    // Days run from hour_from through the day of nextFrom, and that last day is stored as the next
    // start, because its hours may still grow.
    for (qint64 day = dayFrom; day <= lastDay; day += 86400)
        if (!rebuildHours(day))
            return abort();
    // The progress marks change in the same transaction as the rows, so a failed rebuild leaves
    // them at their old values.
    if (!setMeta(QStringLiteral("minute_from"), nextFrom) ||
        !setMeta(QStringLiteral("hour_from"), lastDay))
        return abort();
    return commit();
}

bool HistoryDatabase::prune(qint64 now)
{
    if (!begin())
        return false;
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.prepare(QStringLiteral("DELETE FROM raw WHERE t < ?"));
    // raw keys are milliseconds while kRawKeep is in seconds.
    q.addBindValue((now - kRawKeep) * 1000);
    bool ok = q.exec();
    if (!ok)
        fail(q.lastError());
    // Row times are the starts of their hour or day: a row is dropped once all of it is old.
    const struct
    {
        HistoryTier tier;
        qint64 keep;
    } tiers[] = {{HistoryTier::Minute, kMinuteKeep}, {HistoryTier::Hour, kHourKeep}};
    for (const auto& t : tiers) {
        if (!ok)
            break;
        QSqlQuery d(QSqlDatabase::database(name, false));
        d.prepare(QStringLiteral("DELETE FROM %1 WHERE s = ? AND t < ?").arg(tableOf(t.tier)));
        // The keys begin with the series, so the delete runs once per series rather than as one
        // scan of the table.
        for (int s = 0; s <= groupSeries(6) && ok; ++s) {
            d.addBindValue(s);
            // Example with rows of 3600 s: the cutoff is now - keep - 3599. A row at now - keep -
            // 3600 ends one second before now - keep and is deleted, while the row one second
            // later is kept.
            d.addBindValue(now - t.keep - rowSeconds(t.tier) + 1);
            ok = d.exec();
            if (!ok)
                fail(d.lastError());
        }
    }
    return ok ? commit() : abort();
}

// Raw times are returned in seconds. The result is -1 when the tier is empty or the query fails,
// and a failure is also recorded.
qint64 HistoryDatabase::oldest(HistoryTier tier) const
{
    QSqlQuery q(QSqlDatabase::database(name, false));
    if (tier == HistoryTier::Raw) {
        if (!q.exec(QStringLiteral("SELECT min(t) / 1000 FROM raw")))
            fail(q.lastError());
        else if (q.next() && !q.value(0).isNull())
            return q.value(0).toLongLong();
        return -1;
    }
    // Keyed by series first: a lookup per series instead of a scan of the whole table.
    qint64 result = -1;
    if (!q.prepare(QStringLiteral("SELECT min(t) FROM %1 WHERE s = ?").arg(tableOf(tier)))) {
        fail(q.lastError());
        return -1;
    }
    for (int s = 0; s <= groupSeries(6); ++s) {
        q.addBindValue(s);
        if (!q.exec()) {
            fail(q.lastError());
            return -1;
        }
        if (q.next() && !q.value(0).isNull()) {
            const qint64 t = q.value(0).toLongLong();
            result = result < 0 ? t : std::min(result, t);
        }
    }
    return result;
}

HistoryTier HistoryDatabase::finestCovering(qint64 from) const
{
    // Nothing is older than the first sample ever stored: a range that starts before it is
    // covered by a tier that reaches back to that sample.
    const qint64 start = std::max(from, metaValue(QStringLiteral("first"), from));
    // Example: first is 1000 and from is 500, so start is 1000; a raw tier whose oldest row is at
    // 1000 then covers the range.
    for (HistoryTier tier : {HistoryTier::Raw, HistoryTier::Minute, HistoryTier::Hour}) {
        const qint64 o = oldest(tier);
        if (o >= 0 && o <= start)
            return tier;
    }
    // No tier reaches back far enough, so the hour tier is taken if it has data, then the minute
    // tier, and raw otherwise.
    for (HistoryTier tier : {HistoryTier::Hour, HistoryTier::Minute})
        if (oldest(tier) >= 0)
            return tier; // the coarsest holds the most
    return HistoryTier::Raw;
}

HistoryTier HistoryDatabase::tierForDrawing(qint64 from, qint64 to) const
{
    const qint64 span = to - from;
    HistoryTier tier = finestCovering(from);
    // Passes come every few seconds: a day is the most a chart draws of them; a month of minutes.
    if (tier == HistoryTier::Raw && span > 26 * 3600)
        tier = HistoryTier::Minute;
    if (tier == HistoryTier::Minute && span > 40LL * 86400)
        tier = HistoryTier::Hour;
    return tier;
}

QVector<HistorySeries> HistoryDatabase::read(const QVector<int>& series, qint64 from, qint64 to,
                                             HistoryTier tier, bool* ok) const
{
    if (ok)
        *ok = true;
    auto failed = [this, ok](const QSqlQuery& q) {
        if (ok)
            *ok = false;
        fail(q.lastError());
    };
    // One series per request, in request order, is returned even on failure; only ok tells a
    // failed read from an empty one.
    QVector<HistorySeries> out(series.size());
    for (int i = 0; i < series.size(); ++i)
        out[i].series = series[i];
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.setForwardOnly(true);
    if (tier == HistoryTier::Raw) {
        // Maps a series number to its place in the output. Numbers outside 0..groupSeries(6) are
        // dropped and return no points.
        QVector<int> index(groupSeries(6) + 1, -1);
        bool wantCells = false;
        for (int i = 0; i < series.size(); ++i)
            if (series[i] >= 0 && series[i] < index.size()) {
                index[series[i]] = i;
                wantCells = wantCells || series[i] < kCells;
            }
        // The cells blob is fetched only when some battery series was asked for.
        const bool prepared =
            q.prepare(wantCells ? QStringLiteral("SELECT t, grp, v, tc, cells FROM raw "
                                                 "WHERE t >= ? AND t <= ?")
                                : QStringLiteral("SELECT t, grp, v, tc FROM raw "
                                                 "WHERE t >= ? AND t <= ?"));
        q.addBindValue(from * 1000);
        // The +999 includes every pass within the last second of the range.
        q.addBindValue(to * 1000 + 999);
        if (!prepared || !q.exec()) {
            failed(q);
            return out;
        }
        while (q.next()) {
            const qint64 t = q.value(0).toLongLong() / 1000;
            const int group = q.value(1).toInt();
            if (group >= 1 && group <= 6 && index[groupSeries(group)] >= 0)
                out[index[groupSeries(group)]].points.append(
                    pointOf(t, group, q.value(2).toInt(), q.value(3).toInt(), 0));
            if (!wantCells)
                continue;
            const QByteArray cells = q.value(4).toByteArray();
            const uchar* p = reinterpret_cast<const uchar*>(cells.constData());
            // The 6-byte records are read in place rather than through decodeCells, and a trailing
            // partial record is skipped.
            for (int k = 0; k + 6 <= cells.size(); k += 6) {
                const int i = p[k] < kCells ? index[p[k]] : -1;
                if (i >= 0)
                    out[i].points.append(pointOf(t, group, qFromLittleEndian<quint16>(p + k + 1),
                                                 qFromLittleEndian<qint16>(p + k + 3), p[k + 5]));
            }
        }
        return out;
    }
    if (!q.prepare(QStringLiteral("SELECT t, d FROM %1 WHERE s = ? AND t > ? AND t <= ?")
                       .arg(tableOf(tier)))) {
        failed(q);
        return out;
    }
    const int slotCount = slotsOf(tier);
    const qint64 step = slotSeconds(tier);
    for (HistorySeries& s : out) {
        q.addBindValue(s.series);
        // A row starting at or before from - rowSeconds cannot hold a slot in range; rows that
        // straddle from are fetched and their slots filtered below.
        q.addBindValue(from - rowSeconds(tier));
        q.addBindValue(to);
        if (!q.exec()) {
            failed(q);
            return out;
        }
        while (q.next()) {
            const qint64 t0 = q.value(0).toLongLong();
            const auto decoded = HistoryCodec::decodeSlots(q.value(1).toByteArray(), slotCount);
            for (int i = 0; i < decoded.size(); ++i) {
                const qint64 t = t0 + i * step;
                // Gap slots are skipped, as are slots outside [from, to] in straddling rows.
                if (decoded[i].count > 0 && t >= from && t <= to)
                    s.points.append(pointOf(t, decoded[i]));
            }
        }
    }
    return out;
}

bool HistoryDatabase::forEachSample(
    const QVector<int>& cells, qint64 from, qint64 to, HistoryTier tier,
    const std::function<void(const HistoryPoint&, int battery)>& sink) const
{
    QVector<int> wanted = cells;
    if (wanted.isEmpty())
        for (int b = 0; b < kCells; ++b)
            wanted.append(b);
    // Numbers outside 0..kCells-1 in the request are ignored.
    QVector<bool> isWanted(kCells, false);
    for (int b : wanted)
        if (b >= 0 && b < kCells)
            isWanted[b] = true;
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.setForwardOnly(true);
    if (tier == HistoryTier::Raw) {
        const bool prepared =
            q.prepare(QStringLiteral("SELECT t, grp, cells FROM raw WHERE t >= ? AND t <= ?"));
        q.addBindValue(from * 1000);
        q.addBindValue(to * 1000 + 999);
        if (!prepared || !q.exec())
            return fail(q.lastError());
        while (q.next()) {
            const qint64 t = q.value(0).toLongLong() / 1000;
            const int group = q.value(1).toInt();
            auto samples = HistoryCodec::decodeCells(q.value(2).toByteArray(), group);
            // Within one pass row the batteries come out in ascending order.
            std::sort(samples.begin(), samples.end(), [](const CellSample& a, const CellSample& b) {
                return a.battery < b.battery;
            });
            for (const CellSample& c : samples)
                if (c.battery < kCells && isWanted[c.battery])
                    sink(pointOf(t, group, HistoryCodec::milliVolts(c.voltage),
                                 HistoryCodec::deciDegrees(c.temperature), c.state),
                         c.battery);
        }
        return true;
    }
    // A day at a time, all wanted batteries, merged into time order.
    std::sort(wanted.begin(), wanted.end());
    // Duplicates are removed so that read returns each battery once and no sample is handed to the
    // sink twice.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    for (qint64 day = floorTo(from, 86400); day <= to; day += 86400) {
        // Days are aligned to epoch seconds, not to local midnight. The first and last windows are
        // clamped to the range: from 10:30 on one day to 02:00 two days later gives three windows.
        const qint64 a = std::max(from, day), b = std::min(to, day + 86399);
        QVector<std::pair<HistoryPoint, int>> rows;
        bool ok = false;
        const auto series = read(wanted, a, b, tier, &ok);
        // A failed day stops the walk and returns false; samples already handed to the sink stay
        // delivered.
        if (!ok)
            return false;
        for (const HistorySeries& s : series)
            for (const HistoryPoint& p : s.points)
                rows.append({p, s.series});
        // Time first, then battery; stable_sort keeps the read order for equal keys.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) {
            return x.first.t != y.first.t ? x.first.t < y.first.t : x.second < y.second;
        });
        for (const auto& r : rows)
            sink(r.first, r.second);
    }
    return true;
}
