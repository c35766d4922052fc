/*
 * Turns each poll's evaluated battery states into registry entries, journal requests and sound
 * signals, and routes the operator's confirmations, silencing and shelving through the same
 * registry. runAlarmStep is the per-battery path: it skips cells without data, evaluates, records
 * in the registry and, only when a quantity is or was off Normal, journals and decides the sound
 * again. The operator's actions and shelving expiry end in much the same way: they sync the
 * affected tiles' confirmation flag, run applySound again and emit alarmsChanged so the list reads
 * the registry again. Batteries are found by id in the shared table, eight to a row, and every
 * registry time comes from the replaceable clock.
 */
#include "alarmannunciator.h"

#include "alarm/audiosignals.h"
#include "config/globalsettings.h"
#include "model/absolutelimits.h"
#include "model/mkpgroup.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

namespace {

// True only for the two alarm states; every other state, Normal and Off among them, is not an
// alarm.
bool isAlarm(MKPState s)
{
    return s == Warning || s == Emergency;
}

} // namespace

// The clock defaults to wall time in ms since the epoch and setClock replaces it; every time stamp
// given to the registry below is read through now().
AlarmAnnunciator::AlarmAnnunciator(QList<QList<Battery>>* batteries, const GlobalSettings* settings,
                                   const AudioSignals* player, QObject* parent)
    : QObject(parent), batteries(batteries), settings(settings), player(player),
      clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    auto* shelfTimer = new QTimer(this);
    // Expiry is checked once a second, so a shelving ends at most about a second after its time
    // runs out.
    shelfTimer->setInterval(1000);
    connect(shelfTimer, &QTimer::timeout, this, &AlarmAnnunciator::expireShelving);
    shelfTimer->start();
}

void AlarmAnnunciator::setClock(Clock c)
{
    clock = std::move(c);
}

Battery* AlarmAnnunciator::batteryById(int id) const
{
    // Ids pack row and column eight to a row: id 19 is row 2, column 3. A negative id, a row past
    // the table or a column past a shorter row gives nullptr.
    const int msd = id / 8;
    const int mkp = id % 8;
    if (id < 0 || msd >= batteries->size() || mkp >= (*batteries)[msd].size())
        return nullptr;
    return &(*batteries)[msd][mkp];
}

int AlarmAnnunciator::positionInGroup(const Battery* bat) const
{
    // A battery without a group reports position 0.
    const MKPGroup* g = bat->getGroup();
    return g ? g->positionOf(bat) : 0;
}

void AlarmAnnunciator::runAlarmStep(Battery* bat)
{
    // Without values there is nothing to evaluate: its alarms stay as they were, stale, until
    // communicationRestored.
    if (bat->dataLoss() != DataLoss::None)
        return;
    bat->updateState();
    // Batteries outside the operator's groups never journal and never sound.
    if (bat->getGroupId() == 0)
        return;
    recordInRegistry(bat);
    // Only both quantities Normal both now and before stops here; any other state, Off included,
    // goes on, though journalChange files nothing for a change between two non-alarm states.
    if (bat->getStateVoltage() == Normal && bat->getOldStateVoltage() == Normal &&
        bat->getStateTemperature() == Normal && bat->getOldStateTemperature() == Normal)
        return;
    writeToJournal(bat, false);
    startStopAudio(bat);
}

