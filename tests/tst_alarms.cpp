// Alarm annunciation: journal requests, the choice of sound, confirmation, and the sound player's
// state machine without a sound server. What the player really plays is checked by
// tests/scripts/sound_check.sh against a private PulseAudio server.

#include "alarm/alarmannunciator.h"
#include "alarm/audiosignals.h"
#include "app/mainwindow.h"
#include "config/globalsettings.h"
#include "model/battery.h"
#include "model/mkpgroup.h"
#include "support/alarmtable.h"
#include "support/testsupport.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr double kVolt = 12.0; // resting voltage and temperature of every battery
constexpr double kTemp = 25.0;
constexpr double kKeep = NAN; // a step leaves this quantity as it is

enum Sound
{
    Silent,
    WarningSound,
    CrashSound
};

// One journal request as the tests name it: battery letter, isStarted, isConfirmed.
struct Request
{
    char bat;
    bool started;
    bool confirmed;
    bool operator==(const Request& o) const
    {
        return bat == o.bat && started == o.started && confirmed == o.confirmed;
    }
};

// One step of a scenario and what must follow from it. Batteries: A is in group 1, B in group 2
// (so that moving one never shifts the other's average), C in no group.
struct Step
{
    enum Action
    {
        Move,
        SwitchOff,
        Confirm
    } action;
    char bat;  // Move, SwitchOff
    double dV; // deviation from the group average to place the battery at, or kKeep
    double dT;
    QVector<Request> journal; // requests emitted by this step, in order
    QString signalsSent;      // sound signals emitted by this step: W(arning), C(rash), S(top)
    Sound sound;              // what the player holds afterwards
};

Step move(char bat, double dV, double dT, QVector<Request> journal, QString sent, Sound sound)
{
    return {Step::Move, bat, dV, dT, journal, sent, sound};
}
Step switchOff(char bat, QVector<Request> journal, QString sent, Sound sound)
{
    return {Step::SwitchOff, bat, kKeep, kKeep, journal, sent, sound};
}
Step confirm(QVector<Request> journal, Sound sound)
{
    return {Step::Confirm, 0, kKeep, kKeep, journal, QStringLiteral("S"), sound};
}

using Steps = QVector<Step>;

QString soundName(Sound s)
{
    switch (s) {
    case WarningSound:
        return QStringLiteral("warning.wav");
    case CrashSound:
        return QStringLiteral("crash.wav");
    default:
        return QString();
    }
}

// The battery table of the main window without the window, and what the annunciator said.
struct Rig : testsupport::AlarmTable
{
    QVector<Request> journal;
    QString sent;

    // Rows 0 and 1 hold groups 1 and 2 (four batteries each), the rest no group; each step comes
    // two seconds after the one before.
    Rig()
        : AlarmTable([](int msd, int mkp) { return msd < 2 && mkp < 4 ? msd + 1 : 0; }, kVolt,
                     kTemp, 0)
    {
        QObject::connect(&alarms, &AlarmAnnunciator::addJournalEvent,
                         [this](Battery* b, bool started, bool confirmed, bool save) {
                             QVERIFY(save);
                             journal.append({letter(b), started, confirmed});
                         });
        QObject::connect(&alarms, &AlarmAnnunciator::startWarningSound, [this] { sent += 'W'; });
        QObject::connect(&alarms, &AlarmAnnunciator::startCrashSound, [this] { sent += 'C'; });
        QObject::connect(&alarms, &AlarmAnnunciator::stopSounds, [this] { sent += 'S'; });
    }

    Battery* bat(char letter)
    {
        switch (letter) {
        case 'A':
            return &batteries[0][0];
        case 'B':
            return &batteries[1][0];
        default:
            return &batteries[2][0];
        }
    }
    char letter(const Battery* b) const
    {
        return b == &batteries[0][0] ? 'A' : b == &batteries[1][0] ? 'B' : 'C';
    }

