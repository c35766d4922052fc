#include "sensorlinkstate.h"

SensorLinkView sensorLinkView(const SensorLinkInput& in)
{
    using State = Modbus_Setting_Widget::LinkState;
    SensorLinkView view;
    if (!in.polling)
        return view; // waiting
    for (const QString& silent : in.silentAddresses) {
        if (in.shownAddress == silent) {
            view.state = State::NoAnswer;
            return view;
        }
    }
    // The list as it is now: Apply may have rebuilt it since Start.
    const int row = in.polledAddresses.indexOf(in.shownAddress.toInt());
    if (row < 0 || in.shownAddress != QString::number(in.polledAddresses.at(row))) {
        view.state = State::NotPolled;
        return view;
    }
    if (row >= in.sensorInfo.size() || row >= in.rowSources.size() ||
        in.rowSources.at(row) != in.polledAddresses.at(row))
        return view; // polled, but nothing read from it yet in this run
    view.state = State::Connected;
    view.row = row;
    const QStringList& record = in.sensorInfo.at(row);
    view.channels = record.size() > 3 && !record.at(3).isEmpty();
    return view;
}
