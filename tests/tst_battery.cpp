// Battery evaluation against the group averages, and the groups' averages and labels.
#include "model/battery.h"
#include "model/mkpgroup.h"

#include <QRadioButton>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <memory>

// Registers MKPState with the meta-type system so the QTest data columns and QFETCH below can
// carry it.
Q_DECLARE_METATYPE(MKPState)

namespace {

// A group of `n` batteries at the given voltage and temperature with default thresholds.
struct Fixture
{
    // Default-constructed and shared by every cell through setSettings; the threshold rows below
    // rely on its default 1.2/1.3 V and 4/5 °C values, and a change here reaches all cells at
    // their next updateState.
    MKPSettings settings;
    // Group with id 2; addBattery stores the raw pointers, while `cells` owns the batteries.
    MKPGroup group{2};
    std::vector<std::unique_ptr<Battery>> cells;

    // All cells start with the same readings, so the group average equals each reading and every
    // deviation is zero until a test changes one.
    explicit Fixture(int n, double volt = 12.0, double temp = 25.0)
    {
        for (int i = 0; i < n; ++i) {
            cells.emplace_back(new Battery(i, i / 8, i % 8));
            cells.back()->setSettings(&settings);
            cells.back()->setVolt(volt);
            cells.back()->setTemperature(temp);
            group.addBattery(cells.back().get());
        }
    }
    // vector::at throws on a bad index instead of reading past the end.
    Battery& at(int i) { return *cells.at(i); }
};

// Gives battery 0 a deviation of exactly dV / dT from the average of a two-member group whose
// other member reads 0: (2x + 0) / 2 = x, and 2x - x = x, all exact in binary floating point.
void setDeviation(Fixture& f, double dV, double dT)
{
    f.at(0).setVolt(2 * dV);
    f.at(0).setTemperature(2 * dT);
    f.at(1).setVolt(0.0);
    f.at(1).setTemperature(0.0);
}

} // namespace

class TestBattery : public QObject
{
    Q_OBJECT
private slots:
    // Pins the C numeric locale so number parsing and formatting in the C library do not depend on
    // the environment the tests run in.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void thresholds_data()
    {
        // Each row gives the deviation of battery 0 from the group average and the three states
        // expected after one evaluation.
        QTest::addColumn<double>("dV");
        QTest::addColumn<double>("dT");
        QTest::addColumn<MKPState>("voltState");
        QTest::addColumn<MKPState>("tempState");
        QTest::addColumn<MKPState>("overall");

        QTest::newRow("within") << 0.5 << 1.0 << Normal << Normal << Normal;
        // Deviations of 1.2 V / 4 °C exactly on the threshold stay in the lower state.
        QTest::newRow("volt high warning exact") << 1.2 << 0.0 << Normal << Normal << Normal;
        QTest::newRow("volt high warning past") << 1.2001 << 0.0 << Warning << Normal << Warning;
        // The low side: 1.25 below the average passes the 1.2 low warning but not the 1.3 low
        // emergency, while 1.31 passes both.
        QTest::newRow("volt low 1.25 below") << -1.25 << 0.0 << Warning << Normal << Warning;
        QTest::newRow("volt low 1.31 below") << -1.31 << 0.0 << Emergency << Normal << Emergency;
        QTest::newRow("volt high emergency exact") << 1.3 << 0.0 << Warning << Normal << Warning;
        QTest::newRow("volt high emergency past")
            << 1.3001 << 0.0 << Emergency << Normal << Emergency;
        QTest::newRow("temp warning exact") << 0.0 << 4.0 << Normal << Normal << Normal;
        // -4.5 °C is compared by magnitude with the 4 °C warning, so a cell colder than the
        // average warns too.
        QTest::newRow("temp below average uses magnitude")
            << 0.0 << -4.5 << Normal << Warning << Warning;
        QTest::newRow("temp emergency past") << 0.0 << 5.01 << Normal << Emergency << Emergency;
        QTest::newRow("temp emergency exact") << 0.0 << 5.0 << Normal << Warning << Warning;
        // The voltage is in Warning and the temperature in Emergency; the overall state takes the
        // worse of the two.
        QTest::newRow("overall is the more severe")
            << -1.25 << 5.5 << Warning << Emergency << Emergency;
    }