void AlarmAnnunciator::recordInRegistry(Battery* bat)
{
    // One time t serves both updates, so a voltage and a temperature alarm raised in the same step
    // start at the same moment.
    const qint64 t = now();
    const int group = bat->getGroupId();
    const int position = positionInGroup(bat);
    const MKPSettings* s = settings ? settings->getMKPSettings() : nullptr;
    // An alarm is marked Absolute only when settings exist and the absolute-limit state is itself
    // an alarm at least as high, in enum order, as the evaluated state: absolute Emergency with
    // evaluated Warning gives Absolute, absolute Warning with evaluated Emergency gives Deviation.
    const auto source = [s](MKPState absolute, MKPState state) {
        return s && absolute >= state && isAlarm(absolute) ? AlarmSource::Absolute
                                                           : AlarmSource::Deviation;
    };
    // Collects whether any update reported a transition; alarmsChanged is emitted only then, so a
    // step that changed nothing causes no refresh.
    bool changed = false;
    if (!bat->isTurnedOff()) {
        const MKPState v = bat->getStateVoltage();
        const MKPState tState = bat->getStateTemperature();
        const MKPState vAbs = s ? absoluteVoltageState(bat->getVolt(), s->absolute) : Normal;
        const MKPState tAbs =
            s ? absoluteTemperatureState(bat->getTemperature(), s->absolute) : Normal;
        // Group and position travel with the entry so the list can name the cell without looking
        // up the battery.
        changed |=
            book.update({bat->getID(), AlarmQuantity::Voltage}, v, source(vAbs, v), bat->getVolt(),
                        t, group, position) != AlarmRegistry::Transition::None;
        changed |= book.update({bat->getID(), AlarmQuantity::Temperature}, tState,
                               source(tAbs, tState), bat->getTemperature(), t, group,
                               position) != AlarmRegistry::Transition::None;
    } else {
        // Switched off without a word of why: its alarms end, as they always have.
        changed |= book.update({bat->getID(), AlarmQuantity::Voltage}, Off, AlarmSource::Deviation,
                               bat->getVolt(), t) != AlarmRegistry::Transition::None;
        changed |=
            book.update({bat->getID(), AlarmQuantity::Temperature}, Off, AlarmSource::Deviation,
                        bat->getTemperature(), t) != AlarmRegistry::Transition::None;
    }
    // cellUnconfirmed takes the current time, so the flag is checked again on every step, not only
    // after a transition.
    syncConfirmation(bat);
    if (changed)
        emit alarmsChanged();
}

// The tile flag is the inverse of waiting and is written only when the two disagree, so a steady
// state makes no setter call.
void AlarmAnnunciator::syncConfirmation(Battery* bat)
{
    const bool waiting = book.cellUnconfirmed(bat->getID(), now());
    if (waiting == bat->getIsConfirmed())
        bat->setIsConfirmed(!waiting);
}

// Switched-off batteries are skipped; their Off entries are recorded only when runAlarmStep is
// called for them directly.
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
    // Two non-alarm states never make a request. A change, or a confirmation even without one,
    // files a start when the new state is at or above the old one in enum order and an end
    // otherwise: confirming a steady Warning (Warning to Warning) gives 1. An unchanged alarm
    // without confirmation gives -1, so a steady alarm is not journaled again on every poll.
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
    // With volt 1 and temp 1 only one line is filed; with volt -1 or 0 and temp 1 the temperature
    // line is filed too.
    if (volt >= 0)
        emit addJournalEvent(bat, volt == 1, confirmed, true);
    // An event's line holds the battery's values, not which quantity changed: the same request
    // for the temperature would file the very same line a second time.
    if (temp >= 0 && temp != volt)
        emit addJournalEvent(bat, temp == 1, confirmed, true);
    // Returns true in every case; the callers here ignore the result.
    return true;
}

// The battery is unused: the sound is decided from the whole registry, not from the cell that
// changed.
void AlarmAnnunciator::startStopAudio(Battery*)
{
    applySound();
}

void AlarmAnnunciator::setMonitoring(bool on)
{
    // Switching off emits stopSounds unconditionally, while applySound stops only a player that
    // reports playing.
    monitoring = on;
    if (on)
        applySound();
    else
        emit stopSounds();
}

