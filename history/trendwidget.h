#pragma once

#include "history/historystore.h"
#include "history/trendloader.h"
#include "model/battery.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TrendChartView;
class WeakCellsWidget;
namespace QtCharts {
class QChart;
class QDateTimeAxis;
class QValueAxis;
} // namespace QtCharts

// A moment of the alarm journal to mark on the time axis.
struct TrendMark
{
    qint64 t = 0; // epoch seconds
    QString text;
    bool start = true; // start of an alarm, else its end
};

// Absolute limits drawn as horizontal lines where they are set.
struct TrendLimits
{
    std::optional<double> voltMin, voltMax, tempMin, tempMax;
};

// The trend page: voltages and temperatures of chosen batteries and group averages over a
// range, on their own axes, with the warning and emergency levels around the group averages.
// The store is read on a worker thread; the page draws when the data arrive.
class TrendWidget : public QWidget
{
    Q_OBJECT
public:
    enum Range
    {
        Hour,
        Day,
        Week,
        Month,
        Year,
        Custom
    };

    explicit TrendWidget(QWidget* parent = nullptr);
    ~TrendWidget() override;

    void setStorePath(const QString& path);
    void setSettings(const MKPSettings* s);
    void setAbsoluteLimits(const TrendLimits& limits);
    void setAlarmMarks(const QVector<TrendMark>& marks);

    // Batteries 0..127 and groups 1..6 to draw; loads them over the chosen range.
    void showSeries(const QVector<int>& batteries, const QVector<int>& groups);
    // A preset range ending now (or at `end`), or [from, to]. A preset range that ends now
    // moves on with the time: showing the page again after a while shows it ending then.
    void setRange(Range range, const QDateTime& end = QDateTime());
    void setCustomRange(const QDateTime& from, const QDateTime& to);
    void reload();

    QVector<int> shownBatteries() const { return batteries; }
    QVector<int> shownGroups() const { return groups; }
    bool isLoading() const { return watcher.isRunning(); }
    HistoryTier shownTier() const { return data.tier; }
    QtCharts::QChart* chart() const { return chartObject; }
    TrendChartView* view() const { return chartView; }
    WeakCellsWidget* weakCellsWidget() const { return weakCells; }
    QTabWidget* tabWidget() const { return tabs; }
    // Writes what is shown (batteries, visible time span) as CSV off the user-interface
    // thread (a long range takes seconds); the status line tells the outcome, then exported().
    void exportCsv(const QString& file);
    bool isExporting() const { return exportWatcher.isRunning(); }

    // The time span the chart shows, epoch seconds.
    QPair<qint64, qint64> visibleSpan() const;
    // For tests: what "now" is, in epoch seconds.
    void setClock(std::function<qint64()> now) { clock = std::move(now); }

    // Alarm starts and ends of journal events (confirmations are no alarm moments).
    static QVector<TrendMark> marksFromEvents(const QList<class Event>& events);

signals:
    void drawn(); // the chart shows the data of the last request
    void exported(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyInputs();
    void draw();
    // A preset range that ends now and has fallen behind by more than a minute is moved to
    // end now; true when it was.
    bool bringUpToNow();
    void exportClicked();

    QString store = HistoryStore::defaultPath();
    const MKPSettings* settings = nullptr;
    TrendLimits limits;
    QVector<TrendMark> marks;
    QVector<int> batteries;
    QVector<int> groups;
    bool requested = false;
    bool followsNow = true; // a preset range ending now
    std::function<qint64()> clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    Range range = Day;
    qint64 from = 0, to = 0;
    TrendData data;
    QFutureWatcher<TrendData> watcher;
    // Rows written, or -1 and the reason.
    QFutureWatcher<QPair<qint64, QString>> exportWatcher;
    QPushButton* exportButton = nullptr;

    QLineEdit* cellsEdit = nullptr;
    QLineEdit* groupsEdit = nullptr;
    QComboBox* rangeBox = nullptr;
    QDateTimeEdit* fromEdit = nullptr;
    QDateTimeEdit* toEdit = nullptr;
    QLabel* statusLabel = nullptr;
    QTabWidget* tabs = nullptr;
    WeakCellsWidget* weakCells = nullptr;
    QtCharts::QChart* chartObject = nullptr;
    TrendChartView* chartView = nullptr;
    QtCharts::QDateTimeAxis* timeAxis = nullptr;
    QtCharts::QValueAxis* voltAxis = nullptr;
    QtCharts::QValueAxis* tempAxis = nullptr;
};
