#pragma once

#include "alarm/alarmannunciator.h"
#include "alarm/audiosignals.h"
#include "config/globalsettings.h"
#include "model/battery.h"
#include "model/mkpgroup.h"

#include <QList>

#include <functional>

namespace testsupport {

// The battery table, groups, settings, sound player and annunciator of the main window, without
// the window. Every cell starts at the given voltage and temperature in the group groupOf names;
// the annunciator runs on the test's clock (clockMs) and drives the player.
struct AlarmTable
{
    MKPSettings thresholds;
    GlobalSettings settings;
    QList<QList<Battery>> batteries;
    QList<MKPGroup*> groups;
    AudioSignals audio;
    AlarmAnnunciator alarms{&batteries, &settings, &audio};
    qint64 clockMs;

    AlarmTable(const std::function<int(int msd, int mkp)>& groupOf, double volt, double temp,
               qint64 startMs)
        : clockMs(startMs)
    {
        alarms.setClock([this] { return clockMs; });
        settings.setMKPSettings(&thresholds);
        settings.setDefaultSettings();
        for (int g = 0; g <= 8; ++g)
            groups.append(new MKPGroup(g));
        for (int msd = 0; msd < 16; ++msd) {
            batteries.append(QList<Battery>());
            for (int mkp = 0; mkp < 8; ++mkp) {
                batteries[msd].append(Battery(msd * 8 + mkp, msd, mkp));
                Battery& b = batteries[msd].last();
                b.setSettings(&thresholds);
                b.setVolt(volt);
                b.setTemperature(temp);
                groups[groupOf(msd, mkp)]->addBattery(&b);
            }
        }
        QObject::connect(&alarms, &AlarmAnnunciator::startWarningSound, &audio,
                         &AudioSignals::startWarningSound);
        QObject::connect(&alarms, &AlarmAnnunciator::startCrashSound, &audio,
                         &AudioSignals::startCrashSound);
        QObject::connect(&alarms, &AlarmAnnunciator::stopSounds, &audio, &AudioSignals::stopSounds);
        alarms.updateBatteriesState(); // everyone from Off to Normal: nothing to say
    }
    ~AlarmTable() { qDeleteAll(groups); }
    AlarmTable(const AlarmTable&) = delete;
    AlarmTable& operator=(const AlarmTable&) = delete;
};

} // namespace testsupport