    void thresholds()
    {
        QFETCH(double, dV);
        QFETCH(double, dT);
        QFETCH(MKPState, voltState);
        QFETCH(MKPState, tempState);
        QFETCH(MKPState, overall);

        Fixture f(2);
        setDeviation(f, dV, dT);
        // Checks the premise first: the deviation the evaluation sees equals dV, so each row tests
        // only the threshold comparison.
        QCOMPARE(f.at(0).getVolt() - f.group.getAverageVoltage(), dV);
        QCOMPARE(f.at(0).getTemperature() - f.group.getAverageTemperature(), dT);
        // updateState reads the group averages when it is called, so it must come after
        // setDeviation.
        f.at(0).updateState();
        QCOMPARE(f.at(0).getStateVoltage(), voltState);
        QCOMPARE(f.at(0).getStateTemperature(), tempState);
        QCOMPARE(f.at(0).getState(), overall);
    }

    void nanDeviationIsNormal()
    {
        Fixture f(2);
        // Cell 1 keeps 12.0, so both the reading and the deviation are NaN; this must evaluate as
        // Normal, not as a warning.
        f.at(0).setVolt(std::nan(""));
        f.at(0).updateState();
        QCOMPARE(f.at(0).getStateVoltage(), Normal);
    }

    void oldStatesAndConfirmation()
    {
        Fixture f(2);
        setDeviation(f, 1.25, 0.0);
        f.at(0).updateState();
        QCOMPARE(f.at(0).getStateVoltage(), Warning);
        // On the first evaluation the previous state is the initial Off.
        QCOMPARE(f.at(0).getOldStateVoltage(), Off);
        f.at(0).setIsConfirmed(true);

        // Unchanged values: old == new, confirmation kept.
        f.at(0).updateState();
        // Each evaluation moves the previous new state into the old one, so two evaluations with
        // the same values give old == new.
        QCOMPARE(f.at(0).getOldStateVoltage(), Warning);
        QCOMPARE(f.at(0).getStateVoltage(), Warning);
        QVERIFY(f.at(0).getIsConfirmed());

        // Warning -> Emergency withdraws the confirmation.
        setDeviation(f, 1.35, 0.0);
        f.at(0).updateState();
        QCOMPARE(f.at(0).getOldStateVoltage(), Warning);
        QCOMPARE(f.at(0).getStateVoltage(), Emergency);
        QVERIFY(!f.at(0).getIsConfirmed());

        // Emergency -> Warning withdraws it too.
        f.at(0).setIsConfirmed(true);
        setDeviation(f, 1.25, 0.0);
        f.at(0).updateState();
        QCOMPARE(f.at(0).getStateVoltage(), Warning);
        QVERIFY(!f.at(0).getIsConfirmed());
    }

    void turningOff()
    {
        Fixture f(2);
        setDeviation(f, 1.25, 4.5);
        f.at(0).updateState();
        QCOMPARE(f.at(0).getState(), Warning);

        // Switching off acts at once, before any updateState.
        f.at(0).setTurnedOff(true);
        // Overall Off at once: the partial getters read Off before any evaluation.
        QCOMPARE(f.at(0).getState(), Off);
        QCOMPARE(f.at(0).getStateVoltage(), Off);
        QCOMPARE(f.at(0).getStateTemperature(), Off);

        f.at(0).updateState();
        QCOMPARE(f.at(0).getState(), Off);
        QCOMPARE(f.at(0).getStateVoltage(), Off);
        QCOMPARE(f.at(0).getStateTemperature(), Off);
        // The old states keep the Warning from the last evaluation made while the cell was on.
        QCOMPARE(f.at(0).getOldStateVoltage(), Warning);
        QCOMPARE(f.at(0).getOldStateTemperature(), Warning);

        // Switching on again changes nothing else until the next evaluation.
        f.at(0).setTurnedOff(false);
        // The state stays Off until updateState runs again.
        QCOMPARE(f.at(0).getState(), Off);
    }

