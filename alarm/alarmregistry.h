#pragma once

#include "model/battery.h"

#include <QMap>
#include <QString>
#include <QVector>

#include <cmath>

// What an alarm is about.
enum class AlarmQuantity : int
{
    Voltage = 0,
    Temperature = 1,
    Communication = 2,
};

// Why it was raised.
enum class AlarmSource : int
{
    Deviation = 0, // beyond a threshold around the group's average
    Absolute = 1,  // beyond a limit of the installation
    NoLink = 2,    // the device, the module or the channel to them does not answer
    NoSensor = 3,  // the device answers but reports no sensor on the cell's channel
};

// One alarm as the operator handles it: one cell, one quantity.
struct AlarmKey
{
    int battery = -1; // 0..127, the battery's id
    AlarmQuantity quantity = AlarmQuantity::Voltage;

    bool operator<(const AlarmKey& o) const
    {
        return battery != o.battery ? battery < o.battery : quantity < o.quantity;
    }
    bool operator==(const AlarmKey& o) const
    {
        return battery == o.battery && quantity == o.quantity;
    }
};

// How an alarm stands, in the words of the alarm list.
enum class AlarmStatus : int
{
    UnconfirmedActive = 0,
    ConfirmedActive = 1,
    ReturnedUnconfirmed = 2,
    Shelved = 3,
};

struct AlarmEntry
{
    AlarmKey key;
    int group = 0;    // 1..6
    int position = 0; // 1-based place of the cell within its group
    AlarmSource source = AlarmSource::Deviation;
    MKPState severity = Warning; // while active: now; once returned: the last one
    bool active = true;
    bool confirmed = false;
    bool silenced = false;
    bool stale = false;   // the cell's values stopped coming: its state is unknown
    qint64 startMs = 0;   // raised
    qint64 changedMs = 0; // raised or last changed severity: what the operator has seen since
    double value = std::nan("");
};

// A shelving: one alarm, or every alarm of a cell (quantity absent), out of the way for a time.
struct AlarmShelving
{
    int battery = -1;
    bool wholeCell = false;
    AlarmQuantity quantity = AlarmQuantity::Voltage;
    qint64 untilMs = 0;
    QString reason;
};

// The alarms the operator has to deal with, after the lifecycle of ISA-18.2: an alarm is raised
// unconfirmed; it stays listed until it has both returned to normal and been confirmed; a change
// of its severity asks for a new confirmation; silencing stops the sound of the alarms present
// without confirming them; shelving takes an alarm (or a whole cell) out of sound and blinking for
// a bounded time. The registry only keeps the book: the caller journals and sounds what it
// reports.
class AlarmRegistry
{
public:
    static constexpr qint64 maxShelvingMs = 8LL * 3600 * 1000;
    static constexpr qint64 confirmAllMinAgeMs = 1000;

    enum class Transition
    {
        None,
        Raised,   // new, or active again after it had returned
        Changed,  // active, other severity or source
        Returned, // back to normal, still unconfirmed: stays listed
        Cleared,  // back to normal and confirmed: gone from the list
    };

    // The evaluation of one quantity of one cell: severity Normal or Off means no alarm.
    Transition update(const AlarmKey& key, MKPState severity, AlarmSource source, double value,
                      qint64 nowMs, int group = 0, int position = 0);
    // The cell's values stopped (true) or came back (false): its alarms are kept, state unknown.
    void setStale(int battery, bool stale);

    // Confirms one alarm; false when it was not waiting for a confirmation.
    bool confirm(const AlarmKey& key);
    // Confirms every unconfirmed alarm the operator has seen for at least minAgeMs.
    QVector<AlarmKey> confirmAll(qint64 nowMs, qint64 minAgeMs = confirmAllMinAgeMs);
    // Stops the sound of the alarms present; a new or changed alarm sounds again.
    void silence();

    // Shelving, the time capped at maxShelvingMs; false for a non-positive time.
    bool shelve(const AlarmKey& key, qint64 nowMs, qint64 durationMs, const QString& reason);
    bool shelveCell(int battery, qint64 nowMs, qint64 durationMs, const QString& reason);
    // Lifts the shelving of one alarm or of a whole cell; false when there was none.
    bool unshelve(const AlarmKey& key);
    bool unshelveCell(int battery);
    // Ends every shelving whose time has run out and returns them.
    QVector<AlarmShelving> expireShelving(qint64 nowMs);

    bool isShelved(const AlarmKey& key, qint64 nowMs) const;
    AlarmStatus status(const AlarmEntry& e, qint64 nowMs) const;

    // The sound the present alarms ask for: Emergency (crash), Warning, or Normal (silence).
    MKPState soundRequired(qint64 nowMs, bool warningSound = true, bool crashSound = true) const;
    // The cell still waits for a confirmation of one of its (unshelved) alarms: its tile blinks.
    bool cellUnconfirmed(int battery, qint64 nowMs) const;
    bool cellHasAlarm(int battery) const;

    struct Counts
    {
        int emergencyUnconfirmed = 0, emergencyConfirmed = 0;
        int warningUnconfirmed = 0, warningConfirmed = 0;
        int communicationUnconfirmed = 0, communicationConfirmed = 0;
        int shelved = 0;
        bool operator==(const Counts& o) const;
    };
    // Active alarms only; shelved ones are counted apart.
    Counts counts(qint64 nowMs) const;
    // The worst active, unshelved alarm of a group: Emergency, Warning or Normal; comm tells
    // whether a communication alarm is among them.
    MKPState worstOfGroup(int group, qint64 nowMs, bool* comm = nullptr) const;

    const AlarmEntry* find(const AlarmKey& key) const;
    // The list, oldest first.
    QVector<AlarmEntry> entries() const;
    QVector<AlarmShelving> shelvings() const { return shelf; }
    bool isEmpty() const { return book.isEmpty(); }
    void clear();

private:
    const AlarmShelving* shelvingOf(const AlarmKey& key, qint64 nowMs) const;

    QMap<AlarmKey, AlarmEntry> book;
    QVector<AlarmShelving> shelf;
};
