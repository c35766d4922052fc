// The cells' own limits: the state of a value at and just past each limit, the more severe of
// the limit and the deviation deciding, the consistency rules, and a group that warms up as a
// whole, which only a limit catches.
#include "model/absolutelimits.h"
#include "model/battery.h"
#include "model/mkpgroup.h"

#include <QtTest>

// Registers MKPState with the meta-type system, so addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(MKPState)

namespace {

// A plausible installation of 12 V blocks.
AbsoluteLimits installationLimits()
{
    // On every side the crash limit lies outside the warning limit: 10.5 < 11.0, 14.4 < 15.0 and
    // 40 < 50.
    AbsoluteLimits l;
    l.voltCrashLow = 10.5;
    l.voltWarnLow = 11.0;
    l.voltWarnHigh = 14.4;
    l.voltCrashHigh = 15.0;
    l.tempWarnHigh = 40.0;
    l.tempCrashHigh = 50.0;
    return l;
}

// A step far below any limit, yet large enough to change a double near 15, so a row can sit just
// past a limit.
constexpr double hair = 1e-9;

} // namespace

class TestAbsoluteLimits : public QObject
{
    Q_OBJECT

private slots:
    void voltage_data()
    {
        QTest::addColumn<double>("volts");
        QTest::addColumn<MKPState>("state");
        QTest::newRow("inside") << 12.6 << Normal;
        // A value exactly at a limit keeps the milder state. 11.0 is Normal while 11.0 - hair is
        // Warning, so the comparison is strict.
        QTest::newRow("at warn low") << 11.0 << Normal;
        QTest::newRow("past warn low") << 11.0 - hair << Warning;
        // At the crash limit the value is already past the warning limit, hence Warning.
        QTest::newRow("at crash low") << 10.5 << Warning;
        QTest::newRow("past crash low") << 10.5 - hair << Emergency;
        QTest::newRow("at warn high") << 14.4 << Normal;
        QTest::newRow("past warn high") << 14.4 + hair << Warning;
        QTest::newRow("at crash high") << 15.0 << Warning;
        QTest::newRow("past crash high") << 15.0 + hair << Emergency;
        // NaN compares false with every limit, and the row expects it to stay Normal.
        QTest::newRow("not a number") << qQNaN() << Normal;
    }

    void voltage()
    {
        QFETCH(double, volts);
        QFETCH(MKPState, state);
        QCOMPARE(absoluteVoltageState(volts, installationLimits()), state);
        // Without limits nothing is beyond one.
        QCOMPARE(absoluteVoltageState(volts, AbsoluteLimits()), Normal);
    }

    void temperature_data()
    {
        QTest::addColumn<double>("celsius");
        QTest::addColumn<MKPState>("state");
        // Only upper temperature limits exist, so -30 °C stays Normal.
        QTest::newRow("cold") << -30.0 << Normal;
        QTest::newRow("at warn") << 40.0 << Normal;
        QTest::newRow("past warn") << 40.0 + hair << Warning;
        QTest::newRow("at crash") << 50.0 << Warning;
        QTest::newRow("past crash") << 50.0 + hair << Emergency;
    }

    void temperature()
    {
        QFETCH(double, celsius);
        QFETCH(MKPState, state);
        QCOMPARE(absoluteTemperatureState(celsius, installationLimits()), state);
        QCOMPARE(absoluteTemperatureState(celsius, AbsoluteLimits()), Normal);
    }

    void singleLimitOn()
    {
        // Every other limit stays off.
        AbsoluteLimits l;
        l.voltWarnHigh = 14.0;
        QCOMPARE(absoluteVoltageState(14.1, l), Warning);
        QCOMPARE(absoluteVoltageState(1.0, l), Normal);
        // 99 V has no crash limit to pass, so only the warning limit applies and the result is
        // Warning.
        QCOMPARE(absoluteVoltageState(99.0, l), Warning);
        QVERIFY(l.anyOn());
        // A default AbsoluteLimits has every limit off.
        QVERIFY(!AbsoluteLimits().anyOn());
    }

    void moreSevereDecides_data()
    {
        QTest::addColumn<double>("volts");
        QTest::addColumn<double>("dV");
        QTest::addColumn<MKPState>("state");
        QTest::newRow("both normal") << 12.6 << 0.0 << Normal;
        // Under default MKPSettings a deviation of -1.25 V is expected to be a warning. 12.6 V
        // lies inside every limit.
        QTest::newRow("deviation only") << 12.6 << -1.25 << Warning;
        QTest::newRow("limit only") << 10.4 << 0.0 << Emergency;
        // 10.9 V passes only warn low (11.0), giving Warning, while the -1.31 V deviation gives
        // Emergency. The more severe state wins.
        QTest::newRow("limit warning, deviation emergency") << 10.9 << -1.31 << Emergency;
        // 15.1 V passes crash high (15.0), which outranks the deviation's Warning.
        QTest::newRow("limit emergency, deviation warning") << 15.1 << 1.25 << Emergency;
    }