    // Values stopping is not a recovery: the battery leaves the averages and the evaluation,
    // its states stay as they were (unknown now), and values back let the next evaluation
    // decide from the kept states.
    void dataLossKeepsTheStates()
    {
        Fixture f(3);
        // Traced: the average of all three is (13.25 + 12.0 + 10.8) / 3 ≈ 12.017, so the deviation
        // is ≈ 1.233, between the 1.2 warning and the 1.3 emergency.
        f.at(0).setVolt(13.25); // 1.25 V above 12.0: a warning after the others average 12.0
        f.at(2).setVolt(10.8);
        for (int i = 0; i < 3; ++i)
            f.at(i).updateState();
        QCOMPARE(f.at(0).getState(), Warning);

        // Unlike setTurnedOff, which shows Off at once, data loss marks the cell as turned off but
        // keeps its last states visible.
        f.at(0).setDataLoss(DataLoss::NoLink);
        QVERIFY(f.at(0).isTurnedOff());
        QCOMPARE(f.at(0).getState(), Warning);
        QCOMPARE(f.at(0).getStateVoltage(), Warning);
        // Battery 0 has left the average: (12.0 + 10.8) / 2 = 11.40, checked in hundredths.
        QCOMPARE(qRound(f.group.getAverageVoltage() * 100), 1140); // (12.0 + 10.8) / 2
        // Switching from one kind of loss to another is recorded as it is.
        f.at(0).setDataLoss(DataLoss::NoSensor);
        QCOMPARE(f.at(0).dataLoss(), DataLoss::NoSensor);

        f.at(0).setDataLoss(DataLoss::None);
        QVERIFY(!f.at(0).isTurnedOff());
        f.at(0).updateState();
        QCOMPARE(f.at(0).getState(), Warning);
        // The old state still reads Warning, so the cell went on from its kept states and was not
        // reset to Off.
        QCOMPARE(f.at(0).getOldStateVoltage(), Warning); // unchanged: no new start
        // clear() also resets the data loss to None.
        f.at(0).clear();
        QCOMPARE(f.at(0).dataLoss(), DataLoss::None);
    }

    void onlyActiveMemberIsNormal()
    {
        Fixture f(3);
        // With the other two members switched off, the average is this cell's own 3.0, so its
        // deviation is 0.
        f.at(0).setVolt(3.0);
        f.at(1).setTurnedOff(true);
        f.at(2).setTurnedOff(true);
        f.at(0).updateState();
        QCOMPARE(f.at(0).getState(), Normal);
    }

    void withoutSettingsNothingHappens()
    {
        // No setSettings call: without thresholds, updateState leaves the state and the old state
        // at Off.
        Battery b(0, 0, 0);
        MKPGroup g(1);
        g.addBattery(&b);
        b.setVolt(100.0);
        b.updateState();
        QCOMPARE(b.getState(), Off);
        QCOMPARE(b.getOldStateVoltage(), Off);
    }

    void clearResetsEverything()
    {
        Fixture f(2);
        // Both quantities end up in Emergency; the second updateState also makes the old states
        // Emergency, so finding them Off after clear() shows clear() reset them.
        setDeviation(f, -1.4, 6.0);
        f.at(0).updateState();
        f.at(0).updateState();
        QCOMPARE(f.at(0).getState(), Emergency);
        f.at(0).setIsConfirmed(true);
        f.at(0).setTurnedOff(true);

        f.at(0).clear();
        QCOMPARE(f.at(0).getState(), Off);
        QCOMPARE(f.at(0).getOldStateVoltage(), Off);
        QCOMPARE(f.at(0).getOldStateTemperature(), Off);
        QVERIFY(!f.at(0).getIsConfirmed());
        QVERIFY(!f.at(0).isTurnedOff());
        QCOMPARE(f.at(0).getVolt(), 0.0);
        QCOMPARE(f.at(0).getTemperature(), 0.0);
        // The stored partial states are Off too, not only hidden behind the overall state.
        f.at(0).setState(Normal);
        QCOMPARE(f.at(0).getStateVoltage(), Off);
        QCOMPARE(f.at(0).getStateTemperature(), Off);
    }

    void clearSettingsWritesDefaults()
    {
        // Six distinct values that are not defaults, so each assertion shows that its field was
        // overwritten.
        MKPSettings s{1, 2, 3, 4, 5, 6, {}};
        clearSettings(&s);
        QCOMPARE(s.tempEmergencyThreshold, 5.0);
        QCOMPARE(s.tempWarningThreshold, 4.0);
        QCOMPARE(s.voltHighEmergencyThreshold, 1.3);
        QCOMPARE(s.voltLowEmergencyThreshold, 1.3);
        QCOMPARE(s.voltHighWarningThreshold, 1.2);
        QCOMPARE(s.voltLowWarningThreshold, 1.2);
    }

