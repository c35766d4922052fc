// The history store: tiers at their boundaries, retention, a damaged file moved aside, a full
// disk reported once and written again once space returns, and the CSV export's command line.
#include "history/csvexport.h"
#include "history/historydatabase.h"
#include "history/historystore.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTextStream>
#include <QtTest>

#include <unistd.h>

namespace {

// 2026-01-05 00:00:00 UTC: the start of a day, of an hour and of a minute.
constexpr qint64 T0 = 1767571200;

// The single cell carries the same voltage and temperature as the pass averages, so a one-cell
// pass feeds its battery series and its group series with equal values. Seconds are turned into
// epochMs.
HistoryPass pass(qint64 t, int battery, double volts, double celsius, int state = 1, int group = 1)
{
    HistoryPass p;
    p.epochMs = t * 1000;
    p.group = group;
    p.avgVoltage = volts;
    p.avgTemperature = celsius;
    p.cells.append({battery, group, volts, celsius, state});
    return p;
}

// A pass of n batteries of group 1 at 2.2 V and 25 degC.
HistoryPass fullPass(qint64 t, int n = 128)
{
    // Battery b reads 2.2 + b * 0.001 V. In a pass of 128, battery 127 reads 2.327 V, the vMin
    // checked for series 127 in storeAggregatesAndPrunesOnItsThread.
    HistoryPass p = pass(t, 0, 2.2, 25.0);
    for (int b = 1; b < n; ++b)
        p.cells.append({b, 1, 2.2 + b * 0.001, 25.0, 1});
    return p;
}

QVector<HistoryPoint> points(HistoryDatabase& db, int series, qint64 from, qint64 to,
                             HistoryTier tier)
{
    // value(0) gives an empty vector when read returns no series, so callers can test size or
    // isEmpty directly.
    return db.read({series}, from, to, tier).value(0).points;
}

struct Range
{
    qint64 from, to;
};

} // namespace

// Needed so that HistoryTier can serve as a QTest data column in retention_data.
Q_DECLARE_METATYPE(HistoryTier)

