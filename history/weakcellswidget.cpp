/*
 * Shows a sortable table of per-battery drift: voltage and temperature slopes over several
 * windows, plus days to a threshold. refresh copies the store path and thresholds into a worker
 * task that opens the database and runs DriftAnalysis::compute. The watcher hands the result to
 * present, which refills the table and sorts it by days to threshold. Clicking a row emits
 * trendRequested with that row's zero-based battery.
 */
#include "weakcellswidget.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// The numeric sort key is kept apart from the display text.
constexpr int kSortRole = Qt::UserRole + 1;

// Sorts by its number; one that is none (no data, never reached) goes after all numbers.
class NumberItem : public QTableWidgetItem
{
public:
    NumberItem(double value, int decimals)
    {
        // Infinity shows a dash and NaN shows nothing; both sort as infinity, after every number
        // in ascending order.
        if (std::isfinite(value))
            setText(QString::number(value, 'f', decimals));
        else
            setText(std::isinf(value) ? QStringLiteral("—") : QString());
        setData(kSortRole, std::isfinite(value) ? value : qInf());
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Compares the stored numbers rather than the text, so 10 sorts after 9.
    bool operator<(const QTableWidgetItem& other) const override
    {
        return data(kSortRole).toDouble() < other.data(kSortRole).toDouble();
    }
};

QTableWidgetItem* numberItem(double value, int decimals)
{
    return new NumberItem(value, decimals);
}

} // namespace

WeakCellsWidget::WeakCellsWidget(QWidget* parent) : QWidget(parent)
{
    view = new QTableWidget(0, 9);
    view->setObjectName(QStringLiteral("table_weak_cells"));
    view->setHorizontalHeaderLabels({tr("Элемент"), tr("Группа"), tr("ΔU 24 ч,\nмВ/сут"),
                                     tr("ΔU 7 сут,\nмВ/сут"), tr("ΔU 30 сут,\nмВ/сут"),
                                     tr("ΔT 24 ч,\n°C/сут"), tr("ΔT 7 сут,\n°C/сут"),
                                     tr("ΔT 30 сут,\n°C/сут"), tr("До порога,\nсут")});
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->setSortingEnabled(true);
    auto* title = new QLabel(tr("Слабые элементы"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    auto* update = new QPushButton(tr("Обновить"));
    statusLabel = new QLabel;
    statusLabel->setObjectName(QStringLiteral("lb_weak_cells_status"));
    auto* top = new QHBoxLayout;
    top->addWidget(title);
    top->addWidget(statusLabel, 1);
    top->addWidget(update);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view, 1);

    connect(update, &QPushButton::clicked, this, [this] { refresh(); });
    connect(view, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (QTableWidgetItem* item = view->item(row, 0))
            emit trendRequested(item->data(Qt::UserRole).toInt());
    });
    // present runs on the user-interface thread with the result of the last refresh.
    connect(&watcher, &QFutureWatcher<Result>::finished, this, [this] {
        const Result r = watcher.result();
        present(r.drifts, r.error);
    });
}

WeakCellsWidget::~WeakCellsWidget()
{
    // Waits for a running calculation before the watcher goes away.
    watcher.waitForFinished();
}

void WeakCellsWidget::refresh(qint64 now)
{
    if (now < 0)
        now = QDateTime::currentSecsSinceEpoch();
    const QString path = store;
    // Thresholds are copied by value so the worker reads no shared settings; default settings
    // apply when none were set.
    const MKPSettings thresholds = settings ? *settings : MKPSettings();
    statusLabel->setText(tr("Расчёт…"));
    watcher.setFuture(QtConcurrent::run([path, now, thresholds] {
        HistoryDatabase db;
        // A store that cannot be opened yields no rows, only the error.
        if (!db.open(path, false))
            return Result{{}, db.lastError()};
        Result r{DriftAnalysis::compute(db, now, thresholds), QString()};
        // A failed read would look like a month without history.
        if (db.lastFailure() != HistoryDatabase::Failure::None)
            r = Result{{}, db.lastError()};
        return r;
    }));
}

void WeakCellsWidget::present(const QVector<CellDrift>& drifts, const QString& error)
{
    // Sorting is off while filling, so rows do not move between the setItem calls of one row.
    view->setSortingEnabled(false);
    view->setRowCount(drifts.size());
    for (int r = 0; r < drifts.size(); ++r) {
        const CellDrift& d = drifts[r];
        QTableWidgetItem* cell = numberItem(d.battery + 1, 0);
        // The zero-based battery rides in UserRole for trendRequested, while the text is
        // one-based.
        cell->setData(Qt::UserRole, d.battery);
        view->setItem(r, 0, cell);
        view->setItem(r, 1, numberItem(d.group, 0));
        for (int w = 0; w < CellDrift::Windows; ++w) {
            // Voltage slopes are scaled from volts to millivolts per day, to match the headers.
            view->setItem(r, 2 + w, numberItem(d.voltSlope[w] * 1000.0, 1));
            view->setItem(r, 5 + w, numberItem(d.tempSlope[w], 2));
        }
        view->setItem(r, 8, numberItem(d.daysToThreshold, 1));
    }
    view->setSortingEnabled(true);
    // Nearest threshold first; cells that never reach it go last.
    view->sortItems(8, Qt::AscendingOrder);
    // An error replaces the status text; otherwise the status is cleared unless there were no
    // drifts.
    if (!error.isEmpty())
        statusLabel->setText(tr("История недоступна: %1").arg(error));
    else
        statusLabel->setText(drifts.isEmpty() ? tr("Нет истории за последний месяц") : QString());
    emit refreshed();
}
