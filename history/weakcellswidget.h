#pragma once

#include "history/driftanalysis.h"
#include "history/historystore.h"

#include <QFutureWatcher>
#include <QWidget>

class QLabel;
class QTableWidget;

// "Слабые элементы": every battery's drift from its group's average and the days its week's
// trend needs to reach the warning threshold, soonest first; sortable by any column. A click
// on a row asks for that battery's trend.
class WeakCellsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WeakCellsWidget(QWidget* parent = nullptr);
    ~WeakCellsWidget() override;

    void setStorePath(const QString& path) { store = path; }
    void setSettings(const MKPSettings* s) { settings = s; }
    // Computes on a worker thread as of `now` (epoch seconds; the clock when negative).
    void refresh(qint64 now = -1);
    void setDrifts(const QVector<CellDrift>& drifts) { present(drifts, QString()); }
    QTableWidget* table() const { return view; }

signals:
    void trendRequested(int battery);
    void refreshed();

private:
    // What the worker hands back: the drifts, or why the store could not be read.
    struct Result
    {
        QVector<CellDrift> drifts;
        QString error;
    };
    void present(const QVector<CellDrift>& drifts, const QString& error);

    QString store = HistoryStore::defaultPath();
    const MKPSettings* settings = nullptr;
    QTableWidget* view = nullptr;
    QLabel* statusLabel = nullptr;
    QFutureWatcher<Result> watcher;
};