    // The value that puts b the given deviation away from the average of its group, itself
    // included: d = v - (others + v) / n.
    static double placed(const Battery* b, double d, double (Battery::*value)() const)
    {
        MKPGroup* g = b->getGroup();
        double others = 0;
        int n = 0;
        for (int i = 0; i < g->getSize(); ++i) {
            const Battery* m = g->getBattery(i);
            if (m->isTurnedOff())
                continue;
            ++n;
            if (m != b)
                others += (m->*value)();
        }
        return (n * d + others) / (n - 1);
    }

    void run(const Step& step)
    {
        clockMs += 2000;
        Battery* b = bat(step.bat);
        switch (step.action) {
        case Step::Move:
            if (!std::isnan(step.dV))
                b->setVolt(placed(b, step.dV, &Battery::getVolt));
            if (!std::isnan(step.dT))
                b->setTemperature(placed(b, step.dT, &Battery::getTemperature));
            // As the polling cycle does after reading the battery's device: its whole group.
            for (int i = 0; i < b->getGroup()->getSize(); ++i)
                alarms.runAlarmStep(b->getGroup()->getBattery(i));
            break;
        case Step::SwitchOff: // what the polling cycle does for a silent device
            b->setTurnedOff(true);
            alarms.runAlarmStep(b);
            break;
        case Step::Confirm:
            alarms.confirmAlarms();
            break;
        }
    }
};

const Request aStart{'A', true, false};
const Request aEnd{'A', false, false};
const Request bStart{'B', true, false};

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestAlarms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void scenario_data();
    void scenario();
    void groupZeroIsEvaluatedButSilent();
    void confirmationConfirmsEveryBattery();
    void updateBatteriesStateSkipsSwitchedOff();
    void operatorHandlesOneAlarm();
    void stoppedPollingStaysQuiet();
    void communicationLossIsAnAlarm();
    void journalsBothQuantitiesVoltageFirst();

    void playerStateMachine();
    void playerWithoutSoundFiles();
    void pcmDataOffset_data();
    void pcmDataOffset();

    void mainWindowWiring();

private:
    std::unique_ptr<testsupport::WorkDir> workDir;
};

void TestAlarms::initTestCase()
{
    // Never reach a sound server of the machine the tests run on: the player must cope without.
    qputenv("PULSE_SERVER", "unix:/nonexistent/tavrix-test-no-sound-server");
    workDir = std::make_unique<testsupport::WorkDir>();
}

