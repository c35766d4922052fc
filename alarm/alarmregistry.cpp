/*
 * Keeps the alarm book, one entry per cell and quantity, beside a separate list of shelvings, and
 * answers what the display and the sound ask of them. update() moves an entry through raised,
 * changed, returned and cleared. confirm() and confirmAll() mark active entries confirmed and
 * erase returned ones, so apart from clear() an entry leaves the book only once it is both back to
 * normal and confirmed. Shelvings are matched by battery and quantity or by whole cell. Every
 * query that honours them takes nowMs and treats a shelving as over once untilMs <= nowMs, even
 * before expireShelving() removes it.
 */
#include "alarmregistry.h"

#include <algorithm>

namespace {

bool isAlarm(MKPState s)
{
    // Any state other than Warning or Emergency counts as no alarm, and update() treats it as a
    // return to normal.
    return s == Warning || s == Emergency;
}

} // namespace

bool AlarmRegistry::Counts::operator==(const Counts& o) const
{
    return emergencyUnconfirmed == o.emergencyUnconfirmed &&
           emergencyConfirmed == o.emergencyConfirmed &&
           warningUnconfirmed == o.warningUnconfirmed && warningConfirmed == o.warningConfirmed &&
           communicationUnconfirmed == o.communicationUnconfirmed &&
           communicationConfirmed == o.communicationConfirmed && shelved == o.shelved;
}

AlarmRegistry::Transition AlarmRegistry::update(const AlarmKey& key, MKPState severity,
                                                AlarmSource source, double value, qint64 nowMs,
                                                int group, int position)
{
    auto it = book.find(key);
    // With no alarm, an unknown or already returned entry gives None, so repeated normal readings
    // change nothing. A confirmed entry is erased. An unconfirmed one stays listed as returned,
    // keeping its last severity and source.
    if (!isAlarm(severity)) {
        if (it == book.end() || !it->active)
            return Transition::None;
        if (it->confirmed) {
            book.erase(it);
            return Transition::Cleared;
        }
        it->active = false;
        it->stale = false;
        it->value = value;
        return Transition::Returned;
    }
    // A new entry starts with startMs equal to changedMs equal to nowMs, so confirmAll() leaves it
    // alone until minAgeMs has passed.
    if (it == book.end()) {
        AlarmEntry e;
        e.key = key;
        e.group = group;
        e.position = position;
        e.source = source;
        e.severity = severity;
        e.startMs = e.changedMs = nowMs;
        e.value = value;
        book.insert(key, e);
        return Transition::Raised;
    }
    AlarmEntry& e = *it;
    // A group of 0 (the default) keeps the placement already stored, so a caller that does not
    // pass it does not wipe it.
    if (group > 0) {
        e.group = group;
        e.position = position;
    }
    e.value = value;
    e.stale = false;
    // A returned entry raised again keeps its startMs and with it its place in entries(), but it
    // needs a new confirmation and sounds again.
    if (!e.active) {
        e.active = true;
        e.severity = severity;
        e.source = source;
        e.confirmed = false;
        e.silenced = false;
        e.changedMs = nowMs;
        return Transition::Raised;
    }
    // With the same severity and source, only the value and the staleness were refreshed: nothing
    // new for the operator.
    if (e.severity == severity && e.source == source)
        return Transition::None;
    e.severity = severity;
    e.source = source;
    // A change of severity or source asks for confirmation again and undoes a silence.
    e.confirmed = false;
    e.silenced = false;
    e.changedMs = nowMs;
    return Transition::Changed;
}

void AlarmRegistry::setStale(int battery, bool stale)
{
    // Communication alarms and returned entries are skipped; update() clears stale on every
    // report, so a returned entry never stays stale.
    for (AlarmEntry& e : book)
        if (e.key.battery == battery && e.key.quantity != AlarmQuantity::Communication && e.active)
            e.stale = stale;
}

bool AlarmRegistry::confirm(const AlarmKey& key)
{
    auto it = book.find(key);
    // An already confirmed entry gives false, so confirming twice changes nothing.
    if (it == book.end() || it->confirmed)
        return false;
    if (!it->active)
        book.erase(it); // returned and now seen: nothing left to handle
    else
        it->confirmed = true;
    return true;
}

