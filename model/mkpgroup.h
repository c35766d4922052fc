#pragma once

#include <QList>
#include <QString>

class Battery;
class QRadioButton;

// A set of batteries the operator declares alike; its averages are the reference against
// which each member is judged. Members are non-owning pointers into the battery table.
class MKPGroup
{
public:
    explicit MKPGroup(int id);

    int id() const { return groupId; }
    int getSize() const { return members.size(); }

    void addBattery(Battery* battery);
    Battery* getBattery(int index) const;
    // The battery's 1-based place in this group; 0 when it is not a member.
    int positionOf(const Battery* battery) const
    {
        return int(members.indexOf(const_cast<Battery*>(battery))) + 1;
    }
    void clearGroup();

    void calcAverageTemp();
    void calcAverageVolt();
    void recalculate();

    double getAverageTemperature();
    double getAverageVoltage();

    void setRadioButton(QRadioButton* button);
    QRadioButton* radioButton() const { return rb; }
    void ignoreAverageValues(bool ignore);
    bool ignoresAverageValues() const { return ignoreAverages; }
    void updateValues();
    void updateRB();

    // False while no member delivers values (all switched off or without data): the averages
    // are unknown, not 0.
    bool hasAverages() const { return counted > 0; }

    // The label text of the group's radio button for the current averages.
    QString labelText() const;

private:
    int groupId;
    double averageTemperature = 0.0;
    double averageVoltage = 0.0;
    bool ignoreAverages = true;
    int counted = 0; // members in the last average
    QList<Battery*> members;
    QRadioButton* rb = nullptr;
};

// How a cell is named wherever the operator reads it: its battery number 1..128 with its group
// and place in the group beside it, "53 (3/11)"; the number alone outside a group.
QString cellName(int batteryNumber, int group, int position);
