/*
 * Builds the alarm page around a table view of AlarmListModel and three buttons that call the
 * annunciator for the selected row. The selection is tracked by key in kept: it is saved before a
 * model reset and restored after it, so a row that moved stays selected and one that vanished
 * clears the selection. The button states follow every selection change, reset and data change.
 * While the page is shown a one-second timer refreshes the model so live values update, and hiding
 * the page stops it.
 */
#include "alarmlistwidget.h"

#include "alarm/alarmannunciator.h"
#include "alarm/alarmlistmodel.h"
#include "alarm/shelvedialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

AlarmListWidget::AlarmListWidget(AlarmAnnunciator* alarms, QWidget* parent)
    : QWidget(parent), alarms(alarms)
{
    list = new AlarmListModel(alarms, this);
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("alarmTable"));
    table->setModel(list);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setStyleSheet(QStringLiteral("QTableView{font-size:13px; color:black} "
                                        "QHeaderView::section{font-size:13px; padding:2px}"));
    // The filter catches Return and Enter on the table to confirm the selected alarm.
    table->installEventFilter(this);
    // A narrow window scrolls the table, never widens the page.
    table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    confirmButton = new QPushButton(tr("Подтвердить"), this);
    confirmButton->setObjectName(QStringLiteral("pb_confirm_alarm"));
    confirmButton->setToolTip(tr("Подтвердить выбранную аварию (Enter)"));
    shelveButton = new QPushButton(tr("Отложить…"), this);
    shelveButton->setObjectName(QStringLiteral("pb_shelve_alarm"));
    unshelveButton = new QPushButton(tr("Вернуть"), this);
    unshelveButton->setObjectName(QStringLiteral("pb_unshelve_alarm"));
    unshelveButton->setToolTip(tr("Снять откладывание"));
    emptyNote = new QLabel(tr("Аварий нет"), this);
    emptyNote->setStyleSheet(QStringLiteral("QLabel{font-size:15px}"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(confirmButton);
    buttons->addWidget(shelveButton);
    buttons->addWidget(unshelveButton);
    buttons->addStretch(1);
    buttons->addWidget(emptyNote);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(table, 1);

    connect(confirmButton, &QPushButton::clicked, this, &AlarmListWidget::confirmSelected);
    connect(shelveButton, &QPushButton::clicked, this, &AlarmListWidget::shelveSelected);
    connect(unshelveButton, &QPushButton::clicked, this, &AlarmListWidget::unshelveSelected);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        kept = selectedKey();
        updateButtons();
    });
    // The key is taken while the old rows are still in place; after the reset the same key may sit
    // at another row or be gone.
    connect(list, &QAbstractItemModel::modelAboutToBeReset, this, [this] { kept = selectedKey(); });
    connect(list, &QAbstractItemModel::modelReset, this, [this] {
        select(kept);
        updateButtons();
    });
    connect(list, &QAbstractItemModel::dataChanged, this, &AlarmListWidget::updateButtons);

    // Values change on every poll without a change of the alarm: read them while shown.
    valueTimer = new QTimer(this);
    valueTimer->setInterval(1000);
    connect(valueTimer, &QTimer::timeout, list, &AlarmListModel::refresh);
    updateButtons();
}

AlarmKey AlarmListWidget::selectedKey() const
{
    // A current index alone is not enough: after clearSelection the current row can remain, so the
    // row must also be selected.
    const QModelIndex current = table->selectionModel()->currentIndex();
    if (!current.isValid() || !table->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return AlarmKey();
    return list->keyAt(current.row());
}

void AlarmListWidget::select(const AlarmKey& key)
{
    // A negative battery id means no selection and skips the search.
    const int row = key.battery < 0 ? -1 : list->rowOf(key);
    if (row < 0) {
        table->clearSelection();
        return;
    }
    table->selectionModel()->setCurrentIndex(
        list->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void AlarmListWidget::updateButtons()
{
    // Confirm needs a waiting alarm, shelve any listed row, and lifting a shelved one; the empty
    // note shows when the list has no rows.
    const AlarmKey key = selectedKey();
    const int row = key.battery < 0 ? -1 : list->rowOf(key);
    const AlarmStatus status = list->statusAt(row);
    const bool waiting = row >= 0 && (status == AlarmStatus::UnconfirmedActive ||
                                      status == AlarmStatus::ReturnedUnconfirmed);
    confirmButton->setEnabled(waiting);
    shelveButton->setEnabled(row >= 0);
    unshelveButton->setEnabled(row >= 0 && status == AlarmStatus::Shelved);
    emptyNote->setVisible(list->rowCount() == 0);
}

void AlarmListWidget::confirmSelected()
{
    const AlarmKey key = selectedKey();
    if (key.battery >= 0)
        alarms->confirmAlarm(key);
}

void AlarmListWidget::shelveSelected()
{
    const AlarmKey key = selectedKey();
    const int row = key.battery < 0 ? -1 : list->rowOf(key);
    if (row < 0)
        return;
    // The dialog gets the cell and quantity text as the table shows them, the quantity in lower
    // case.
    ShelveDialog dialog(
        list->data(list->index(row, AlarmListModel::CellColumn)).toString(),
        list->data(list->index(row, AlarmListModel::QuantityColumn)).toString().toLower(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog's choice decides between shelving the whole cell and only this alarm.
    if (dialog.wholeCell())
        alarms->shelveCell(key.battery, dialog.durationMs(), dialog.reason());
    else
        alarms->shelve(key, dialog.durationMs(), dialog.reason());
}

void AlarmListWidget::unshelveSelected()
{
    const AlarmKey key = selectedKey();
    if (key.battery < 0)
        return;
    // The alarm's own shelving if it has one, otherwise the one of its cell.
    if (!alarms->unshelve(key))
        alarms->unshelveCell(key.battery);
}

bool AlarmListWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter are consumed, so the view does not handle them as well.
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            confirmSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AlarmListWidget::showEvent(QShowEvent* event)
{
    // Refreshing at once keeps the page from showing values up to a second old before the first
    // tick.
    list->refresh();
    valueTimer->start();
    QWidget::showEvent(event);
}

void AlarmListWidget::hideEvent(QHideEvent* event)
{
    // No timed refreshes while hidden; alarmsChanged still keeps the rows current.
    valueTimer->stop();
    QWidget::hideEvent(event);
}
