/*
 * Shows the registry's entries as a read-only table, one row per entry, each with its status
 * computed at the annunciator's current time. refresh rebuilds the rows on every alarmsChanged
 * and, while the page is shown, every second; if the sequence of keys is unchanged it emits
 * dataChanged only for rows whose shown text or active flag differs, otherwise it resets the
 * model. The static helpers turn the registry's enums into the displayed words and format shelving
 * notes.
 */
#include "alarmlistmodel.h"

#include "alarm/alarmannunciator.h"
#include "model/mkpgroup.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>

#include <cmath>

// Connected before the first refresh, so no change of the registry after construction is missed.
AlarmListModel::AlarmListModel(AlarmAnnunciator* alarms, QObject* parent)
    : QAbstractTableModel(parent), alarms(alarms)
{
    connect(alarms, &AlarmAnnunciator::alarmsChanged, this, &AlarmListModel::refresh);
    refresh();
}

int AlarmListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int AlarmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString AlarmListModel::cellName(int group, int position, int battery)
{
    // Battery ids are 0-based while the name shows them 1-based: id 52 is named "№ 53".
    return ::cellName(battery + 1, group, position);
}

QString AlarmListModel::quantityText(AlarmQuantity q)
{
    switch (q) {
    case AlarmQuantity::Voltage:
        return tr("Напряжение");
    case AlarmQuantity::Temperature:
        return tr("Температура");
    case AlarmQuantity::Communication:
        return tr("Связь");
    }
    return QString();
}

QString AlarmListModel::sourceText(AlarmSource s)
{
    switch (s) {
    case AlarmSource::Deviation:
        return tr("отклонение");
    case AlarmSource::Absolute:
        return tr("абсолютный предел");
    case AlarmSource::NoLink:
        return tr("нет связи");
    case AlarmSource::NoSensor:
        return tr("нет датчика");
    }
    return QString();
}

QString AlarmListModel::severityText(MKPState s)
{
    // Any state other than Emergency reads as a warning.
    return s == Emergency ? tr("Авария") : tr("Предупреждение");
}

QString AlarmListModel::statusText(AlarmStatus s)
{
    switch (s) {
    case AlarmStatus::UnconfirmedActive:
        return tr("не подтверждена");
    case AlarmStatus::ConfirmedActive:
        return tr("подтверждена");
    case AlarmStatus::ReturnedUnconfirmed:
        return tr("вернулась");
    case AlarmStatus::Shelved:
        return tr("отложена");
    }
    return QString();
}

QString AlarmListModel::shelvingNote(const AlarmShelving& s, bool started)
{
    const QString what = s.wholeCell ? tr("все аварии ячейки") : quantityText(s.quantity).toLower();
    // An ending note names only what was shelved; a starting note adds the end time to the minute
    // with its date, and the reason.
    if (!started)
        return tr("Откладывание снято (%1)").arg(what);
    return tr("Отложено до %1 (%2): %3")
        .arg(QDateTime::fromMSecsSinceEpoch(s.untilMs).toString(QStringLiteral("hh:mm dd.MM.yyyy")),
             what, s.reason);
}

// Also the basis of refresh's comparison, so anything shown as text is checked for change.
QString AlarmListModel::text(const Row& row, int column) const
{
    const AlarmEntry& e = row.entry;
    switch (column) {
    case CellColumn:
        return cellName(e.group, e.position, e.key.battery);
    case QuantityColumn:
        return quantityText(e.key.quantity);
    case SourceColumn:
        return sourceText(e.source);
    case SeverityColumn:
        return severityText(e.severity);
    case StartColumn:
        return QDateTime::fromMSecsSinceEpoch(e.startMs).toString(QStringLiteral("hh:mm:ss dd.MM"));
    case ValueColumn:
        // A stale cell, or an entry without a reading such as a communication alarm, shows a dash
        // instead of an old or NaN value.
        if (std::isnan(e.value) || e.stale)
            return QStringLiteral("—");
        // Temperature with one decimal, voltage with two: 24.5 and 2.456 become "24.5 °C" and
        // "2.46 В".
        return e.key.quantity == AlarmQuantity::Temperature
                   ? QString::number(e.value, 'f', 1) + QStringLiteral(" °C")
                   : QString::number(e.value, 'f', 2) + QStringLiteral(" В");
    case StateColumn:
        return statusText(row.status);
    }
    return QString();
}

