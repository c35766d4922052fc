#pragma once

#include "alarm/alarmregistry.h"
#include "model/battery.h"

#include <QList>
#include <QObject>

#include <functional>

class AudioSignals;
class GlobalSettings;

// Decides what follows from the evaluation of the batteries: which state changes become journal
// requests (start, end, confirmation of a warning or an emergency), which sound plays (the crash
// sound before the warning sound) and when it stops. It works over the main window's battery
// table and alarm switches and asks the player only whether it is playing.
//
// Each alarm (one quantity of one cell) is also kept in an AlarmRegistry, which gives the
// operator the alarm list, confirmation of one alarm, silencing, shelving and the rule that
// "Подтвердить аварии" confirms only what has been shown for a second. The sound follows the
// registry: the most severe alarm that is unconfirmed, not silenced and not shelved.
class AlarmAnnunciator : public QObject
{
    Q_OBJECT
public:
    AlarmAnnunciator(QList<QList<Battery>>* batteries, const GlobalSettings* settings,
                     const AudioSignals* player, QObject* parent = nullptr);

    // Evaluates one switched-on or just switched-off battery and journals and sounds its changes.
    void runAlarmStep(Battery* bat);
    // The alarm step for every switched-on battery of the table.
    void updateBatteriesState();
    // Turns the battery's state changes (or, when confirming, its alarms) into journal requests.
    bool writeToJournal(Battery* bat, bool confirmed);
    // Starts, replaces or stops the sound after bat changed.
    void startStopAudio(Battery* bat);
    // The operator's confirmation: journals every unconfirmed alarm, confirms every battery and
    // silences the sound.
    void confirmAlarms();

    // Time in ms since the epoch; tests give a clock of their own.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);
    qint64 now() const { return clock(); }

    const AlarmRegistry& registry() const { return book; }

    // One alarm of the list confirmed (its journal line written); false when it was not waiting.
    bool confirmAlarm(const AlarmKey& key);
    // Stops the sound of the present alarms without confirming them.
    void silence();
    // Shelving for maintenance, at most eight hours; journaled through shelvingChanged.
    bool shelve(const AlarmKey& key, qint64 durationMs, const QString& reason);
    bool shelveCell(int battery, qint64 durationMs, const QString& reason);
    bool unshelve(const AlarmKey& key);
    bool unshelveCell(int battery);
    // Ends the shelvings whose time ran out (a one-second timer calls it too).
    void expireShelving();
    // Polling stopped (false) or started (true): while stopped nothing sounds, whatever the
    // operator does in the list or a shelving running out; starting sounds what is due.
    void setMonitoring(bool on);

    // The cell's values stopped coming (a silent device or link, or no sensor on its channel):
    // the battery is marked without data (its tile says why, it leaves the averages), a
    // communication alarm is raised and its other alarms are kept, their state unknown; the
    // alarm step leaves it alone until communicationRestored.
    void communicationLost(Battery* bat, AlarmSource why);
    // Values came back: the battery takes part again (the caller evaluates it next) and the
    // communication alarm returns to normal.
    void communicationRestored(Battery* bat);

signals:
    void addJournalEvent(Battery* bat, bool isStarted, bool isConfirmed, bool saveIntoFile);
    void startWarningSound();
    void startCrashSound();
    void stopSounds();
    // The registry changed: the alarm list, the summary and the group marks refresh.
    void alarmsChanged();
    // A communication alarm begins or ends, or the operator confirmed it (journal "Нет связи" /
    // "Нет датчика"); started tells whether it was still active.
    void communicationChanged(Battery* bat, bool started, bool confirmed, AlarmSource why);
    // A shelving begins (started, with its time and reason) or ends (by time or lifted).
    void shelvingChanged(const AlarmShelving& shelving, bool started);

private:
    static int journalChange(MKPState oldState, MKPState newState, bool confirmed);
    Battery* batteryById(int id) const;
    int positionInGroup(const Battery* bat) const;
    // Brings the registry in line with the battery's evaluated states.
    void recordInRegistry(Battery* bat);
    // The tile blinks while the cell has an unconfirmed, unshelved alarm.
    void syncConfirmation(Battery* bat);
    void applySound();

    QList<QList<Battery>>* batteries;
    const GlobalSettings* settings;
    const AudioSignals* player;
    bool monitoring = true;
    AlarmRegistry book;
    Clock clock;
};
