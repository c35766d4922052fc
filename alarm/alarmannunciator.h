#pragma once

#include "model/battery.h"

#include <QList>
#include <QObject>

class AudioSignals;
class GlobalSettings;

// Decides what follows from the evaluation of the batteries: which state changes become journal
// requests (start, end, confirmation of a warning or an emergency), which sound plays (the crash
// sound before the warning sound) and when it stops. It works over the main window's battery
// table and alarm switches and asks the player only whether it is playing.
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

signals:
    void addJournalEvent(Battery* bat, bool isStarted, bool isConfirmed, bool saveIntoFile);
    void startWarningSound();
    void startCrashSound();
    void stopSounds();

private:
    template <typename Predicate> bool anyBattery(Predicate pred) const;
    bool isUnconfirmedAlarm(const Battery& b, MKPState state) const;
    static int journalChange(MKPState oldState, MKPState newState, bool confirmed);

    QList<QList<Battery>>* batteries;
    const GlobalSettings* settings;
    const AudioSignals* player;
};