    // ---- groups ----

    void averagesSkipSwitchedOff()
    {
        // c is switched off and carries outlier readings that would visibly shift either average
        // if it were counted.
        MKPGroup g(1);
        Battery a(0, 0, 0), b(1, 0, 1), c(2, 0, 2);
        a.setVolt(12.0);
        b.setVolt(12.2);
        c.setVolt(0.0);
        c.setTurnedOff(true);
        a.setTemperature(20.0);
        b.setTemperature(22.0);
        c.setTemperature(90.0);
        for (Battery* x : {&a, &b, &c})
            g.addBattery(x);
        // (12.0 + 12.2) / 2 = 12.1 and (20 + 22) / 2 = 21; QCOMPARE on doubles is fuzzy, so
        // rounding in 12.1 does not fail it.
        QCOMPARE(g.getAverageVoltage(), 12.1);
        QCOMPARE(g.getAverageTemperature(), 21.0);

        a.setTurnedOff(true);
        b.setTurnedOff(true);
        // With every member switched off, both averages are 0.0 and not NaN from dividing by zero
        // members.
        QCOMPARE(g.getAverageVoltage(), 0.0);
        QCOMPARE(g.getAverageTemperature(), 0.0);

        MKPGroup empty(3);
        QCOMPARE(empty.getAverageVoltage(), 0.0);
        QCOMPARE(empty.getAverageTemperature(), 0.0);
    }

    void membership()
    {
        MKPGroup g(4), other(5);
        Battery a(0, 0, 0), b(1, 0, 1);
        g.addBattery(&a);
        g.addBattery(&b);
        QCOMPARE(g.getSize(), 2);
        QCOMPARE(g.getBattery(0), &a);
        QCOMPARE(g.getBattery(1), &b);
        // Indices past either end return nullptr instead of failing.
        QCOMPARE(g.getBattery(2), nullptr);
        QCOMPARE(g.getBattery(-1), nullptr);
        QCOMPARE(a.getGroupId(), 4);

        // clearGroup empties the group and detaches each member, which then reports no group and
        // group id 0.
        g.clearGroup();
        QCOMPARE(g.getSize(), 0);
        QCOMPARE(a.getGroup(), nullptr);
        QCOMPARE(a.getGroupId(), 0);
        // A detached battery can join another group and takes that group's id.
        other.addBattery(&a);
        QCOMPARE(a.getGroupId(), 5);
    }

    void label_data()
    {
        QTest::addColumn<bool>("ignore");
        QTest::addColumn<QString>("text");
        // (12.60 + 12.66) / 2 = 12.63, shown with two decimals; (24.7 + 24.9) / 2 = 24.8, shown
        // with one.
        QTest::newRow("averages") << false << QStringLiteral("Группа 2 (Ucp=12.63 B, Tcp=24.8 °C)");
        QTest::newRow("ignored") << true << QStringLiteral("Группа 2 (Ucp=0.00 B, Tcp=0.0 °C)");
        QTest::newRow("no data") << false << QStringLiteral("Группа 2 (Ucp=-- B, Tcp=-- °C)");
    }

    void label()
    {
        QFETCH(bool, ignore);
        QFETCH(QString, text);
        MKPGroup g(2);
        Battery a(0, 0, 0), b(1, 0, 1);
        a.setVolt(12.60);
        b.setVolt(12.66);
        a.setTemperature(24.7);
        b.setTemperature(24.9);
        g.addBattery(&a);
        g.addBattery(&b);
        QRadioButton rb;
        g.setRadioButton(&rb);
        g.ignoreAverageValues(ignore);
        // The data loss is set by row tag after the group, label and ignore flag are in place.
        if (QByteArray(QTest::currentDataTag()) == "no data") {
            a.setDataLoss(DataLoss::NoLink);
            b.setDataLoss(DataLoss::NoSensor);
        }
        // The label is read only after both averages have been requested.
        g.getAverageVoltage();
        g.getAverageTemperature();
        QCOMPARE(rb.text(), text);
        // The averages go on being computed while the label shows zeros.
        QCOMPARE(qRound(g.getAverageVoltage() * 100), g.hasAverages() ? 1263 : 0);
    }
};

QTEST_MAIN(TestBattery)
#include "tst_battery.moc"