void TestAlarms::scenario_data()
{
    QTest::addColumn<bool>("warningAlarms");
    QTest::addColumn<bool>("emergencyAlarms");
    QTest::addColumn<Steps>("steps");

    QTest::newRow("rise to warning, then emergency replaces the warning sound")
        << true << true
        << Steps{move('A', 0.5, kKeep, {}, "", Silent),
                 move('A', 1.25, kKeep, {aStart}, "W", WarningSound),
                 move('A', 1.35, kKeep, {aStart}, "C", CrashSound)};
    QTest::newRow("warning elsewhere keeps the crash of a voltage emergency")
        << true << true
        << Steps{move('A', 1.35, kKeep, {aStart}, "C", CrashSound),
                 move('B', 1.25, kKeep, {bStart}, "", CrashSound)};
    QTest::newRow("warning elsewhere keeps the crash of a temperature emergency")
        << true << true
        << Steps{move('A', kKeep, -5.5, {aStart}, "C", CrashSound),
                 move('B', -1.25, kKeep, {bStart}, "", CrashSound)};
    QTest::newRow("warning elsewhere replaces the crash of a confirmed emergency")
        << true << true
        << Steps{move('A', 1.35, kKeep, {aStart}, "C", CrashSound),
                 confirm({{'A', true, true}}, Silent),
                 move('B', 1.25, kKeep, {bStart}, "W", WarningSound)};
    QTest::newRow("only alarm back to normal ends it and stops the sound")
        << true << true
        << Steps{move('A', 1.25, kKeep, {aStart}, "W", WarningSound),
                 move('A', 0.5, kKeep, {aEnd}, "S", Silent)};
    QTest::newRow("one of two alarms back to normal: the other keeps sounding")
        << true << true
        << Steps{move('A', 1.25, kKeep, {aStart}, "W", WarningSound),
                 move('B', kKeep, 4.5, {bStart}, "", WarningSound),
                 move('A', 0.5, kKeep, {aEnd}, "", WarningSound)};
    QTest::newRow("emergency easing to warning: end request, warning sound")
        << true << true
        << Steps{move('A', -1.35, kKeep, {aStart}, "C", CrashSound),
                 move('A', -1.25, kKeep, {aEnd}, "W", WarningSound)};
    QTest::newRow("two warnings confirmed, then confirming again writes nothing")
        << true << true
        << Steps{move('A', 1.25, kKeep, {aStart}, "W", WarningSound),
                 move('B', kKeep, 4.5, {bStart}, "", WarningSound),
                 confirm({{'A', true, true}, {'B', true, true}}, Silent), confirm({}, Silent)};
    QTest::newRow("confirming an eased alarm journals it as not started")
        << true << true
        << Steps{move('A', 1.35, kKeep, {aStart}, "C", CrashSound),
                 move('A', 1.25, kKeep, {aEnd}, "W", WarningSound),
                 confirm({{'A', false, true}}, Silent)};
    QTest::newRow("confirmed alarm rising again sounds again")
        << true << true
        << Steps{move('A', 1.25, kKeep, {aStart}, "W", WarningSound),
                 confirm({{'A', true, true}}, Silent),
                 move('A', 1.25, kKeep, {}, "", Silent), // unchanged: stays confirmed and quiet
                 move('A', 1.35, kKeep, {aStart}, "C", CrashSound)};
    QTest::newRow("device falls silent: its alarm ends and the sound stops")
        << true << true
        << Steps{move('A', 1.25, kKeep, {aStart}, "W", WarningSound),
                 switchOff('A', {aEnd}, "S", Silent)};
    QTest::newRow("group 0 battery crossing every threshold")
        << true << true << Steps{move('C', 3.0, 9.0, {}, "", Silent)};
    QTest::newRow("emergency alarms off: an emergency starts no sound")
        << true << false << Steps{move('A', 1.35, kKeep, {aStart}, "", Silent)};
    QTest::newRow("emergency alarms off: a warning turned emergency stops its sound")
        << true << false
        << Steps{move('A', 1.25, kKeep, {aStart}, "W", WarningSound),
                 move('A', 1.35, kKeep, {aStart}, "S", Silent)};
    QTest::newRow("emergency alarms off: another warning keeps the sound")
        << true << false
        << Steps{move('A', 1.25, kKeep, {aStart}, "W", WarningSound),
                 move('B', 1.35, kKeep, {bStart}, "", WarningSound)};
    QTest::newRow("warning alarms off: a warning is journalled but silent")
        << false << true
        << Steps{move('A', 1.25, kKeep, {aStart}, "", Silent),
                 move('B', 1.35, kKeep, {bStart}, "C", CrashSound)};
}

void TestAlarms::scenario()
{
    QFETCH(bool, warningAlarms);
    QFETCH(bool, emergencyAlarms);
    QFETCH(Steps, steps);

    Rig rig;
    rig.settings.setWarningAlarm(warningAlarms);
    rig.settings.setEmergencyAlarm(emergencyAlarms);
    for (int i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        rig.journal.clear();
        rig.sent.clear();
        rig.run(step);
        const QByteArray where = "step " + QByteArray::number(i + 1);
        QVERIFY2(rig.journal == step.journal, where);
        QVERIFY2(rig.sent == step.signalsSent, where + ": " + rig.sent.toLatin1());
        QVERIFY2(rig.audio.currentSound() == soundName(step.sound), where);
        QVERIFY2(rig.audio.isPlaying() == (step.sound != Silent), where);
    }
}

