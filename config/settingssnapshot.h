#pragma once

#include "model/battery.h"
#include "model/mkpsettings.h"

#include <QList>
#include <QString>
#include <QVector>

class GlobalSettings;

// What the settings page's Apply can change and the journal records: thresholds, the cells'
// own limits, and the groups (members, device address, first channel).
struct SettingsSnapshot
{
    MKPSettings thresholds;
    QVector<int> groupOf;      // per battery id: its group, 0 for none
    QVector<int> address;      // per group 1..6 (index 0 unused)
    QVector<int> firstChannel; // likewise

    static SettingsSnapshot take(const GlobalSettings& settings,
                                 const QList<QList<Battery>>& batteries);

    // One journal line per area that changed, old → new; group 0 for the installation's
    // thresholds and limits. Nothing when nothing changed.
    struct Change
    {
        int group = 0;
        QString text;
        bool operator==(const Change& o) const { return group == o.group && text == o.text; }
    };
    QVector<Change> changesTo(const SettingsSnapshot& after) const;
};