QVariant AlarmListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return QVariant();
    const Row& row = rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return text(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == StartColumn)
            return QDateTime::fromMSecsSinceEpoch(row.entry.startMs)
                .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        return QVariant();
    case Qt::BackgroundRole: {
        // Colour only where it carries meaning: severity of what is still waiting.
        if (index.column() != SeverityColumn && index.column() != StateColumn)
            return QVariant();
        // Shelved rows are grey whether active or not; an inactive, returned alarm gets no colour;
        // the rest are coloured by severity.
        if (row.status == AlarmStatus::Shelved)
            return QBrush(QColor(0xD7, 0xD7, 0xD7));
        if (!row.entry.active)
            return QVariant();
        return QBrush(row.entry.severity == Emergency ? QColor(0xFF, 0x73, 0x73)
                                                      : QColor(0xFF, 0xD8, 0x4D));
    }
    case Qt::FontRole:
        if (row.status == AlarmStatus::UnconfirmedActive ||
            row.status == AlarmStatus::ReturnedUnconfirmed) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case CellColumn:
        return tr("Ячейка");
    case QuantityColumn:
        return tr("Величина");
    case SourceColumn:
        return tr("Причина");
    case SeverityColumn:
        return tr("Важность");
    case StartColumn:
        return tr("Начало");
    case ValueColumn:
        return tr("Значение");
    case StateColumn:
        return tr("Состояние");
    }
    return QVariant();
}

AlarmKey AlarmListModel::keyAt(int row) const
{
    // Out-of-range rows give a default key, and statusAt falls back to UnconfirmedActive, so
    // callers check the row themselves, as updateButtons does.
    return row >= 0 && row < rows.size() ? rows.at(row).entry.key : AlarmKey();
}

AlarmStatus AlarmListModel::statusAt(int row) const
{
    return row >= 0 && row < rows.size() ? rows.at(row).status : AlarmStatus::UnconfirmedActive;
}

int AlarmListModel::rowOf(const AlarmKey& key) const
{
    // Linear search; -1 when the key is not listed.
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).entry.key == key)
            return i;
    return -1;
}

void AlarmListModel::refresh()
{
    const AlarmRegistry& book = alarms->registry();
    const qint64 now = alarms->now();
    QVector<Row> fresh;
    const QVector<AlarmEntry> entries = book.entries();
    fresh.reserve(entries.size());
    for (const AlarmEntry& e : entries)
        fresh.append({e, book.status(e, now)});

    // The same keys in the same order let rows be updated in place; any insertion, removal or
    // reordering leads to a reset.
    bool sameKeys = fresh.size() == rows.size();
    for (int i = 0; sameKeys && i < fresh.size(); ++i)
        sameKeys = fresh.at(i).entry.key == rows.at(i).entry.key;
    if (!sameKeys) {
        // Rows came or went: the view keeps its selection by key (see AlarmListWidget).
        beginResetModel();
        rows = fresh;
        endResetModel();
        return;
    }
    QVector<int> changed;
    for (int i = 0; i < fresh.size(); ++i) {
        // active is compared apart from the text because it decides the background colour without
        // appearing in any column.
        bool differs = fresh.at(i).entry.active != rows.at(i).entry.active;
        for (int c = 0; !differs && c < ColumnCount; ++c)
            differs = text(fresh.at(i), c) != text(rows.at(i), c);
        if (differs)
            changed.append(i);
    }
    // Rows are replaced before dataChanged, so views reading in their handlers see the new values.
    rows = fresh;
    for (int i : qAsConst(changed))
        emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
}