void TestAlarms::groupZeroIsEvaluatedButSilent()
{
    Rig rig;
    rig.run(move('C', 3.0, 9.0, {}, "", Silent));
    const Battery* c = rig.bat('C');
    QCOMPARE(c->getState(), Emergency);
    QCOMPARE(c->getStateVoltage(), Emergency);
    QCOMPARE(c->getStateTemperature(), Emergency);
    QVERIFY(rig.journal.isEmpty());
    QVERIFY(rig.sent.isEmpty());
    // An emergency outside the groups does not hold the crash sound against a new warning.
    rig.run(move('A', 1.25, kKeep, {aStart}, "W", WarningSound));
    QCOMPARE(rig.sent, QStringLiteral("W"));
}

void TestAlarms::confirmationConfirmsEveryBattery()
{
    Rig rig;
    rig.run(move('A', 1.35, kKeep, {aStart}, "C", CrashSound));
    rig.run(move('C', 3.0, kKeep, {}, "", CrashSound));
    rig.bat('B')->setTurnedOff(true);
    rig.journal.clear();
    rig.run(confirm({}, Silent));
    for (const QList<Battery>& row : qAsConst(rig.batteries))
        for (const Battery& b : row)
            QVERIFY(b.getIsConfirmed());
    QCOMPARE(rig.journal.size(), 1); // A only: C has no group, B is switched off
    QVERIFY(!rig.audio.isPlaying());
}

// Silence, confirmation of one alarm and shelving, each with its sound and its journal line.
void TestAlarms::operatorHandlesOneAlarm()
{
    Rig rig;
    QVector<QPair<bool, QString>> shelvings;
    QObject::connect(&rig.alarms, &AlarmAnnunciator::shelvingChanged,
                     [&](const AlarmShelving& s, bool started) {
                         shelvings.append({started, s.reason});
                     });
    rig.run(move('A', 1.25, kKeep, {aStart}, "W", WarningSound));
    rig.alarms.silence();
    QVERIFY(!rig.audio.isPlaying());
    QVERIFY(!rig.bat('A')->getIsConfirmed()); // silenced, still waiting: the tile blinks on
    rig.run(move('B', kKeep, 4.5, {bStart}, "W", WarningSound)); // a new alarm sounds again

    rig.journal.clear();
    QVERIFY(rig.alarms.confirmAlarm({rig.bat('A')->getID(), AlarmQuantity::Voltage}));
    QCOMPARE(rig.journal, QVector<Request>({{'A', true, true}}));
    QVERIFY(rig.bat('A')->getIsConfirmed());
    QVERIFY(!rig.bat('B')->getIsConfirmed());
    QCOMPARE(rig.audio.currentSound(), QStringLiteral("warning.wav")); // B still calls

    const AlarmKey bTemp{rig.bat('B')->getID(), AlarmQuantity::Temperature};
    QVERIFY(rig.alarms.shelve(bTemp, 60000, QStringLiteral("замена датчика")));
    QVERIFY(!rig.audio.isPlaying());
    QVERIFY(rig.bat('B')->getIsConfirmed()); // shelved: no blinking
    rig.clockMs += 59000;
    rig.alarms.expireShelving();
    QVERIFY(!rig.audio.isPlaying());
    rig.clockMs += 1000;
    rig.alarms.expireShelving();
    QCOMPARE(rig.audio.currentSound(), QStringLiteral("warning.wav"));
    QVERIFY(!rig.bat('B')->getIsConfirmed());
    QCOMPARE(shelvings, (QVector<QPair<bool, QString>>{{true, QStringLiteral("замена датчика")},
                                                       {false, QStringLiteral("замена датчика")}}));
}

