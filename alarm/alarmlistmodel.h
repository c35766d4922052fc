#pragma once

#include "alarm/alarmregistry.h"

#include <QAbstractTableModel>
#include <QVector>

class AlarmAnnunciator;

// The alarm list as a table: every alarm still listed by the registry (active, or returned and
// waiting for its confirmation), oldest first. A refresh compares the new rows with the shown
// ones and reports only what differs, so a poll step that changed nothing costs no repaint.
class AlarmListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        CellColumn,
        SeverityColumn,
        StateColumn,
        QuantityColumn,
        ValueColumn,
        StartColumn,
        SourceColumn,
        ColumnCount
    };

    explicit AlarmListModel(AlarmAnnunciator* alarms, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    AlarmKey keyAt(int row) const;
    AlarmStatus statusAt(int row) const;
    int rowOf(const AlarmKey& key) const;

    // One naming of a cell: group/position and the battery number, "3/11 (№ 53)".
    static QString cellName(int group, int position, int battery);
    static QString quantityText(AlarmQuantity q);
    static QString sourceText(AlarmSource s);
    static QString severityText(MKPState s);
    static QString statusText(AlarmStatus s);
    // The journal's words for a shelving that begins (started) or ends.
    static QString shelvingNote(const AlarmShelving& s, bool started);

public slots:
    // Reads the registry again.
    void refresh();

private:
    struct Row
    {
        AlarmEntry entry;
        AlarmStatus status;
    };
    QString text(const Row& row, int column) const;

    AlarmAnnunciator* alarms;
    QVector<Row> rows;
};
