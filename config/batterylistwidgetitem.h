#pragma once

#include <QListWidgetItem>

// One battery in a list of the groups settings page. The text is fixed for the operating mode
// in force when the item is made; the zero padding keeps the text-sorted lists in battery order.
class BatteryListWidgetItem : public QListWidgetItem
{
public:
    enum
    {
        ItemType = 1001
    };

    BatteryListWidgetItem(int batteryId, int msd, int mkp, QListWidget* list, int type = ItemType);

    // The display text for the given mode.
    static QString textFor(int msd, int mkp, bool modbusMode);

    int batteryId;
    int msd;
    int mkp;
};
