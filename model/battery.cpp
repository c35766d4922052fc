/*
 * Holds one cell's measured values and alarm states, and tells its tile through notify after each
 * change the tile shows. updateState evaluates the cell: it takes deviations from the group's
 * averages, updates the voltage and temperature states (a change clears the operator's
 * confirmation and the previous state is remembered), then sets the overall state to the more
 * severe of the two. A cell that is switched off, has no group or has no settings evaluates to
 * Off. setDataLoss switches the cell off for evaluation and averaging but leaves its stored states
 * untouched.
 */
#include "battery.h"

#include "mkpgroup.h"
#include "widgets/mkpwidget.h"

#include <algorithm>
#include <cmath>

Battery::Battery(int id, int msd, int mkp) : id(id), msd(msd), mkp(mkp) {}

int Battery::getGroupId() const
{
    // A cell outside any group reports group 0.
    return group ? group->id() : 0;
}

void Battery::setGroup(MKPGroup* g)
{
    group = g;
    notify(BatteryChange::Group);
}

void Battery::setVolt(double v)
{
    voltage = v;
    notify(BatteryChange::Voltage);
}

void Battery::setTemperature(double t)
{
    temperature = t;
    notify(BatteryChange::Temperature);
}

void Battery::setMKPWidget(MKPWidget* w)
{
    widget = w;
    notify(BatteryChange::All);
}

void Battery::notify(BatteryChange change)
{
    if (widget)
        widget->showBattery(*this, change);
}

void Battery::setSettings(MKPSettings* s)
{
    settings = s;
    notify(BatteryChange::Settings);
}

// Display filters of the values page (which tiles are greyed or empty), not battery data: the
// window's commands pass straight to the tile.
void Battery::select(bool enabled)
{
    if (widget)
        widget->enableElement(enabled);
}

void Battery::hideIfWithoutGroup(bool hide)
{
    if (widget)
        widget->hideIfWithoutGroup(hide);
}

void Battery::setState(MKPState s)
{
    state = s;
    notify(BatteryChange::State);
}

void Battery::setTurnedOff(bool off)
{
    turnedOff = off;
    // Switching back on leaves the state as it is; the next evaluation sets it.
    if (off)
        setState(Off);
}

MKPState Battery::getStateVoltage() const
{
    // An overall Off masks the stored measurement states without erasing them.
    return state == Off ? Off : stateVoltage;
}

MKPState Battery::getStateTemperature() const
{
    return state == Off ? Off : stateTemperature;
}

void Battery::setDataLoss(DataLoss why)
{
    // Repeating the current reason does nothing and sends no notification.
    if (why == loss)
        return;
    loss = why;
    // Not through setTurnedOff: the state is kept, a stale alarm is not an ended one.
    turnedOff = why != DataLoss::None;
    notify(BatteryChange::DataLoss);
}

void Battery::setIsConfirmed(bool confirmed)
{
    isConfirmed = confirmed;
    notify(BatteryChange::Confirmation);
}

void Battery::setStateVoltage(MKPState s)
{
    // Confirmation is cleared only on a real change, but the old state is always overwritten, so
    // after two equal updates old and new are the same. These setters notify the tile only through
    // setIsConfirmed.
    if (s != stateVoltage)
        setIsConfirmed(false);
    oldStateVoltage = stateVoltage;
    stateVoltage = s;
}

void Battery::setStateTemperature(MKPState s)
{
    if (s != stateTemperature)
        setIsConfirmed(false);
    oldStateTemperature = stateTemperature;
    stateTemperature = s;
}

// A battery without a group object (only possible halfway through regrouping) has no
// reference to be judged against: it is treated like a switched-off one.
void Battery::updateTemperature()
{
    if (turnedOff || !group || !settings) {
        setStateTemperature(Off);
        return;
    }
    setStateTemperature(
        cellTemperatureState(temperature, temperature - group->getAverageTemperature(), *settings));
}

void Battery::updateVoltage()
{
    if (turnedOff || !group || !settings) {
        setStateVoltage(Off);
        return;
    }
    setStateVoltage(cellVoltageState(voltage, voltage - group->getAverageVoltage(), *settings));
}

void Battery::updateState()
{
    // Without settings, nothing is evaluated and every state is kept.
    if (!settings)
        return;
    double dT = 0.0;
    double dV = 0.0;
    if (group) {
        dT = temperature - group->getAverageTemperature();
        dV = voltage - group->getAverageVoltage();
    }
    updateTemperature();
    updateVoltage();
    if (turnedOff || !group) {
        setState(Off);
        return;
    }
    // std::max works because MKPState grows with severity: temperature Warning with voltage
    // Emergency gives Emergency.
    setState(std::max(cellTemperatureState(temperature, dT, *settings),
                      cellVoltageState(voltage, dV, *settings)));
}

void Battery::clear()
{
    setTemperature(0.0);
    setVolt(0.0);
    // Assigned directly rather than through the setters, so confirmation is not cleared twice and
    // the old states are not set from the current ones.
    stateVoltage = stateTemperature = Off;
    oldStateVoltage = oldStateTemperature = Off;
    setState(Off);
    setIsConfirmed(false);
    turnedOff = false;
    // A DataLoss notification is sent only when a loss was actually cleared.
    if (loss != DataLoss::None) {
        loss = DataLoss::None;
        notify(BatteryChange::DataLoss);
    }
}
