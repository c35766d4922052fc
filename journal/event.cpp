/*
 * Builds journal events in three ways: a snapshot of a live battery and its group, an event
 * rebuilt from stored fields, and a non-alarm note with words and a battery number. It also maps
 * each EventKind to its short name and back through one table. The date-time constructor hands off
 * to the epoch constructor, so every event keeps its time as milliseconds.
 */
#include "event.h"

#include "model/mkpgroup.h"

// The time is always now. A null battery leaves every value at its default, so the line keeps only
// the time and the two flags.
Event::Event(Battery* bat, bool isStarted, bool isConfirmed)
    : epochMs(QDateTime::currentMSecsSinceEpoch()), isStarted(isStarted), isConfirmed(isConfirmed)
{
    if (!bat)
        return;
    msd = bat->getMSD();
    mkp = bat->getMKP();
    groupId = bat->getGroupId();
    temperature = bat->getTemperature();
    volt = bat->getVolt();
    // A battery with no group keeps both deviations at 0.
    if (MKPGroup* group = bat->getGroup()) {
        diffTemp = temperature - group->getAverageTemperature();
        diffVolt = volt - group->getAverageVoltage();
    }
    stateTemperature = bat->getStateTemperature();
    stateVoltage = bat->getStateVoltage();
}

// An invalid date-time becomes kNoTime, so hasTime() is false and getDateTime() gives an invalid
// value.
Event::Event(int msd, int mkp, int groupId, QDateTime dateTime, double temperature, double volt,
             double diffTemp, double diffVolt, bool isStarted, bool isConfirmed,
             MKPState stateTemperature, MKPState stateVoltage)
    : Event(msd, mkp, groupId, dateTime.isValid() ? dateTime.toMSecsSinceEpoch() : kNoTime,
            temperature, volt, diffTemp, diffVolt, isStarted, isConfirmed, stateTemperature,
            stateVoltage)
{
}

Event::Event(int msd, int mkp, int groupId, qint64 epochMs, double temperature, double volt,
             double diffTemp, double diffVolt, bool isStarted, bool isConfirmed,
             MKPState stateTemperature, MKPState stateVoltage)
    : epochMs(epochMs), msd(msd), mkp(mkp), groupId(groupId), temperature(temperature), volt(volt),
      diffTemp(diffTemp), diffVolt(diffVolt), stateTemperature(stateTemperature),
      stateVoltage(stateVoltage), isStarted(isStarted), isConfirmed(isConfirmed)
{
}

QDateTime Event::getDateTime() const
{
    return hasTime() ? QDateTime::fromMSecsSinceEpoch(epochMs) : QDateTime();
}

Event Event::note(EventKind kind, int groupId, int batteryNumber, bool isStarted, bool isConfirmed,
                  const QString& text, qint64 epochMs)
{
    Event e;
    e.epochMs = epochMs;
    e.kind_ = kind;
    e.groupId = groupId;
    // Number 0 (no battery) gives MSD 0, MKP -1, so that getBatN() gives it back.
    const int index = batteryNumber - 1;
    // Example: battery 10 gives index 9, so MSD 1 and MKP 1, and getBatN() gives 1*8+1+1 = 10. Any
    // number below 1 takes the no-battery pair.
    e.msd = index >= 0 ? index / 8 : 0;
    e.mkp = index >= 0 ? index % 8 : -1;
    e.isStarted = isStarted;
    e.isConfirmed = isConfirmed;
    e.text_ = text;
    return e;
}

namespace {

struct KindName
{
    EventKind kind;
    const char* name;
};
// This table holds all seven kinds with distinct names, and both lookups scan it.
constexpr KindName kindNames[] = {
    {EventKind::Alarm, "alarm"},          {EventKind::Communication, "comm"},
    {EventKind::Shelving, "shelving"},    {EventKind::Silence, "silence"},
    {EventKind::ParameterWrite, "write"}, {EventKind::SettingsChange, "settings"},
    {EventKind::Fault, "fault"},
};

} // namespace

QLatin1String eventKindName(EventKind kind)
{
    for (const KindName& k : kindNames)
        if (k.kind == kind)
            return QLatin1String(k.name);
    // Reached only for a value outside the enumerators.
    return QLatin1String("alarm");
}

EventKind eventKindOf(QLatin1String name)
{
    for (const KindName& k : kindNames)
        if (name == QLatin1String(k.name))
            return k.kind;
    // A name not in the table gives Alarm, the same result as "alarm" itself. kindOfClass in the
    // journal relies on this to skip unknown classes.
    return EventKind::Alarm;
}