// Polling stopped: nothing sounds, whatever happens in the list or a shelving running out;
// started again, what is due sounds.
void TestAlarms::stoppedPollingStaysQuiet()
{
    Rig rig;
    rig.run(move('A', 1.25, kKeep, {aStart}, "W", WarningSound));
    const AlarmKey aVolt{rig.bat('A')->getID(), AlarmQuantity::Voltage};
    QVERIFY(rig.alarms.shelve(aVolt, 60000, QStringLiteral("замена датчика")));
    QVERIFY(!rig.audio.isPlaying());
    rig.alarms.setMonitoring(false);
    rig.clockMs += 60000;
    rig.alarms.expireShelving();
    QVERIFY(!rig.audio.isPlaying());
    QVERIFY(!rig.alarms.confirmAlarm({rig.bat('B')->getID(), AlarmQuantity::Voltage}));
    QVERIFY(!rig.audio.isPlaying());
    rig.alarms.setMonitoring(true);
    QCOMPARE(rig.audio.currentSound(), QStringLiteral("warning.wav"));
}

void TestAlarms::communicationLossIsAnAlarm()
{
    Rig rig;
    QStringList heard;
    QObject::connect(&rig.alarms, &AlarmAnnunciator::communicationChanged,
                     [&](Battery* b, bool started, bool confirmed, AlarmSource why) {
                         heard << QStringLiteral("%1 %2 %3 %4")
                                      .arg(rig.letter(b))
                                      .arg(started)
                                      .arg(confirmed)
                                      .arg(int(why));
                     });
    rig.run(move('A', 1.35, kKeep, {aStart}, "C", CrashSound));
    rig.alarms.communicationLost(rig.bat('A'), AlarmSource::NoLink);
    rig.alarms.communicationLost(rig.bat('A'), AlarmSource::NoLink); // once, not per pass
    rig.alarms.communicationLost(rig.bat('C'), AlarmSource::NoLink); // no group: nothing
    const AlarmRegistry& reg = rig.alarms.registry();
    const AlarmEntry* volt = reg.find({rig.bat('A')->getID(), AlarmQuantity::Voltage});
    QVERIFY(volt && volt->active && volt->stale); // the emergency is kept, its state unknown
    QCOMPARE(reg.counts(rig.clockMs).communicationUnconfirmed, 1);
    QCOMPARE(rig.audio.currentSound(), QStringLiteral("crash.wav"));

    rig.clockMs += 2000;
    rig.alarms.confirmAlarms();
    rig.alarms.communicationRestored(rig.bat('A'));
    QCOMPARE(heard, QStringList({QStringLiteral("A 1 0 2"), QStringLiteral("A 1 1 2"),
                                 QStringLiteral("A 0 0 2")}));
    QVERIFY(!reg.find({rig.bat('A')->getID(), AlarmQuantity::Communication}));
}

void TestAlarms::updateBatteriesStateSkipsSwitchedOff()
{
    Rig rig;
    rig.run(move('A', 1.25, kKeep, {aStart}, "W", WarningSound));
    rig.run(move('B', 1.35, kKeep, {bStart}, "C", CrashSound));
    rig.bat('A')->setTurnedOff(true);
    rig.journal.clear();
    rig.sent.clear();
    rig.alarms.updateBatteriesState();
    // A is neither evaluated nor journalled; B's crash sound plays on, not started again.
    QCOMPARE(rig.bat('A')->getOldStateVoltage(), Normal); // evaluated, it would be Warning
    QVERIFY(rig.journal.isEmpty());
    QCOMPARE(rig.sent, QString());
    QCOMPARE(rig.audio.currentSound(), QStringLiteral("crash.wav"));
}