class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    // Registers HistoryPass by name with the meta-type system, which queued calls and signals
    // carrying the type rely on.
    void initTestCase() { qRegisterMetaType<HistoryPass>("HistoryPass"); }

    // Samples at the edges of minutes and hours land in the slot their time starts.
    void minuteAndHourSlotsAtBoundaries()
    {
        testsupport::WorkDir dir(false);
        HistoryDatabase db;
        // In these tests, true is passed when a fresh file is made and false when a file already
        // written is reopened.
        QVERIFY2(db.open(QStringLiteral("h.sqlite"), true), qPrintable(db.lastError()));
        const struct
        {
            qint64 t;
            double v;
            double c;
            int state;
        } samples[] = {{0, 2.100, 20.0, 1},   {30, 2.200, 21.0, 3},   {59, 2.300, 22.0, 1},
                       {60, 2.400, 23.0, 2},  {3599, 2.500, 24.0, 1}, {3600, 2.600, 25.0, 1},
                       {86399, 2.7, 26.0, 1}, {86400, 2.8, 27.0, 1}};
        // Minute slots start at t - t % 60. Samples 0, 30 and 59 share slot T0, 60 opens T0+60,
        // 3599 falls in T0+3540, and 86399 falls in T0+86340: six minutes in all.
        for (const auto& s : samples)
            QVERIFY(db.writePass(pass(T0 + s.t, 7, s.v, s.c, s.state)));
        // The time given lies two minutes past the last sample, so even the slot that starts at
        // T0+86400 has ended and is aggregated.
        QVERIFY2(db.aggregate(T0 + 86400 + 120, 100), qPrintable(db.lastError()));

        const auto minutes = points(db, 7, T0, T0 + 2 * 86400, HistoryTier::Minute);
        QCOMPARE(minutes.size(), 6);
        QCOMPARE(minutes[0].t, T0);
        QCOMPARE(minutes[0].vMin, 2.1f);
        QCOMPARE(minutes[0].v, 2.2f);
        QCOMPARE(minutes[0].vMax, 2.3f);
        QCOMPARE(minutes[0].tMin, 20.0f);
        QCOMPARE(minutes[0].temp, 21.0f);
        QCOMPARE(minutes[0].tMax, 22.0f);
        QCOMPARE(int(minutes[0].state), 3); // the most severe of the minute
        QCOMPARE(minutes[1].t, T0 + 60);
        QCOMPARE(minutes[1].v, 2.4f);
        QCOMPARE(minutes[2].t, T0 + 3540);
        QCOMPARE(minutes[2].v, 2.5f);
        QCOMPARE(minutes[3].t, T0 + 3600);
        QCOMPARE(minutes[4].t, T0 + 86340);
        QCOMPARE(minutes[5].t, T0 + 86400);

        const auto hours = points(db, 7, T0, T0 + 2 * 86400, HistoryTier::Hour);
        // Hour slots hold 0..3599, 3600, 86399 (the hour starting at 23 * 3600) and 86400, which
        // makes four rows.
        QCOMPARE(hours.size(), 4);
        QCOMPARE(hours[0].t, T0);
        QCOMPARE(hours[0].vMin, 2.1f);
        QCOMPARE(hours[0].vMax, 2.5f);
        // (2.1 + 2.2 + 2.3 + 2.4 + 2.5) / 5 = 2.3.
        QCOMPARE(hours[0].v, 2.3f); // mean of the five samples of the first hour
        QCOMPARE(hours[1].t, T0 + 3600);
        QCOMPARE(hours[2].t, T0 + 23 * 3600);
        QCOMPARE(hours[3].t, T0 + 86400);

        // The group's averages form their own series.
        const auto group =
            points(db, HistoryDatabase::groupSeries(1), T0, T0 + 59, HistoryTier::Raw);
        // Only the samples at 0, 30 and 59 lie in T0..T0+59, and the one at 30 reads 2.2 V.
        QCOMPARE(group.size(), 3);
        QCOMPARE(group[1].v, 2.2f);
    }

    void retention_data()
    {
        QTest::addColumn<HistoryTier>("tier");
        QTest::addColumn<qint64>("age"); // of the row's start when pruned
        QTest::addColumn<bool>("kept");
        const qint64 hour = 3600, day = 86400;
        // A pass exactly kRawKeep old is kept, and one second more drops it, so the cut-off is
        // inclusive.
        QTest::newRow("pass 7 days old") << HistoryTier::Raw << HistoryDatabase::kRawKeep << true;
        QTest::newRow("pass a second older")
            << HistoryTier::Raw << HistoryDatabase::kRawKeep + 1 << false;
        // A minute row starts at T0, and its last slot starts at T0 + 3600 - 60. It survives until
        // that last slot is older than kMinuteKeep, so a row is pruned only when all its slots
        // have aged out. Hour rows follow the same rule with their last hour at T0 + day - hour.
        QTest::newRow("minute row whose last minute is a year old")
            << HistoryTier::Minute << HistoryDatabase::kMinuteKeep + hour - 60 << true;
        QTest::newRow("minute row an hour older than a year")
            << HistoryTier::Minute << HistoryDatabase::kMinuteKeep + hour << false;
        QTest::newRow("hour row whose last hour is 10 years old")
            << HistoryTier::Hour << HistoryDatabase::kHourKeep + day - hour << true;
        QTest::newRow("hour row a day older than 10 years")
            << HistoryTier::Hour << HistoryDatabase::kHourKeep + day << false;
    }
    void retention()
    {
        QFETCH(HistoryTier, tier);
        QFETCH(qint64, age);
        QFETCH(bool, kept);
        testsupport::WorkDir dir(false);
        HistoryDatabase db;
        QVERIFY(db.open(QStringLiteral("h.sqlite"), true));
        if (tier == HistoryTier::Raw) {
            QVERIFY(db.writePass(pass(T0, 3, 2.2, 25.0)));
        } else {
            // Every slot of one row of the tier is filled with a single sample, so the row reaches
            // from T0 to its last slot.
            QVector<HistoryAggregate> slotList(HistoryDatabase::slotsOf(tier));
            for (HistoryAggregate& a : slotList)
                a.add(2200, 250, 1, 1);
            QVERIFY(db.writeSlots(tier, 3, T0, slotList));
        }
        QVERIFY(db.prune(T0 + age));
        // The range T0-1..T0+86400 covers a whole row of either tier, so any slot left after
        // pruning is found.
        QCOMPARE(points(db, 3, T0 - 1, T0 + 86400, tier).isEmpty(), !kept);
    }

    // A store that keeps being written ages out its passes and keeps the aggregates.
    void storeAggregatesAndPrunesOnItsThread()
    {
        testsupport::WorkDir dir(false);
        {
            HistoryStore store(QStringLiteral("h.sqlite"));
            QSignalSpy written(&store, &HistoryStore::passWritten);
            // The 20 passes are 3 s apart, at T0..T0+57, so they all fall in the minute slot T0.
            for (int i = 0; i < 20; ++i)
                store.record(fullPass(T0 + i * 3));
            store.maintainNow(T0 + 3600);
            QTRY_COMPARE(written.count(), 20);
            // This pass is newer than kRawKeep past T0, so the following maintenance prunes the 20
            // earlier passes but leaves their minute row.
            store.record(fullPass(T0 + HistoryDatabase::kRawKeep + 100));
            store.maintainNow(T0 + HistoryDatabase::kRawKeep + 100);
            QTRY_COMPARE(written.count(), 21);
        }
        HistoryDatabase db;
        QVERIFY(db.open(QStringLiteral("h.sqlite"), false));
        QCOMPARE(points(db, 127, T0, T0 + 100, HistoryTier::Raw).size(), 0);
        const auto minute = points(db, 127, T0, T0 + 100, HistoryTier::Minute);
        QCOMPARE(minute.size(), 1);
        QCOMPARE(minute[0].vMin, 2.327f);
        QCOMPARE(db.oldest(HistoryTier::Raw), T0 + HistoryDatabase::kRawKeep + 100);
        // Once the raw passes are gone, the minute tier is the finest one that still reaches T0.
        QCOMPARE(db.finestCovering(T0), HistoryTier::Minute);
    }

    void damagedFileIsMovedAside_data()
    {
        QTest::addColumn<bool>("validHeader");
        QTest::newRow("not a database") << false;
        QTest::newRow("database with ruined pages") << true;
    }
    void damagedFileIsMovedAside()
    {
        QFETCH(bool, validHeader);
        testsupport::WorkDir dir(false);
        // Without a valid header the file is 64 KiB that is not a database at all.
        QByteArray damaged(64 * 1024, 'x');
        if (validHeader) {
            {
                HistoryDatabase db;
                QVERIFY(db.open(QStringLiteral("history.sqlite"), true));
                for (int i = 0; i < 50; ++i)
                    QVERIFY(db.writePass(fullPass(T0 + i)));
            }
            damaged = testsupport::readFile(QStringLiteral("history.sqlite"));
            // More than two pages are needed so that the overwrite below really reaches database
            // pages and not just a short tail.
            QVERIFY(damaged.size() > 8192);
            for (int i = 4096; i < damaged.size(); ++i) // everything after the first page
                damaged[i] = char(0xA5 ^ (i * 7));
        }
        QVERIFY(testsupport::writeFile(QStringLiteral("history.sqlite"), damaged));

        // The default store opens history.sqlite in the work directory, the file damaged above.
        HistoryStore store;
        QSignalSpy failed(&store, &HistoryStore::storeFailed);
        QSignalSpy written(&store, &HistoryStore::passWritten);
        for (int i = 0; i < 3; ++i)
            store.record(fullPass(T0 + 1000 + i));
        QTRY_COMPARE(written.count(), 3);
        // Three passes are written, yet the damage is reported once only.
        QCOMPARE(failed.count(), 1);
        QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("повреждён")),
                 qPrintable(failed.at(0).at(0).toString()));
        const QStringList aside = QDir().entryList({QStringLiteral("history.sqlite.damaged-*")});
        QVERIFY2(!aside.isEmpty(), "no file moved aside");
        // Of the names that match, the one ending in a digit must hold exactly the damaged bytes.
        QCOMPARE(testsupport::readFile(aside.filter(QRegularExpression("\\d$")).value(0)), damaged);

        HistoryDatabase db;
        QVERIFY(db.open(QStringLiteral("history.sqlite"), false));
        // The 50 passes written before the damage also lie in T0..T0+2000. A count of 3 shows that
        // none of them reached the new file.
        QCOMPARE(points(db, 5, T0, T0 + 2000, HistoryTier::Raw).size(), 3);
    }

    // A full file system: reported once, polling goes on, written again once there is room.
    void fullDiskReportedOnceAndWrittenAgain()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        QTemporaryDir mountPoint;
        const QString dirPath = mountPoint.path();
        // A 1 MiB tmpfs fills up quickly, so a full file system is reached without touching the
        // real disk.
        if (QProcess::execute(QStringLiteral("mount"),
                              {"-t", "tmpfs", "-o", "size=1m", "tmpfs", dirPath}) != 0)
            QSKIP("tmpfs cannot be mounted here");
        // The destructor unmounts even when a QVERIFY or QTRY macro returns from the test early.
        struct Unmount
        {
            QString path;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
        } unmount{dirPath};

        const QString filler = dirPath + QStringLiteral("/filler");
        {
            HistoryStore store(dirPath + QStringLiteral("/history.sqlite"));
            QSignalSpy failed(&store, &HistoryStore::storeFailed);
            QSignalSpy resumed(&store, &HistoryStore::storeResumed);
            QSignalSpy written(&store, &HistoryStore::passWritten);
            store.record(fullPass(T0));
            QTRY_COMPARE(written.count(), 1);
            // Take all the room there is.
            QFile f(filler);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // Blocks are written until a write or a flush fails, which leaves the file system
            // without room.
            while (f.write(block) == block.size() && f.flush()) {
            }
            f.close();
            int t = 1;
            // A pass is recorded at a time until one fails. Each pass is awaited, written or
            // failed, before the next one, and the loop is capped at 999 passes.
            for (; t < 1000 && failed.isEmpty(); ++t) {
                const int before = written.count();
                store.record(fullPass(T0 + t * 3));
                QTRY_VERIFY(written.count() > before || !failed.isEmpty());
            }
            QCOMPARE(failed.count(), 1);
            QCOMPARE(failed.at(0).at(0).toString(),
                     QStringLiteral("История не записывается: нет места на диске"));
            // Count of passes written before the failure, used below to see that writing has
            // resumed.
            const int stored = written.count();
            // These passes are queued while the disk is still full. The test asserts nothing about
            // their outcome except that no second failure is reported.
            for (int i = 0; i < 20; ++i)
                store.record(fullPass(T0 + (t + i) * 3));
            QVERIFY(QFile::remove(filler));
            // T0+5000 lies beyond every earlier pass time (at most about 3060 s past T0), so
            // finding it below proves writing resumed.
            store.record(fullPass(T0 + 5000));
            // Passes are written in order: when writing resumes the 20 before have been tried.
            QTRY_COMPARE(resumed.count(), 1);
            QCOMPARE(failed.count(), 1);
            QTRY_VERIFY(written.count() > stored);
        }
        HistoryDatabase db;
        QVERIFY(db.open(dirPath + QStringLiteral("/history.sqlite"), false));
        // A range of a single second holds exactly the pass recorded after the room came back.
        QCOMPARE(points(db, 0, T0 + 5000, T0 + 5000, HistoryTier::Raw).size(), 1);
    }

    void csvArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString f = QStringLiteral("out.csv");
        const QString from = QStringLiteral("2026-01-05 03:00"),
                      to = QStringLiteral("2026-01-05 04:00");
        // Status 2 marks a bad command line. Status 1 marks a valid command line that exports
        // nothing or cannot read the store.
        QTest::newRow("no range") << QStringList{"--export-csv", f} << 2 << "are all required";
        QTest::newRow("value missing")
            << QStringList{"--export-csv", f, "--from", from, "--to"} << 2 << "--to needs a value";
        QTest::newRow("unknown option")
            << QStringList{"--export-csv", f, "--from", from, "--to", to, "--all"} << 2
            << "unknown argument \"--all\"";
        QTest::newRow("date without time")
            << QStringList{"--export-csv", f, "--from", "2026-01-05", "--to", to} << 2
            << "--from expects";
        QTest::newRow("impossible date")
            << QStringList{"--export-csv", f, "--from", from, "--to", "2026-02-30 10:00"} << 2
            << "--to expects";
        // Cells 0 and 129 are both rejected, so valid cells run from 1 to 128.
        QTest::newRow("cell 0") << QStringList{"--export-csv", f,  "--from",  from,
                                               "--to",         to, "--cells", "0,1"}
                                << 2 << "--cells expects";
        QTest::newRow("cell 129") << QStringList{"--export-csv", f,  "--from",  from,
                                                 "--to",         to, "--cells", "120-129"}
                                  << 2 << "--cells expects";
        QTest::newRow("backward cell range")
            << QStringList{"--export-csv", f, "--from", from, "--to", to, "--cells", "8-5"} << 2
            << "--cells expects";
        QTest::newRow("range backwards")
            << QStringList{"--export-csv", f, "--from", to, "--to", from} << 1 << "range is empty";
        // The one stored pass lies in 2026, so a range in 2025 finds nothing.
        QTest::newRow("nothing stored in range")
            << QStringList{"--export-csv",     f,      "--from",
                           "2025-01-05 03:00", "--to", "2025-01-05 04:00"}
            << 1 << "no stored samples";
        QTest::newRow("no store") << QStringList{"--export-csv", f, "--from", from, "--to", to} << 1
                                  << "cannot read the history store";
    }
    void csvArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        testsupport::WorkDir dir(false);
        // Every case except "no store" gets a store holding one full pass at 03:30 local time,
        // inside the 03:00..04:00 range.
        if (!QByteArray(QTest::currentDataTag()).startsWith("no store")) {
            HistoryDatabase db;
            QVERIFY(db.open(HistoryStore::defaultPath(), true));
            QVERIFY(db.writePass(
                fullPass(QDateTime(QDate(2026, 1, 5), QTime(3, 30)).toSecsSinceEpoch())));
        }
        // An out.csv is written beforehand so the checks below can show that a failed export
        // leaves it untouched.
        QVERIFY(testsupport::writeFile(QStringLiteral("out.csv"), "old export\n"));
        QString text;
        QTextStream err(&text);
        QCOMPARE(runCsvExport(args, HistoryStore::defaultPath(), err), status);
        err.flush();
        QVERIFY2(text.contains(message), qPrintable(text));
        // An older file of that name is left as it was, and no temporary file stays behind.
        QCOMPARE(testsupport::readFile(QStringLiteral("out.csv")), QByteArray("old export\n"));
        // Only out.csv may match, so no temporary file of the export is left behind.
        QCOMPARE(QDir().entryList({QStringLiteral("out.csv*")}), QStringList{"out.csv"});
    }

    // The store lies in the program's working directory, the file where the command is given.
    void csvRowsOfTheFinestTier()
    {
        testsupport::WorkDir dir(false);
        QTemporaryDir work;
        const QString store = QDir(work.path()).filePath(HistoryStore::defaultPath());
        const qint64 t = QDateTime(QDate(2026, 1, 5), QTime(3, 30, 7)).toSecsSinceEpoch();
        {
            HistoryDatabase db;
            QVERIFY(db.open(store, true));
            // Battery 4 in group 3 at state 2, plus battery 12. In the export they become cells 5
            // and 13.
            HistoryPass p = pass(t, 4, 2.215, -3.5, 2, 3);
            p.cells.append({12, 3, 12.6, 24.0, 1});
            QVERIFY(db.writePass(p));
            // This pass, at 03:31:07, lies after --to 03:31 and so stays out of the export.
            QVERIFY(db.writePass(pass(t + 60, 4, 2.2, 25.0, 1, 3)));
        }
        QString text;
        QTextStream err(&text);
        // The cells 5,13-14 select batteries 4 and 12. Cell 14 has no stored data and produces no
        // row.
        QCOMPARE(runCsvExport({"--export-csv", "sub.csv", "--from", "2026-01-05 03:30", "--to",
                               "2026-01-05 03:31", "--cells", "5,13-14"},
                              store, err),
                 0);
        // The rows come from raw passes: exact seconds, voltage with three decimals ("12.600") and
        // temperature with one decimal ("-3.5").
        QCOMPARE(testsupport::readFile(QStringLiteral("sub.csv")),
                 QByteArray("time,cell,group,voltage,temperature,state\n"
                            "2026-01-05T03:30:07,5,3,2.215,-3.5,2\n"
                            "2026-01-05T03:30:07,13,3,12.600,24.0,1\n"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
