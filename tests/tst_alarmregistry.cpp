/*
 * Drives AlarmRegistry through scripted step sequences and direct calls, checking which entries
 * stay listed and with what status, which sound is required, which transition each update reports,
 * staleness, counts, group marks and the sound switches. lifecycle reads one data row's script
 * line by line. The leading time of each line becomes the clock, and the step is dispatched to
 * update, confirm, confirmAll, silence, shelve, shelveCell, unshelve or expireShelving. It then
 * renders every entry as key and status words at the last step's time and compares the result with
 * the row's list and sound. The remaining cases call the registry directly and check each result.
 */
#include "alarm/alarmregistry.h"

#include <QtTest>

// Each case is a script of operator and evaluation steps on cells 0 and 1, one step per line:
//   <t> V|T|C <cell> W|E|N     evaluation of a quantity at time t ms (N: normal)
//   <t> confirm V|T|C <cell>   one alarm confirmed
//   <t> confirmall             "Подтвердить аварии"
//   <t> silence
//   <t> shelve V|T|C <cell> <ms>   /   <t> shelvecell <cell> <ms>   /   <t> unshelve V|T|C <cell>
//   <t> expire
// and then the expected list (key and status, oldest first) and sound at the last step's time.
class TestAlarmRegistry : public QObject
{
    Q_OBJECT

private:
    static AlarmQuantity quantity(const QString& q)
    {
        // Any letter other than T or C, including a mistyped one, maps to Voltage, so a script
        // typo still runs as a voltage step.
        return q == QLatin1String("T")   ? AlarmQuantity::Temperature
               : q == QLatin1String("C") ? AlarmQuantity::Communication
                                         : AlarmQuantity::Voltage;
    }
    static MKPState severity(const QString& s)
    {
        // Anything other than E or W, such as the scripts' N, falls through to Normal.
        return s == QLatin1String("E") ? Emergency : s == QLatin1String("W") ? Warning : Normal;
    }
    static QString statusWord(AlarmStatus s)
    {
        switch (s) {
        case AlarmStatus::UnconfirmedActive:
            return QStringLiteral("active");
        case AlarmStatus::ConfirmedActive:
            return QStringLiteral("confirmed");
        case AlarmStatus::ReturnedUnconfirmed:
            return QStringLiteral("returned");
        case AlarmStatus::Shelved:
            return QStringLiteral("shelved");
        }
        // An enumerator not handled above renders as an empty word, which can never match an
        // expected list.
        return QString();
    }
    static QString keyWord(const AlarmKey& k)
    {
        const char* q[] = {"V", "T", "C"};
        // Indexes the array by the quantity's integer value, so V, T and C come out right only
        // while the enumerators are 0, 1 and 2 in that order; battery 1 with Temperature gives
        // "T1".
        return QString::fromLatin1(q[int(k.quantity)]) + QString::number(k.battery);
    }

private slots:
    void lifecycle_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("list");
        // Expected sound is stored as int(MKPState) and compared with int(soundRequired), so
        // Normal means silent.
        QTest::addColumn<int>("sound");