QVector<AlarmKey> AlarmRegistry::confirmAll(qint64 nowMs, qint64 minAgeMs)
{
    QVector<AlarmKey> keys;
    for (const AlarmEntry& e : qAsConst(book))
        if (!e.confirmed && nowMs - e.changedMs >= minAgeMs)
            keys.append(e.key);
    // Keys are collected first because confirm() may erase entries, which would break an iteration
    // over book. With minAgeMs 1000, an alarm changed at 5000 ms is confirmed at nowMs 6000 but
    // not at 5999.
    for (const AlarmKey& k : qAsConst(keys))
        confirm(k);
    return keys;
}

void AlarmRegistry::silence()
{
    // Only unconfirmed entries are silenced. update() resets the flag on a raise or change, so the
    // next new alarm sounds.
    for (AlarmEntry& e : book)
        if (!e.confirmed)
            e.silenced = true;
}

bool AlarmRegistry::shelve(const AlarmKey& key, qint64 nowMs, qint64 durationMs,
                           const QString& reason)
{
    if (durationMs <= 0)
        return false;
    // A single-alarm shelving of the same key is replaced rather than stacked; a whole-cell
    // shelving of that battery is left in place.
    unshelve(key);
    AlarmShelving s;
    s.battery = key.battery;
    s.quantity = key.quantity;
    // The time is capped: asking for 10 h at nowMs gives untilMs = nowMs + 8 h.
    s.untilMs = nowMs + std::min(durationMs, maxShelvingMs);
    s.reason = reason;
    shelf.append(s);
    return true;
}

bool AlarmRegistry::shelveCell(int battery, qint64 nowMs, qint64 durationMs, const QString& reason)
{
    if (durationMs <= 0)
        return false;
    // Removes every shelving of the battery, single-alarm ones included, so the one whole-cell
    // entry covers them all.
    unshelveCell(battery);
    AlarmShelving s;
    s.battery = battery;
    s.wholeCell = true;
    s.untilMs = nowMs + std::min(durationMs, maxShelvingMs);
    s.reason = reason;
    shelf.append(s);
    return true;
}

bool AlarmRegistry::unshelve(const AlarmKey& key)
{
    const auto n = shelf.size();
    shelf.erase(std::remove_if(shelf.begin(), shelf.end(),
                               [&](const AlarmShelving& s) {
                                   // Only single-alarm shelvings match; a whole-cell shelving of
                                   // the same battery stays.
                                   return !s.wholeCell && s.battery == key.battery &&
                                          s.quantity == key.quantity;
                               }),
                shelf.end());
    return shelf.size() != n;
}

bool AlarmRegistry::unshelveCell(int battery)
{
    const auto n = shelf.size();
    shelf.erase(std::remove_if(shelf.begin(), shelf.end(),
                               [&](const AlarmShelving& s) { return s.battery == battery; }),
                shelf.end());
    return shelf.size() != n;
}

QVector<AlarmShelving> AlarmRegistry::expireShelving(qint64 nowMs)
{
    QVector<AlarmShelving> ended;
    for (const AlarmShelving& s : qAsConst(shelf))
        if (s.untilMs <= nowMs)
            ended.append(s);
    if (!ended.isEmpty())
        shelf.erase(std::remove_if(shelf.begin(), shelf.end(),
                                   [nowMs](const AlarmShelving& s) { return s.untilMs <= nowMs; }),
                    shelf.end());
    return ended;
}

const AlarmShelving* AlarmRegistry::shelvingOf(const AlarmKey& key, qint64 nowMs) const
{
    // Returns the first match. A whole-cell shelving covers every quantity of its battery, and
    // ones whose time has run out are skipped even while still in shelf.
    for (const AlarmShelving& s : shelf)
        if (s.battery == key.battery && (s.wholeCell || s.quantity == key.quantity) &&
            s.untilMs > nowMs)
            return &s;
    return nullptr;
}

bool AlarmRegistry::isShelved(const AlarmKey& key, qint64 nowMs) const
{
    return shelvingOf(key, nowMs) != nullptr;
}

