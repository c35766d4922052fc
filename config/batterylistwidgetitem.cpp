/*
 * Builds the fixed display text of a battery list item from its msd and mkp indices: a padded
 * three-digit battery number in Modbus mode, otherwise a two-part msd/mkp label.
 */
#include "batterylistwidgetitem.h"

#include "app/globals.h"

#include <QCoreApplication>

BatteryListWidgetItem::BatteryListWidgetItem(int batteryId, int msd, int mkp, QListWidget* list,
                                             int type)
    : QListWidgetItem(list, type), batteryId(batteryId), msd(msd), mkp(mkp)
{
    setText(textFor(msd, mkp, mbModeActive));
}

QString BatteryListWidgetItem::textFor(int msd, int mkp, bool modbusMode)
{
    if (modbusMode) {
        const int n = msd * 8 + mkp;
        // Pads n + 1 to three digits: msd 1, mkp 0 gives n 8 and 009; n 9 gives 010; from n 99 on,
        // 100 needs no padding.
        const QString prefix = n <= 8    ? QStringLiteral("00")
                               : n <= 98 ? QStringLiteral("0")
                                         : QString();
        return QCoreApplication::translate("BatteryListWidgetItem", "Батарея ") + prefix +
               QString::number(n + 1);
    }
    return QCoreApplication::translate("BatteryListWidgetItem", "МСД ") +
           (msd <= 9 ? QStringLiteral("0") : QString()) + QString::number(msd) +
           QCoreApplication::translate("BatteryListWidgetItem", " - МКП ") +
           (mkp <= 9 ? QStringLiteral("0") : QString()) + QString::number(mkp + 1);
}
