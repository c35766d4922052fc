/*
 * Builds a snapshot of one group at a given time: each member's number, values and state mapped to
 * the pass's own states, plus averages computed here over members that are not switched off,
 * matching the group's own averaging rule. A null group yields a pass carrying only the time.
 */
#include "mqttgrouppass.h"

#include "model/battery.h"
#include "model/mkpgroup.h"

MqttGroupPass MqttGroupPass::fromGroup(MKPGroup* group, const QDateTime& time)
{
    MqttGroupPass pass;
    pass.time = time;
    if (!group)
        return pass;
    pass.group = group->id();
    pass.cells.reserve(group->getSize());
    double sumV = 0.0, sumT = 0.0;
    int withData = 0;
    for (int i = 0; i < group->getSize(); ++i) {
        const Battery* b = group->getBattery(i);
        Cell c;
        // MSD 0..15 with 8 MKPs each gives numbers 1..128; MSD 2, MKP 3 gives 20.
        c.number = b->getMSD() * 8 + b->getMKP() + 1;
        c.voltage = b->getVolt();
        c.temperature = b->getTemperature();
        // A switched-off cell, or one whose state is Off, is published as NoData.
        switch (b->isTurnedOff() ? Off : b->getState()) {
        case ::Normal:
            c.state = Normal;
            break;
        case ::Warning:
            c.state = Warning;
            break;
        case ::Emergency:
            c.state = Emergency;
            break;
        default:
            c.state = NoData;
            break;
        }
        if (!b->isTurnedOff()) { // the group's own averages leave switched-off cells out too
            sumV += c.voltage;
            sumT += c.temperature;
            ++withData;
        }
        pass.cells.append(c);
    }
    // With no member delivering data, hasAverages and the averages keep the values pass was built
    // with.
    if (withData > 0) {
        pass.hasAverages = true;
        pass.avgVoltage = sumV / withData;
        pass.avgTemperature = sumT / withData;
    }
    return pass;
}