void AlarmAnnunciator::applySound()
{
    // While not monitoring nothing is started, and a running sound is stopped.
    if (!monitoring) {
        if (player && player->isPlaying())
            emit stopSounds();
        return;
    }
    // The registry picks the one sound due now, honouring the warning and emergency switches;
    // Emergency is checked first, and when nothing is due a playing player is stopped.
    const MKPState wanted =
        book.soundRequired(now(), settings->warningAlarmActive(), settings->emergencyAlarmActive());
    // The player ignores a start of what it already plays; asking only for a change keeps the
    // signals to what the operator hears change.
    const QString playing = player ? player->currentSound() : QString();
    if (wanted == Emergency) {
        if (playing != QLatin1String("crash.wav"))
            emit startCrashSound();
    } else if (wanted == Warning) {
        if (playing != QLatin1String("warning.wav"))
            emit startWarningSound();
    } else if (player && player->isPlaying()) {
        emit stopSounds();
    }
}

void AlarmAnnunciator::confirmAlarms()
{
    // Only what the operator has seen for a second: a warning raised just before the click
    // still waits.
    const QVector<AlarmEntry> before = book.entries();
    const QVector<AlarmKey> confirmed = book.confirmAll(now());
    QVector<int> journaled;
    for (const AlarmKey& key : confirmed) {
        Battery* b = batteryById(key.battery);
        if (!b)
            continue;
        if (key.quantity == AlarmQuantity::Communication) {
            for (const AlarmEntry& e : before)
                if (e.key == key)
                    emit communicationChanged(b, e.active, true, e.source);
            continue;
        }
        // One confirmation line per battery: the line holds both quantities.
        if (journaled.contains(key.battery))
            continue;
        journaled.append(key.battery);
        // Ungrouped batteries are confirmed in the registry but never journaled, as in
        // runAlarmStep.
        if (b->getGroupId() != 0)
            writeToJournal(b, true);
    }
    // Every tile is synced again, since the confirmed keys may belong to any cell of the table.
    for (QList<Battery>& row : *batteries)
        for (Battery& b : row)
            syncConfirmation(&b);
    // Stopping first and then applying again restarts whatever is still due, such as an alarm
    // shown for less than a second.
    emit stopSounds();
    applySound();
    emit alarmsChanged();
}

bool AlarmAnnunciator::confirmAlarm(const AlarmKey& key)
{
    Battery* b = batteryById(key.battery);
    const AlarmEntry* found = book.find(key);
    // Fails when the id names no battery or the key is not in the registry; a refused confirm also
    // returns false.
    if (!b || !found)
        return false;
    // Copied before confirm so the communication line carries the entry's values from before the
    // confirmation.
    const AlarmEntry entry = *found;
    if (!book.confirm(key))
        return false;
    if (key.quantity == AlarmQuantity::Communication)
        emit communicationChanged(b, entry.active, true, entry.source);
    else if (b->getGroupId() != 0)
        writeToJournal(b, true);
    syncConfirmation(b);
    applySound();
    emit alarmsChanged();
    return true;
}

void AlarmAnnunciator::silence()
{
    // Silencing leaves confirmation untouched, so tiles are not synced; applySound then starts
    // only what the registry still requires.
    book.silence();
    if (player && player->isPlaying())
        emit stopSounds();
    applySound();
    emit alarmsChanged();
}

bool AlarmAnnunciator::shelve(const AlarmKey& key, qint64 durationMs, const QString& reason)
{
    if (!book.shelve(key, now(), durationMs, reason))
        return false;
    // Only the per-quantity shelvings of this key are announced, not a whole-cell shelving of the
    // same battery.
    for (const AlarmShelving& s : book.shelvings())
        if (!s.wholeCell && s.battery == key.battery && s.quantity == key.quantity)
            emit shelvingChanged(s, true);
    if (Battery* b = batteryById(key.battery))
        syncConfirmation(b);
    applySound();
    emit alarmsChanged();
    return true;
}

