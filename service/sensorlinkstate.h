#pragma once

#include "service/modbus_setting_widget.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// What the sensor panel shows for the device address it names, decided from the polling
// state alone (no widgets): the connection state, and for a connected device the row of the
// polling's records that holds it and whether its channels are in.
struct SensorLinkView
{
    Modbus_Setting_Widget::LinkState state = Modbus_Setting_Widget::LinkState::Waiting;
    int row = -1;          // row of sensorInfo and of the cycle's registers; -1 unless Connected
    bool channels = false; // a whole pass of the device has been stored
};

struct SensorLinkInput
{
    bool polling = false;
    QString shownAddress;        // the panel's addressValue text
    QStringList silentAddresses; // device addresses of the silent groups, as the page shows them
    QList<int> polledAddresses;  // mbDevsAddrs as it is now
    QList<int> rowSources;       // per row, the address whose answers it holds (0: none yet)
    QVector<QStringList> sensorInfo; // per row, the nine texts
};

SensorLinkView sensorLinkView(const SensorLinkInput& in);