        QTest::newRow("raise") << "0 V 0 W"
                               << "V0 active" << int(Warning);
        QTest::newRow("escalate replaces the chime by the siren") << "0 V 0 W\n10 V 0 E"
                                                                  << "V0 active" << int(Emergency);
        // The confirmed Emergency on V0 no longer calls, so the still unconfirmed Warning on T1
        // sets the sound.
        QTest::newRow("confirm one keeps the other sounding")
            << "0 V 0 E\n0 T 1 W\n2000 confirm V 0"
            << "V0 confirmed, T1 active" << int(Warning);
        QTest::newRow("returned unconfirmed stays listed, silent") << "0 V 0 W\n500 V 0 N"
                                                                   << "V0 returned" << int(Normal);
        QTest::newRow("returned then confirmed leaves the list")
            << "0 V 0 W\n500 V 0 N\n900 confirm V 0"
            << "" << int(Normal);
        QTest::newRow("confirmed then returned leaves the list")
            << "0 V 0 W\n1500 confirmall\n2000 V 0 N"
            << "" << int(Normal);
        QTest::newRow("change of severity asks again") << "0 V 0 E\n1500 confirmall\n2000 V 0 W"
                                                       << "V0 active" << int(Warning);
        // At 1400 V0 is 1400 ms old and gets confirmed, while T1 is only 400 ms old and stays
        // active, keeping the Emergency sound.
        QTest::newRow("confirm all skips an alarm younger than a second")
            << "0 V 0 W\n1000 T 1 E\n1400 confirmall"
            << "V0 confirmed, T1 active" << int(Emergency);
        QTest::newRow("silence then a new alarm sounds again")
            << "0 V 0 E\n100 silence\n200 T 1 W"
            << "V0 active, T1 active" << int(Warning);
        QTest::newRow("silenced alarm that escalates sounds again")
            << "0 V 0 W\n100 silence\n200 V 0 E"
            << "V0 active" << int(Emergency);
        QTest::newRow("silence alone is quiet but unconfirmed") << "0 V 0 E\n100 silence"
                                                                << "V0 active" << int(Normal);
        QTest::newRow("shelved neither sounds nor counts as unconfirmed")
            << "0 V 0 E\n100 shelve V 0 60000"
            << "V0 shelved" << int(Normal);
        QTest::newRow("shelving expires and the alarm returns")
            << "0 V 0 E\n100 shelve V 0 60000\n60100 expire"
            << "V0 active" << int(Emergency);
        QTest::newRow("shelving lifted") << "0 V 0 E\n100 shelve V 0 60000\n200 unshelve V 0"
                                         << "V0 active" << int(Emergency);
        // 36000000 ms (ten hours) is asked for, but the alarm is back at 28800000 ms, the
        // eight-hour limit counted from time 0.
        QTest::newRow("shelving is capped at eight hours")
            << "0 V 0 E\n0 shelve V 0 36000000\n28800000 expire"
            << "V0 active" << int(Emergency);
        QTest::newRow("a shelved cell takes in its new alarms")
            << "0 shelvecell 1 60000\n100 T 1 E\n100 C 1 W"
            << "T1 shelved, C1 shelved" << int(Normal);
        QTest::newRow("communication alarm sounds and confirms like any other")
            << "0 C 0 W\n1200 confirmall"
            << "C0 confirmed" << int(Normal);
        QTest::newRow("normal without an alarm is nothing") << "0 V 0 N\n10 T 1 N"
                                                            << "" << int(Normal);
    }

    void lifecycle()
    {
        QFETCH(QString, script);
        QFETCH(QString, list);
        QFETCH(int, sound);

        AlarmRegistry r;
        qint64 now = 0;
        // Step times only set the clock. The final status and sound use the time of the last line.
        for (const QString& line : script.split('\n')) {
            const QStringList w = line.split(' ');
            now = w.at(0).toLongLong();
            const QString op = w.at(1);
            if (op == QLatin1String("V") || op == QLatin1String("T") || op == QLatin1String("C")) {
                const MKPState s = severity(w.at(3));
                // The cell number serves as the battery of the key. Communication steps report
                // NoLink and the others Deviation, with a fixed value of 1.0.
                r.update({w.at(2).toInt(), quantity(op)}, s,
                         op == QLatin1String("C") ? AlarmSource::NoLink : AlarmSource::Deviation,
                         1.0, now, 1, w.at(2).toInt() + 1);
            } else if (op == QLatin1String("confirm")) {
                // A failing QVERIFY returns from the test function, so the rest of the script
                // never runs.
                QVERIFY(r.confirm({w.at(3).toInt(), quantity(w.at(2))}));
            } else if (op == QLatin1String("confirmall")) {
                r.confirmAll(now);
            } else if (op == QLatin1String("silence")) {
                r.silence();
            } else if (op == QLatin1String("shelve")) {
                QVERIFY(r.shelve({w.at(3).toInt(), quantity(w.at(2))}, now, w.at(4).toLongLong(),
                                 QStringLiteral("ремонт")));
            } else if (op == QLatin1String("shelvecell")) {
                QVERIFY(r.shelveCell(w.at(2).toInt(), now, w.at(3).toLongLong(),
                                     QStringLiteral("ремонт")));
            } else if (op == QLatin1String("unshelve")) {
                QVERIFY(r.unshelve({w.at(3).toInt(), quantity(w.at(2))}));
            } else if (op == QLatin1String("expire")) {
                // An expire step before any shelving has run out returns an empty list and fails
                // the row.
                QVERIFY(!r.expireShelving(now).isEmpty());
            } else {
                QFAIL(qPrintable("unknown step " + line));
            }
        }
        QStringList got;
        for (const AlarmEntry& e : r.entries())
            got << keyWord(e.key) + ' ' + statusWord(r.status(e, now));
        QCOMPARE(got.join(QStringLiteral(", ")), list);
        QCOMPARE(int(r.soundRequired(now)), sound);
    }

    void transitionsForTheJournal()
    {
        AlarmRegistry r;
        const AlarmKey v{5, AlarmQuantity::Voltage};
        using T = AlarmRegistry::Transition;
        // Same severity and source with a new value gives None, while a changed source with the
        // same severity gives Changed.
        QCOMPARE(r.update(v, Warning, AlarmSource::Deviation, 12.0, 0), T::Raised);
        QCOMPARE(r.update(v, Warning, AlarmSource::Deviation, 12.1, 10), T::None);
        QCOMPARE(r.update(v, Warning, AlarmSource::Absolute, 12.1, 20), T::Changed);
        // Returning to Normal while unconfirmed keeps the entry, so the later Emergency counts as
        // Raised again.
        QCOMPARE(r.update(v, Normal, AlarmSource::Deviation, 12.5, 30), T::Returned);
        QCOMPARE(r.update(v, Normal, AlarmSource::Deviation, 12.5, 40), T::None);
        QCOMPARE(r.update(v, Emergency, AlarmSource::Deviation, 9.0, 50), T::Raised);
        QVERIFY(r.confirm(v));
        // A second confirm of an already confirmed alarm returns false.
        QVERIFY(!r.confirm(v));
        // A confirmed alarm returning to Normal is Cleared and removed, which empties the
        // registry.
        QCOMPARE(r.update(v, Normal, AlarmSource::Deviation, 12.5, 60), T::Cleared);
        QVERIFY(r.isEmpty());
    }

    void staleValuesKeepTheAlarm()
    {
        AlarmRegistry r;
        const AlarmKey v{3, AlarmQuantity::Voltage};
        r.update(v, Emergency, AlarmSource::Deviation, 9.0, 0, 2, 4);
        // setStale is given the battery number 3 of the key, and the entry stays active while
        // stale.
        r.setStale(3, true);
        QVERIFY(r.find(v)->stale);
        QVERIFY(r.find(v)->active);
        // Any fresh update of the key clears the stale mark.
        r.update(v, Emergency, AlarmSource::Deviation, 9.1, 100);
        QVERIFY(!r.find(v)->stale);
    }

    void countsAndGroupMarks()
    {
        AlarmRegistry r;
        r.update({0, AlarmQuantity::Voltage}, Emergency, AlarmSource::Deviation, 1, 0, 1, 1);
        r.update({1, AlarmQuantity::Temperature}, Warning, AlarmSource::Absolute, 1, 0, 1, 2);
        // The communication alarm is counted only under communicationUnconfirmed, not as a
        // warning.
        r.update({9, AlarmQuantity::Communication}, Warning, AlarmSource::NoLink, 1, 0, 2, 1);
        r.update({10, AlarmQuantity::Voltage}, Warning, AlarmSource::Deviation, 1, 0, 2, 2);
        r.confirm({10, AlarmQuantity::Voltage});
        r.update({11, AlarmQuantity::Voltage}, Emergency, AlarmSource::Deviation, 1, 0, 3, 1);
        // Shelving starts at 0 for 1000 ms, so it takes V11 out of every count and mark at 500.
        r.shelve({11, AlarmQuantity::Voltage}, 0, 1000, QString());

        AlarmRegistry::Counts want;
        want.emergencyUnconfirmed = 1;
        want.warningUnconfirmed = 1;
        want.warningConfirmed = 1;
        want.communicationUnconfirmed = 1;
        want.shelved = 1;
        QVERIFY(r.counts(500) == want);

        bool comm = false;
        // Group 1 holds V0 Emergency and T1 Warning, so the worst is Emergency with no
        // communication alarm. Group 2's C9 sets the flag.
        QCOMPARE(r.worstOfGroup(1, 500, &comm), Emergency);
        QVERIFY(!comm);
        QCOMPARE(r.worstOfGroup(2, 500, &comm), Warning);
        QVERIFY(comm);
        QCOMPARE(r.worstOfGroup(3, 500), Normal); // shelved
        // At exactly start plus duration the shelving has ended and the Emergency shows again.
        QCOMPARE(r.worstOfGroup(3, 1000), Emergency);
        QVERIFY(r.cellUnconfirmed(0, 500));
        // Cell 10 is confirmed and cell 11 shelved, so neither counts as unconfirmed.
        QVERIFY(!r.cellUnconfirmed(10, 500));
        QVERIFY(!r.cellUnconfirmed(11, 500));
    }

    void soundSwitches_data()
    {
        QTest::addColumn<bool>("warningOn");
        QTest::addColumn<bool>("crashOn");
        QTest::addColumn<int>("sound");
        QTest::newRow("both") << true << true << int(Emergency);
        // With the siren switched off, the unconfirmed Warning on cell 1 still asks for the chime.
        QTest::newRow("no siren: the warning still chimes") << true << false << int(Warning);
        QTest::newRow("no chime: siren") << false << true << int(Emergency);
        QTest::newRow("none") << false << false << int(Normal);
    }

    void soundSwitches()
    {
        QFETCH(bool, warningOn);
        QFETCH(bool, crashOn);
        QFETCH(int, sound);
        AlarmRegistry r;
        // Both alarms stay unconfirmed, so only the two switches passed to soundRequired decide
        // the result.
        r.update({0, AlarmQuantity::Voltage}, Emergency, AlarmSource::Deviation, 1, 0);
        r.update({1, AlarmQuantity::Voltage}, Warning, AlarmSource::Deviation, 1, 0);
        QCOMPARE(int(r.soundRequired(0, warningOn, crashOn)), sound);
    }
};

QTEST_GUILESS_MAIN(TestAlarmRegistry)
#include "tst_alarmregistry.moc"
