#pragma once

#include "alarm/alarmregistry.h"

#include <QWidget>

class QPushButton;

// The alarm summary of the top bar: how many emergencies, warnings and communication alarms are
// active, each split into unconfirmed and confirmed. Words and marks carry the meaning; colour
// only repeats it. A click on it asks for the alarm list.
class AlarmSummaryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AlarmSummaryWidget(QWidget* parent = nullptr);

    void setCounts(const AlarmRegistry::Counts& counts);
    // The summary as the operator reads it, one part per kind of alarm.
    QStringList texts() const;

    // The mark of a group in the group list: its worst active alarm, empty when there is none.
    static QString groupMark(MKPState worst, bool communication);

signals:
    void clicked();

private:
    enum Kind
    {
        Emergencies,
        Warnings,
        Communication,
        Shelved,
        KindCount
    };
    QPushButton* parts[KindCount] = {};
};