bool AlarmAnnunciator::shelveCell(int battery, qint64 durationMs, const QString& reason)
{
    if (!book.shelveCell(battery, now(), durationMs, reason))
        return false;
    // Only whole-cell shelvings of this battery are announced.
    for (const AlarmShelving& s : book.shelvings())
        if (s.wholeCell && s.battery == battery)
            emit shelvingChanged(s, true);
    if (Battery* b = batteryById(battery))
        syncConfirmation(b);
    applySound();
    emit alarmsChanged();
    return true;
}

bool AlarmAnnunciator::unshelve(const AlarmKey& key)
{
    // Gathered before the registry lifts them, so each end signal carries the shelving as it was.
    QVector<AlarmShelving> lifted;
    for (const AlarmShelving& s : book.shelvings())
        if (!s.wholeCell && s.battery == key.battery && s.quantity == key.quantity)
            lifted.append(s);
    if (!book.unshelve(key))
        return false;
    for (const AlarmShelving& s : lifted)
        emit shelvingChanged(s, false);
    if (Battery* b = batteryById(key.battery))
        syncConfirmation(b);
    applySound();
    emit alarmsChanged();
    return true;
}

bool AlarmAnnunciator::unshelveCell(int battery)
{
    // Takes every shelving of the battery, whole-cell and per-quantity alike, and reports an end
    // for each once the lift succeeds.
    QVector<AlarmShelving> lifted;
    for (const AlarmShelving& s : book.shelvings())
        if (s.battery == battery)
            lifted.append(s);
    if (!book.unshelveCell(battery))
        return false;
    for (const AlarmShelving& s : lifted)
        emit shelvingChanged(s, false);
    if (Battery* b = batteryById(battery))
        syncConfirmation(b);
    applySound();
    emit alarmsChanged();
    return true;
}

void AlarmAnnunciator::expireShelving()
{
    const QVector<AlarmShelving> ended = book.expireShelving(now());
    // With nothing expired it returns without touching the sound or the list.
    if (ended.isEmpty())
        return;
    for (const AlarmShelving& s : ended) {
        emit shelvingChanged(s, false);
        if (Battery* b = batteryById(s.battery))
            syncConfirmation(b);
    }
    applySound();
    emit alarmsChanged();
}

void AlarmAnnunciator::communicationLost(Battery* bat, AlarmSource why)
{
    if (!bat)
        return;
    // The data-loss mark is set even for ungrouped batteries, so runAlarmStep skips them too,
    // though no alarm is filed for them.
    bat->setDataLoss(why == AlarmSource::NoSensor ? DataLoss::NoSensor : DataLoss::NoLink);
    if (bat->getGroupId() == 0)
        return;
    // A stale cell shows a dash in the list instead of its last readings.
    book.setStale(bat->getID(), true);
    // Communication carries no reading, so the value is NaN; only a raise or change journals the
    // start.
    const auto t = book.update({bat->getID(), AlarmQuantity::Communication}, Warning, why,
                               std::nan(""), now(), bat->getGroupId(), positionInGroup(bat));
    if (t == AlarmRegistry::Transition::Raised || t == AlarmRegistry::Transition::Changed)
        emit communicationChanged(bat, true, false, why);
    syncConfirmation(bat);
    applySound();
    // The sound is decided again in any case, but the list is told only on a transition.
    if (t != AlarmRegistry::Transition::None)
        emit alarmsChanged();
}

void AlarmAnnunciator::communicationRestored(Battery* bat)
{
    if (!bat)
        return;
    // The mark is cleared before the early return, so the battery is evaluated again even without
    // an active communication alarm.
    bat->setDataLoss(DataLoss::None);
    const AlarmKey key{bat->getID(), AlarmQuantity::Communication};
    const AlarmEntry* e = book.find(key);
    if (!e || !e->active)
        return;
    const AlarmSource why = e->source;
    book.setStale(bat->getID(), false);
    // Back to Normal with the source kept, so the end line names the same cause as the start.
    book.update(key, Normal, why, std::nan(""), now());
    emit communicationChanged(bat, false, false, why);
    syncConfirmation(bat);
    applySound();
    emit alarmsChanged();
}
