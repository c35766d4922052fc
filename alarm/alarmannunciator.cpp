#include "alarmannunciator.h"

#include "alarm/audiosignals.h"
#include "config/globalsettings.h"

namespace {

bool isAlarm(MKPState s)
{
    return s == Warning || s == Emergency;
}

} // namespace

AlarmAnnunciator::AlarmAnnunciator(QList<QList<Battery>>* batteries, const GlobalSettings* settings,
                                   const AudioSignals* player, QObject* parent)
    : QObject(parent), batteries(batteries), settings(settings), player(player)
{
}

template <typename Predicate> bool AlarmAnnunciator::anyBattery(Predicate pred) const
{
    for (const QList<Battery>& row : qAsConst(*batteries))
        for (const Battery& b : row)
            if (pred(b))
                return true;
    return false;
}

// An alarm in the given overall state that still waits for the operator and may sound.
bool AlarmAnnunciator::isUnconfirmedAlarm(const Battery& b, MKPState state) const
{
    return b.getState() == state && !b.getIsConfirmed() && b.getGroupId() != 0;
}

void AlarmAnnunciator::runAlarmStep(Battery* bat)
{
    bat->updateState();
    // Batteries outside the operator's groups never journal and never sound.
    if (bat->getGroupId() == 0)
        return;
    if (bat->getStateVoltage() == Normal && bat->getOldStateVoltage() == Normal &&
        bat->getStateTemperature() == Normal && bat->getOldStateTemperature() == Normal)
        return;
    writeToJournal(bat, false);
    if (!bat->getIsConfirmed())
        startStopAudio(bat);
}

void AlarmAnnunciator::updateBatteriesState()
{
    for (QList<Battery>& row : *batteries)
        for (Battery& b : row)
            if (!b.isTurnedOff())
                runAlarmStep(&b);
}

// The request a quantity's change makes: none (-1), an end (0) or a start (1).
int AlarmAnnunciator::journalChange(MKPState oldState, MKPState newState, bool confirmed)
{
    if (!isAlarm(oldState) && !isAlarm(newState))
        return -1;
    if (oldState != newState || confirmed)
        return newState >= oldState ? 1 : 0;
    return -1;
}

bool AlarmAnnunciator::writeToJournal(Battery* bat, bool confirmed)
{
    const int volt = journalChange(bat->getOldStateVoltage(), bat->getStateVoltage(), confirmed);
    const int temp =
        journalChange(bat->getOldStateTemperature(), bat->getStateTemperature(), confirmed);
    if (volt >= 0)
        emit addJournalEvent(bat, volt == 1, confirmed, true);
    // An event's line holds the battery's values, not which quantity changed: the same request
    // for the temperature would file the very same line a second time.
    if (temp >= 0 && temp != volt)
        emit addJournalEvent(bat, temp == 1, confirmed, true);
    return true;
}

void AlarmAnnunciator::startStopAudio(Battery* bat)
{
    const bool emergencySounds = settings->emergencyAlarmActive();
    const bool warningSounds = settings->warningAlarmActive();

    if (emergencySounds && bat->getState() == Emergency) {
        emit startCrashSound();
        return;
    }
    if (warningSounds && bat->getState() == Warning) {
        // An unconfirmed emergency elsewhere keeps the crash sound. Any emergency counts, a
        // temperature one as much as a voltage one: a new warning must not turn a thermal
        // emergency's siren into the softer chime.
        const bool crashKeepsPlaying = emergencySounds && anyBattery([this](const Battery& b) {
                                           return isUnconfirmedAlarm(b, Emergency);
                                       });
        if (!crashKeepsPlaying)
            emit startWarningSound();
        return;
    }
    if (!player || !player->isPlaying())
        return;
    const bool stillJustified = anyBattery([=](const Battery& b) {
        return (emergencySounds && isUnconfirmedAlarm(b, Emergency)) ||
               (warningSounds && isUnconfirmedAlarm(b, Warning));
    });
    if (!stillJustified)
        emit stopSounds();
}

void AlarmAnnunciator::confirmAlarms()
{
    for (QList<Battery>& row : *batteries) {
        for (Battery& b : row) {
            if ((isAlarm(b.getStateVoltage()) || isAlarm(b.getStateTemperature())) &&
                !b.getIsConfirmed() && b.getGroupId() != 0)
                writeToJournal(&b, true);
            b.setIsConfirmed(true);
        }
    }
    emit stopSounds();
}
