/*
 * A group keeps non-owning pointers to its members and sets each member's back-pointer to itself.
 * Its voltage and temperature averages skip switched-off members; both averages write the shared
 * count `counted`, which tells "no data" apart from a real 0. getAverageTemperature and
 * getAverageVoltage recompute before returning and refresh the radio button label, which labelText
 * formats. cellName builds the name a cell is shown under.
 */
#include "mkpgroup.h"

#include "battery.h"

#include <QCoreApplication>
#include <QRadioButton>

#include <cstdio>

MKPGroup::MKPGroup(int id) : groupId(id) {}

void MKPGroup::addBattery(Battery* battery)
{
    // A null battery is ignored.
    if (!battery)
        return;
    battery->setGroup(this);
    members.append(battery);
}

Battery* MKPGroup::getBattery(int index) const
{
    if (index < 0 || index >= members.size())
        return nullptr;
    return members.at(index);
}

void MKPGroup::clearGroup()
{
    // Back-pointers are cleared first so no battery keeps pointing at a group it has left.
    for (Battery* b : qAsConst(members))
        b->setGroup(nullptr);
    members.clear();
}

template <typename Value>
static double averageOf(const QList<Battery*>& members, Value value, int* counted)
{
    double sum = 0.0;
    int count = 0;
    for (const Battery* b : members) {
        if (b->isTurnedOff())
            continue;
        sum += value(b);
        ++count;
    }
    *counted = count;
    // With no member counted, the result is 0.0 and counted is 0, which labelText shows as "--".
    return count > 0 ? sum / count : 0.0;
}

void MKPGroup::calcAverageTemp()
{
    // Both averages skip the same members, so counted is the same whichever one ran last.
    averageTemperature = averageOf(
        members, [](const Battery* b) { return b->getTemperature(); }, &counted);
}

void MKPGroup::calcAverageVolt()
{
    averageVoltage = averageOf(
        members, [](const Battery* b) { return b->getVolt(); }, &counted);
}

void MKPGroup::recalculate()
{
    calcAverageTemp();
    calcAverageVolt();
}

double MKPGroup::getAverageTemperature()
{
    calcAverageTemp();
    updateRB();
    return averageTemperature;
}

double MKPGroup::getAverageVoltage()
{
    calcAverageVolt();
    updateRB();
    return averageVoltage;
}

void MKPGroup::setRadioButton(QRadioButton* button)
{
    rb = button;
    updateRB();
}

void MKPGroup::ignoreAverageValues(bool ignore)
{
    ignoreAverages = ignore;
    updateRB();
}

void MKPGroup::updateValues()
{
    recalculate();
    updateRB();
}

QString MKPGroup::labelText() const
{
    // While averages are ignored, the label shows 0.00 and 0.0 rather than "--".
    const double v = ignoreAverages ? 0.0 : averageVoltage;
    const double t = ignoreAverages ? 0.0 : averageTemperature;
    // printf conversions on purpose: the decimal separator follows the process's numeric locale.
    char volt[14];
    char temp[14];
    // snprintf truncates to the 14-byte buffers, so an extreme average cannot overrun them.
    std::snprintf(volt, sizeof volt, "%4.2f", v);
    std::snprintf(temp, sizeof temp, "%3.1f", t);
    // While polling and no member delivers values, 0.00 would read as a measurement.
    const bool unknown = !ignoreAverages && counted == 0;
    return QCoreApplication::translate("MKPGroup", "Группа ") + QString::number(groupId) +
           " (Ucp=" + (unknown ? QStringLiteral("--") : QString::fromLatin1(volt)) +
           " B, Tcp=" + (unknown ? QStringLiteral("--") : QString::fromLatin1(temp)) +
           QCoreApplication::translate("MKPGroup", " °C)");
}

void MKPGroup::updateRB()
{
    if (!rb)
        return;
    const QString text = labelText();
    // Each evaluation calls this twice per battery: skip the relayout when nothing changed.
    if (rb->text() != text)
        rb->setText(text);
}

QString cellName(int batteryNumber, int group, int position)
{
    const QString number = QString::number(batteryNumber);
    // A group or position of 0 or less gives the bare number; (53, 3, 11) gives "53 (3/11)".
    if (group <= 0 || position <= 0)
        return number;
    return QStringLiteral("%1 (%2/%3)").arg(number).arg(group).arg(position);
}