// Both quantities changing alike in one step would file two identical lines (a line holds the
// battery's values, not the quantity): one request. Changes that differ keep one each,
// voltage first.
void TestAlarms::journalsBothQuantitiesVoltageFirst()
{
    Rig rig;
    rig.run(move('A', 1.35, 4.5, {}, "", Silent));
    QCOMPARE(rig.journal, (QVector<Request>{aStart}));
    QCOMPARE(rig.bat('A')->getState(), Emergency);
    rig.journal.clear();
    // Voltage eases to warning while the temperature warning stays: one end request only.
    rig.run(move('A', 1.25, 4.5, {}, "", Silent));
    QCOMPARE(rig.journal, (QVector<Request>{aEnd}));
    rig.journal.clear();
    rig.run(confirm({}, Silent));
    QCOMPARE(rig.journal, (QVector<Request>{{'A', false, true}, {'A', true, true}}));
    rig.journal.clear();
    // Both back to normal in one pass, and both ended by the device falling silent.
    rig.run(move('A', 0.5, 0.5, {}, "", Silent));
    QCOMPARE(rig.journal, (QVector<Request>{aEnd}));
    rig.journal.clear();
    rig.run(move('A', 1.25, 4.5, {}, "", Silent));
    QCOMPARE(rig.journal, (QVector<Request>{aStart}));
    rig.journal.clear();
    rig.run(switchOff('A', {}, "", Silent));
    QCOMPARE(rig.journal, (QVector<Request>{aEnd}));
}

void TestAlarms::playerStateMachine()
{
    AudioSignals audio;
    if (audio.hasOutput())
        qInfo("an output device accepted the format although no sound server is reachable");
    QVERIFY(!audio.isPlaying());
    audio.stopSounds(); // silent already: nothing happens
    QVERIFY(!audio.isPlaying());

    audio.startWarningSound();
    QCOMPARE(audio.currentSound(), QStringLiteral("warning.wav"));
    audio.startWarningSound(); // no restart, same state
    QCOMPARE(audio.currentSound(), QStringLiteral("warning.wav"));
    QVERIFY(audio.isPlaying());

    audio.startCrashSound();
    QCOMPARE(audio.currentSound(), QStringLiteral("crash.wav"));
    audio.startWarningSound();
    QCOMPARE(audio.currentSound(), QStringLiteral("warning.wav"));

    audio.stopSounds();
    QVERIFY(!audio.isPlaying());
    QCOMPARE(audio.currentSound(), QString());
    audio.startCrashSound();
    QVERIFY(audio.isPlaying());
}

void TestAlarms::playerWithoutSoundFiles()
{
    testsupport::WorkDir empty(false);
    AudioSignals audio;
    audio.startCrashSound();
    QVERIFY(audio.isPlaying()); // the alarm is on even when its file is missing
    audio.stopSounds();
    QVERIFY(!audio.isPlaying());
}

namespace {

QByteArray canonicalHeader(quint16 format = 1, quint16 channels = 2, quint32 rate = 44100,
                           quint16 bits = 16, quint32 fmtSize = 16)
{
    QByteArray h;
    QDataStream out(&h, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataSize = 8;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataSize);
    out.writeRawData("WAVEfmt ", 8);
    out << fmtSize << format << channels << rate << quint32(rate * channels * bits / 8)
        << quint16(channels * bits / 8) << bits;
    out.writeRawData("data", 4);
    out << dataSize;
    return h + QByteArray(dataSize, '\0');
}

} // namespace

void TestAlarms::pcmDataOffset_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("offset");

    const QDir data(QStringLiteral(TAVRIX_DATA_DIR));
    QTest::newRow("supplied warning.wav")
        << testsupport::readFile(data.filePath("warning.wav")) << qint64(44);
    QTest::newRow("supplied crash.wav")
        << testsupport::readFile(data.filePath("crash.wav")) << qint64(44);
    QTest::newRow("canonical") << canonicalHeader() << qint64(44);
    QTest::newRow("mono") << canonicalHeader(1, 1) << qint64(0);
    QTest::newRow("48 kHz") << canonicalHeader(1, 2, 48000) << qint64(0);
    QTest::newRow("8 bit") << canonicalHeader(1, 2, 44100, 8) << qint64(0);
    QTest::newRow("float") << canonicalHeader(3) << qint64(0);
    QTest::newRow("longer fmt chunk") << canonicalHeader(1, 2, 44100, 16, 18) << qint64(0);
    QTest::newRow("big-endian RIFX") << QByteArray("RIFX") + canonicalHeader().mid(4) << qint64(0);
    QTest::newRow("raw samples") << QByteArray(4000, '\x10') << qint64(0);
    QTest::newRow("shorter than a header") << canonicalHeader().left(43) << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0);
}

