#pragma once

#include "alarm/alarmregistry.h"

#include <QWidget>

#include <functional>

class AlarmAnnunciator;
class AlarmListModel;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class ShelveDialog;

// The page "Аварии": the alarm list with confirmation of the selected alarm (button or Enter),
// shelving of it or of its whole cell, and lifting a shelving.
class AlarmListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AlarmListWidget(AlarmAnnunciator* alarms, QWidget* parent = nullptr);

    AlarmListModel* model() const { return list; }
    QTableView* view() const { return table; }
    // The selected alarm; battery -1 when none.
    AlarmKey selectedKey() const;
    void select(const AlarmKey& key);

    QPushButton* confirmButton;
    QPushButton* shelveButton;
    QPushButton* unshelveButton;

public slots:
    void confirmSelected();
    void shelveSelected();
    void unshelveSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateButtons();

    AlarmAnnunciator* alarms;
    AlarmListModel* list;
    QTableView* table;
    QLabel* emptyNote;
    QTimer* valueTimer;
    AlarmKey kept; // the selection across a change of rows
};
