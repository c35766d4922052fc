#pragma once

#include "model/battery.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <limits>

// What a journal line records.
//
//  - Alarm: a battery's warning or emergency begins, ends or is confirmed; the line holds the
//    battery's values and deviations (the journal's original line, byte for byte as always).
//  - Every other kind records what happened in words (text()), with a group (1..6, 0: none), a
//    battery number (1..128, 0: none), whether it begins (or is a one-off) or ends, and
//    whether it is a confirmation:
//      Communication  a cell's values stopped or came back ("Нет связи", "Нет датчика");
//      Shelving       an alarm or a cell taken out of service for a time, or back;
//      Silence        the operator silenced the sound;
//      ParameterWrite a device parameter written by the sensor service;
//      SettingsChange settings applied, or refused when loaded;
//      Fault          a fault of the program's own (a store or the journal that cannot be
//                     written, a broker that refuses the credentials).
//
// In journal.html a line of another kind is a paragraph with a class of its own,
// <p class="comm">…</p>, which a loader that does not know the class skips: older programs
// look for a literal "<p>" and never see it, and this one skips classes it does not know.
enum class EventKind
{
    Alarm,
    Communication,
    Shelving,
    Silence,
    ParameterWrite,
    SettingsChange,
    Fault,
};

// The kind's name: the class of its paragraph in journal.html and its name in published events
// ("alarm", "comm", "shelving", "silence", "write", "settings", "fault").
QLatin1String eventKindName(EventKind kind);
// The kind a name names; Alarm for a name this program does not know.
EventKind eventKindOf(QLatin1String name);

// One journal event. A plain value, registered as "Event", so it can cross to the journal's
// thread.
class Event
{
public:
    Event() = default;
    // An alarm line with the battery's and its group's values now; call it on the battery's
    // thread.
    Event(Battery* bat, bool isStarted, bool isConfirmed);
    Event(int msd, int mkp, int groupId, QDateTime dateTime, double temperature, double volt,
          double diffTemp, double diffVolt, bool isStarted, bool isConfirmed,
          MKPState stateTemperature, MKPState stateVoltage);
    // The same with the time as milliseconds since the epoch: no time-zone lookup.
    Event(int msd, int mkp, int groupId, qint64 epochMs, double temperature, double volt,
          double diffTemp, double diffVolt, bool isStarted, bool isConfirmed,
          MKPState stateTemperature, MKPState stateVoltage);

    // A line of any kind but Alarm: group 0..6 (0: none), battery number 1..128 (0: none),
    // the words (one line; the journal escapes what HTML needs), the time (now when left out).
    static Event note(EventKind kind, int groupId, int batteryNumber, bool isStarted,
                      bool isConfirmed, const QString& text,
                      qint64 epochMs = QDateTime::currentMSecsSinceEpoch());

    EventKind kind() const { return kind_; }
    // The words of a non-alarm line; empty for an alarm.
    QString text() const { return text_; }

    // Local time; invalid for a default event.
    QDateTime getDateTime() const;
    bool hasTime() const { return epochMs != kNoTime; }
    qint64 getEpochMs() const { return epochMs; }
    int getMSD() const { return msd; }
    int getMKP() const { return mkp; }
    int getGroupId() const { return groupId; }
    double getTemperature() const { return temperature; }
    double getVolt() const { return volt; }
    double getDiffTemp() const { return diffTemp; }
    double getDiffVolt() const { return diffVolt; }
    MKPState getStateTemperature() const { return stateTemperature; }
    MKPState getStateVoltage() const { return stateVoltage; }
    bool getIsStarted() const { return isStarted; }
    bool getIsConfirmed() const { return isConfirmed; }
    // Wide arithmetic: a battery number read from a foreign journal may be any int. 0 for a
    // line about no battery.
    int getBatN() const { return int(qint64(msd) * 8 + mkp + 1); }

private:
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
    qint64 epochMs = kNoTime;
    int msd = 0;
    int mkp = 0;
    int groupId = 0;
    double temperature = 0.0;
    double volt = 0.0;
    double diffTemp = 0.0;
    double diffVolt = 0.0;
    MKPState stateTemperature = Off;
    MKPState stateVoltage = Off;
    bool isStarted = false;
    bool isConfirmed = false;
    EventKind kind_ = EventKind::Alarm;
    QString text_;
};

Q_DECLARE_METATYPE(Event)