    void moreSevereDecides()
    {
        QFETCH(double, volts);
        QFETCH(double, dV);
        QFETCH(MKPState, state);
        MKPSettings s;
        s.absolute = installationLimits();
        QCOMPARE(cellVoltageState(volts, dV, s), state);
    }

    void consistency_data()
    {
        QTest::addColumn<QList<double>>("limits"); // warn low, warn high, crash low, crash high,
                                                   // temp warn, temp crash
        QTest::addColumn<QString>("message");
        // off switches a single limit off; the rows mix it with real values.
        const double off = AbsoluteLimits::off;
        const QString inside =
            QStringLiteral("Предел предупреждения должен лежать внутри предела аварии!");
        const QString order = QStringLiteral("Нижний предел напряжения должен быть ниже верхнего!");
        const QString voltRange = QStringLiteral("Пределы напряжения должны быть от 0 до 100 В!");
        const QString tempRange =
            QStringLiteral("Пределы температуры должны быть от -50 до 150 °C!");
        QTest::newRow("all off") << QList<double>{off, off, off, off, off, off} << QString();
        QTest::newRow("consistent")
            << QList<double>{11.0, 14.4, 10.5, 15.0, 40.0, 50.0} << QString();
        QTest::newRow("only emergencies")
            << QList<double>{off, off, 10.5, 15.0, off, 50.0} << QString();
        QTest::newRow("warn low below crash low")
            << QList<double>{10.0, 14.4, 10.5, 15.0, 40.0, 50.0} << inside;
        // Equal limits also fail: the warning limit must lie strictly inside the crash limit.
        QTest::newRow("warn low equal crash low")
            << QList<double>{10.5, 14.4, 10.5, 15.0, 40.0, 50.0} << inside;
        QTest::newRow("warn high above crash high")
            << QList<double>{11.0, 15.5, 10.5, 15.0, 40.0, 50.0} << inside;
        // The inside rule applies to temperature too.
        QTest::newRow("temp warn equal crash")
            << QList<double>{off, off, off, off, 50.0, 50.0} << inside;
        QTest::newRow("low above high") << QList<double>{14.0, 13.0, off, off, off, off} << order;
        // Crash low 12.5 above warn high 12.0 breaks the order even with the other two voltage
        // limits off. Low and high are therefore compared across warning and crash limits.
        QTest::newRow("crash low above warn high")
            << QList<double>{off, 12.0, 12.5, off, off, off} << order;
        // The range check covers warning limits as well as the crash limits below.
        QTest::newRow("negative volts")
            << QList<double>{-1.0, off, off, off, off, off} << voltRange;
        QTest::newRow("huge volts") << QList<double>{off, off, off, 1e308, off, off} << voltRange;
        QTest::newRow("huge temp") << QList<double>{off, off, off, off, off, 1e308} << tempRange;
    }

    void consistency()
    {
        QFETCH(QList<double>, limits);
        QFETCH(QString, message);
        AbsoluteLimits l;
        l.voltWarnLow = limits[0];
        l.voltWarnHigh = limits[1];
        l.voltCrashLow = limits[2];
        l.voltCrashHigh = limits[3];
        l.tempWarnHigh = limits[4];
        l.tempCrashHigh = limits[5];
        QCOMPARE(absoluteLimitsProblem(l), message);
    }

    // A group that warms up as a whole deviates from nothing: only the limit raises it, with
    // the same partial and overall states as a deviation alarm.
    void groupWideRiseCaughtByLimit()
    {
        MKPSettings s;
        // Three cells at the same 12.6 V and 52 °C. Each equals the group average, so none
        // deviates.
        MKPGroup g(1);
        QList<Battery> cells{Battery(0, 0, 0), Battery(1, 0, 1), Battery(2, 0, 2)};
        for (Battery& b : cells) {
            b.setSettings(&s);
            g.addBattery(&b);
            b.setVolt(12.6);
            b.setTemperature(52.0);
        }
        for (Battery& b : cells)
            b.updateState();
        // Without limits 52 °C is Normal, because a rise shared by the whole group leaves no
        // deviation.
        QCOMPARE(cells[0].getState(), Normal);

        // The cells hold s by pointer, so these limits apply at every cell's next updateState().
        s.absolute = installationLimits();
        for (Battery& b : cells)
            b.updateState();
        for (const Battery& b : cells) {
            QCOMPARE(b.getStateTemperature(), Emergency);
            // The old state is the one from the pass before, Normal.
            QCOMPARE(b.getOldStateTemperature(), Normal);
            QCOMPARE(b.getStateVoltage(), Normal);
            QCOMPARE(b.getState(), Emergency);
        }
        // Confirmed in Emergency, then cooled to 45 °C, which is past the 40 °C warning limit but
        // under the 50 °C crash limit.
        cells[1].setIsConfirmed(true);
        cells[1].setTemperature(45.0);
        cells[1].updateState();
        QCOMPARE(cells[1].getState(), Warning); // 45 is beyond the warning limit only
        QVERIFY(!cells[1].getIsConfirmed());    // a changed partial state withdraws it
    }
};

QTEST_GUILESS_MAIN(TestAbsoluteLimits)
#include "tst_absolutelimits.moc"