AlarmStatus AlarmRegistry::status(const AlarmEntry& e, qint64 nowMs) const
{
    // Shelving outranks every other state, so a shelved returned entry also reads Shelved.
    if (isShelved(e.key, nowMs))
        return AlarmStatus::Shelved;
    if (!e.active)
        return AlarmStatus::ReturnedUnconfirmed;
    return e.confirmed ? AlarmStatus::ConfirmedActive : AlarmStatus::UnconfirmedActive;
}

MKPState AlarmRegistry::soundRequired(qint64 nowMs, bool warningSound, bool crashSound) const
{
    MKPState wanted = Normal;
    for (const AlarmEntry& e : book) {
        // Only active, unconfirmed, unsilenced and unshelved entries sound. An Emergency with
        // crashSound returns at once, while a Warning is only remembered, so an Emergency further
        // on still wins. With crashSound false an Emergency makes no sound at all.
        if (!e.active || e.confirmed || e.silenced || isShelved(e.key, nowMs))
            continue;
        if (e.severity == Emergency && crashSound)
            return Emergency;
        if (e.severity == Warning && warningSound)
            wanted = Warning;
    }
    return wanted;
}

bool AlarmRegistry::cellUnconfirmed(int battery, qint64 nowMs) const
{
    // Returned but unconfirmed entries count too, since activity is not tested.
    for (const AlarmEntry& e : book)
        if (e.key.battery == battery && !e.confirmed && !isShelved(e.key, nowMs))
            return true;
    return false;
}

bool AlarmRegistry::cellHasAlarm(int battery) const
{
    // Unlike cellUnconfirmed(), shelved and confirmed alarms count here.
    for (const AlarmEntry& e : book)
        if (e.key.battery == battery && e.active)
            return true;
    return false;
}

AlarmRegistry::Counts AlarmRegistry::counts(qint64 nowMs) const
{
    Counts c;
    for (const AlarmEntry& e : book) {
        if (!e.active)
            continue;
        // A shelved alarm is counted once, whatever its severity or confirmation.
        if (isShelved(e.key, nowMs)) {
            ++c.shelved;
            continue;
        }
        int* const slot[2][3] = {
            {&c.emergencyUnconfirmed, &c.warningUnconfirmed, &c.communicationUnconfirmed},
            {&c.emergencyConfirmed, &c.warningConfirmed, &c.communicationConfirmed}};
        // Communication goes to column 2 whatever its severity; other quantities go by severity. A
        // confirmed voltage Warning lands in slot[1][1], which is warningConfirmed.
        const int kind = e.key.quantity == AlarmQuantity::Communication ? 2
                         : e.severity == Emergency                      ? 0
                                                                        : 1;
        ++*slot[e.confirmed ? 1 : 0][kind];
    }
    return c;
}

MKPState AlarmRegistry::worstOfGroup(int group, qint64 nowMs, bool* comm) const
{
    MKPState worst = Normal;
    // comm is optional and is reset first, so it reports only this group.
    if (comm)
        *comm = false;
    for (const AlarmEntry& e : book) {
        if (e.group != group || !e.active || isShelved(e.key, nowMs))
            continue;
        if (e.key.quantity == AlarmQuantity::Communication && comm)
            *comm = true;
        worst = std::max(worst, e.severity);
    }
    return worst;
}

const AlarmEntry* AlarmRegistry::find(const AlarmKey& key) const
{
    auto it = book.constFind(key);
    // The pointer points into the book and dangles once that entry is erased.
    return it == book.constEnd() ? nullptr : &*it;
}

QVector<AlarmEntry> AlarmRegistry::entries() const
{
    QVector<AlarmEntry> list;
    list.reserve(book.size());
    for (const AlarmEntry& e : book)
        list.append(e);
    // The map yields battery-then-quantity order, and the stable sort keeps that order among
    // alarms raised in the same millisecond.
    std::stable_sort(list.begin(), list.end(), [](const AlarmEntry& a, const AlarmEntry& b) {
        return a.startMs < b.startMs;
    });
    return list;
}

void AlarmRegistry::clear()
{
    // Shelvings are kept; only the book is emptied.
    book.clear();
}