void TestAlarms::pcmDataOffset()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, offset);
    const QString path = workDir->file(QStringLiteral("probe.wav"));
    QVERIFY(testsupport::writeFile(path, bytes));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(AudioSignals::pcmDataOffset(f), offset);
    QCOMPARE(f.pos(), qint64(0));
}

// The window wires its alarm members, signals, button and player together.
void TestAlarms::mainWindowWiring()
{
    testsupport::WorkDir dir;
    QVERIFY(testsupport::writeFile(dir.file("settings.xml"),
                                   "<settings><mode>true</mode>"
                                   "<group_id msd=\"0\" mkp=\"0\">1</group_id>"
                                   "<group_id msd=\"0\" mkp=\"1\">1</group_id>"
                                   "<group_id msd=\"0\" mkp=\"2\">1</group_id></settings>"));
    MainWindow w;
    QVERIFY(w.audio);
    struct Journalled
    {
        Battery* bat;
        bool started;
        bool confirmed;
    };
    QVector<Journalled> journal;
    connect(&w, &MainWindow::addJournalEvent, this,
            [&](Battery* bat, bool started, bool confirmed, bool) {
                journal.append({bat, started, confirmed});
            });
    QSignalSpy warning(&w, &MainWindow::startWarningSound);
    QSignalSpy stop(&w, &MainWindow::stopSounds);

    qint64 clockMs = 0;
    w.alarms->setClock([&clockMs] { return clockMs; });
    w.updateBatteriesState(); // Off -> Normal everywhere
    QCOMPARE(journal.count(), 0);
    Battery& a = w.battery(0, 0);
    QCOMPARE(a.getGroupId(), 1);
    w.battery(0, 1).setVolt(12.0);
    w.battery(0, 2).setVolt(12.0);
    a.setVolt(12.0 + 1.25 * 3 / 2);
    w.updateBatteriesState();
    QCOMPARE(journal.count(), 1);
    QCOMPARE(journal.at(0).bat, &a);
    QVERIFY(journal.at(0).started);
    QCOMPARE(warning.count(), 1);
    QCOMPARE(w.audio->currentSound(), QStringLiteral("warning.wav"));

    auto* confirmButton = w.findChild<QPushButton*>(QStringLiteral("pb_confirm_crashes"));
    QVERIFY(confirmButton);
    QCOMPARE(confirmButton->text(), QStringLiteral("Подтвердить аварии"));
    // Half a second after it came up nobody has seen it: the click leaves it waiting.
    clockMs += 500;
    confirmButton->click();
    QCOMPARE(journal.count(), 1);
    QVERIFY(!a.getIsConfirmed());
    QCOMPARE(w.audio->currentSound(), QStringLiteral("warning.wav"));
    clockMs += 1000;
    stop.clear();
    confirmButton->click();
    QCOMPARE(journal.count(), 2);
    QVERIFY(journal.at(1).confirmed);
    QCOMPARE(stop.count(), 1);
    QVERIFY(!w.audio->isPlaying());
    QVERIFY(a.getIsConfirmed());

    // The polling cycle's entry: the device fell silent.
    a.setTurnedOff(true);
    w.runAlarmStep(&a);
    QCOMPARE(journal.count(), 3);
    QVERIFY(!journal.at(2).started);
}

QTEST_MAIN(TestAlarms)
#include "tst_alarms.moc"
