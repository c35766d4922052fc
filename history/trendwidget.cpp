/*
 * Builds the trend page: a control row, a chart with a time axis, a voltage axis and a temperature
 * axis, a status line, and a second tab for weak cells. Choices come from the edits or from
 * showSeries and land in batteries, groups and the from/to span. reload copies these into a
 * TrendLoader::load call on a worker thread. When the watcher finishes, the result is stored in
 * data and draw rebuilds every series from it. CSV export runs on a second watcher over the
 * chart's visible span and reports through the status line and exported().
 */
#include "trendwidget.h"

#include "history/csvexport.h"
#include "history/trendchartview.h"
#include "history/weakcellswidget.h"
#include "journal/journal.h"

#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace {

// Series colours are reused by index modulo their count: cells take them first, and group averages
// continue where the cells stopped.
const QColor kColors[] = {QColor(31, 119, 180), QColor(44, 160, 44),  QColor(148, 103, 189),
                          QColor(140, 86, 75),  QColor(23, 190, 207), QColor(127, 127, 127),
                          QColor(188, 189, 34), QColor(227, 119, 194)};
// kEmergency also colours the alarm-start marks.
const QColor kWarning(230, 170, 0);
const QColor kEmergency(214, 39, 40);
// More segments than this per series are drawn joined: a line that breaks everywhere says
// nothing more, and every segment costs a series.
constexpr int kMaxSegments = 100;

// "1,2,5-8": runs of three or more consecutive numbers as a range, as the fields accept them.
QString joinNumbers(const QVector<int>& numbers, int offset)
{
    // Each run of consecutive values from i to j is printed with offset added. For example,
    // {0,1,2,4} with offset 1: the run 0..2 has j - i = 2 and gives "1-3", then 4 alone gives "5",
    // so the result is "1-3,5". A run of two, {4,5}, stays "5,6". Numbers are taken in the given
    // order, so unsorted or repeated values just break runs.
    QStringList parts;
    for (int i = 0; i < numbers.size();) {
        int j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (j - i >= 2) {
            parts << QStringLiteral("%1-%2").arg(numbers[i] + offset).arg(numbers[j] + offset);
        } else {
            for (int k = i; k <= j; ++k)
                parts << QString::number(numbers[k] + offset);
        }
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

// A month counts as 30 days and a year as 365. Custom has no fixed span and falls back to one day,
// so the result is never zero.
qint64 rangeSeconds(TrendWidget::Range r)
{
    switch (r) {
    case TrendWidget::Hour:
        return 3600;
    case TrendWidget::Day:
        return 86400;
    case TrendWidget::Week:
        return 7 * 86400;
    case TrendWidget::Month:
        return 30 * 86400;
    case TrendWidget::Year:
        return 365 * 86400;
    case TrendWidget::Custom:
        break;
    }
    return 86400;
}

} // namespace

TrendWidget::TrendWidget(QWidget* parent) : QWidget(parent)
{
    auto* controls = new QHBoxLayout;
    cellsEdit = new QLineEdit;
    cellsEdit->setObjectName(QStringLiteral("lineEdit_cells"));
    cellsEdit->setPlaceholderText(QStringLiteral("1,2,5-8"));
    groupsEdit = new QLineEdit;
    groupsEdit->setObjectName(QStringLiteral("lineEdit_groups"));
    groupsEdit->setPlaceholderText(QStringLiteral("1-6"));
    groupsEdit->setMaximumWidth(80);
    rangeBox = new QComboBox;
    rangeBox->setObjectName(QStringLiteral("cmb_range"));
    // Items follow the order of Range, so a combo index converts straight to Range, as setRange
    // and the activated handler rely on.
    rangeBox->addItems(
        {tr("Час"), tr("Сутки"), tr("Неделя"), tr("Месяц"), tr("Год"), tr("Период")});
    rangeBox->setCurrentIndex(Day);
    fromEdit = new QDateTimeEdit;
    fromEdit->setObjectName(QStringLiteral("dte_from"));
    toEdit = new QDateTimeEdit;
    toEdit->setObjectName(QStringLiteral("dte_to"));
    for (QDateTimeEdit* e : {fromEdit, toEdit}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yy HH:mm"));
        e->setCalendarPopup(true);
        e->setEnabled(false);
        e->setMinimumWidth(e->sizeHint().width()); // the whole date and time, even when narrow
    }
    auto* show = new QPushButton(tr("Показать"));
    show->setObjectName(QStringLiteral("pb_show"));
    auto* reset = new QPushButton(tr("Сброс масштаба"));
    exportButton = new QPushButton(tr("Экспорт CSV"));
    exportButton->setObjectName(QStringLiteral("pb_export_csv"));
    // Two rows: what to draw, then over which span.
    controls->addWidget(new QLabel(tr("Элементы:")));
    controls->addWidget(cellsEdit, 1);
    controls->addWidget(new QLabel(tr("Группы:")));
    controls->addWidget(groupsEdit);
    controls->addWidget(rangeBox);
    controls->addWidget(show);
    auto* spanRow = new QHBoxLayout;
    spanRow->addWidget(new QLabel(tr("с")));
    spanRow->addWidget(fromEdit);
    spanRow->addWidget(new QLabel(tr("по")));
    spanRow->addWidget(toEdit);
    spanRow->addStretch(1);

    chartObject = new QChart;
    chartObject->legend()->setAlignment(Qt::AlignBottom);
    chartObject->setMargins(QMargins(4, 4, 4, 4));
    timeAxis = new QDateTimeAxis;
    voltAxis = new QValueAxis;
    tempAxis = new QValueAxis;
    voltAxis->setTitleText(tr("Напряжение, В"));
    tempAxis->setTitleText(tr("Температура, °C"));
    voltAxis->setLabelFormat(QStringLiteral("%.2f"));
    tempAxis->setLabelFormat(QStringLiteral("%.1f"));
    chartObject->addAxis(timeAxis, Qt::AlignBottom);
    chartObject->addAxis(voltAxis, Qt::AlignLeft);
    chartObject->addAxis(tempAxis, Qt::AlignRight);
    chartView = new TrendChartView(chartObject);
    chartView->setMinimumSize(300, 200);
    statusLabel = new QLabel;
    statusLabel->setObjectName(QStringLiteral("lb_trend_status"));
    statusLabel->setWordWrap(true); // two lines rather than a cut one on a narrow page

    auto* chartPage = new QWidget;
    auto* chartLayout = new QVBoxLayout(chartPage);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addLayout(controls);
    chartLayout->addLayout(spanRow);
    chartLayout->addWidget(chartView, 1);
    // What was done with the chart, beside what can be done with it.
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(statusLabel, 1);
    statusRow->addWidget(reset);
    statusRow->addWidget(exportButton);
    chartLayout->addLayout(statusRow);
    weakCells = new WeakCellsWidget;
    tabs = new QTabWidget;
    tabs->addTab(chartPage, tr("График"));
    tabs->addTab(weakCells, tr("Слабые элементы"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(tabs);
    // The weak-cell table is computed only when its tab is opened, not at construction.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs->widget(index) == weakCells)
            weakCells->refresh();
    });
    // A row clicked in the weak-cell table switches to the chart tab and draws that battery alone,
    // with no group averages.
    connect(weakCells, &WeakCellsWidget::trendRequested, this, [this](int battery) {
        tabs->setCurrentIndex(0);
        showSeries({battery}, {});
    });

    // activated fires only on the operator's choice, not on setCurrentIndex inside setRange, so
    // setting a range in code does not reload by itself. A preset reloads at once; Custom only
    // enables the date edits and waits for the show button.
    connect(rangeBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        fromEdit->setEnabled(index == Custom);
        toEdit->setEnabled(index == Custom);
        if (index != Custom) {
            setRange(Range(index));
            reload();
        } else {
            range = Custom; // the dates as edited, from "Показать" on
            followsNow = false;
        }
    });
    // The edits are read first so that reload sees the typed batteries, groups and dates.
    connect(show, &QPushButton::clicked, this, [this] {
        applyInputs();
        reload();
    });
    connect(reset, &QPushButton::clicked, chartObject, [this] { chartObject->zoomReset(); });
    connect(exportButton, &QPushButton::clicked, this, &TrendWidget::exportClicked);
    // data is replaced whole before draw, which rebuilds the chart from it alone.
    connect(&watcher, &QFutureWatcher<TrendData>::finished, this, [this] {
        data = watcher.result();
        draw();
    });
    // A negative row count means failure, and the text then holds the reason; otherwise it holds
    // the written file's path. The button that exportCsv disabled is enabled again in both cases.
    connect(&exportWatcher, &QFutureWatcher<QPair<qint64, QString>>::finished, this, [this] {
        const auto [rows, text] = exportWatcher.result();
        exportButton->setEnabled(true);
        statusLabel->setText(rows >= 0 ? tr("Записан файл %1").arg(text)
                                       : tr("Экспорт не выполнен: %1").arg(text));
        emit exported(rows >= 0);
    });
    // Fills from, to and the date edits with the day ending now; nothing is loaded until the page
    // is shown or a series is asked for.
    setRange(Day);
}

// Waiting keeps both watchers alive until their running tasks end, so destruction blocks for as
// long as a read or an export takes.
TrendWidget::~TrendWidget()
{
    // The reader and the writer hold no pointer into the page, only its values.
    watcher.waitForFinished();
    exportWatcher.waitForFinished();
}

void TrendWidget::setStorePath(const QString& path)
{
    // The weak-cell table gets the same path, so both tabs read one store.
    store = path;
    weakCells->setStorePath(path);
}

void TrendWidget::setSettings(const MKPSettings* s)
{
    // Only the pointer is kept and it is read on every draw, so the settings object has to stay
    // alive while it is set.
    settings = s;
    weakCells->setSettings(s);
}

void TrendWidget::setAbsoluteLimits(const TrendLimits& l)
{
    // Stored only; the limit lines change on the next draw.
    limits = l;
}

void TrendWidget::setAlarmMarks(const QVector<TrendMark>& m)
{
    // Stored only; the marks change on the next draw.
    marks = m;
}

void TrendWidget::showSeries(const QVector<int>& b, const QVector<int>& g)
{
    batteries = b;
    groups = g;
    // Batteries are printed one-based and groups as given.
    cellsEdit->setText(joinNumbers(batteries, 1));
    groupsEdit->setText(joinNumbers(groups, 0));
    // A following range that has fallen behind is moved to end now before the load.
    bringUpToNow();
    reload();
}

bool TrendWidget::bringUpToNow()
{
    // Example: a day range whose end was set at 10:00 stays put until the clock passes 10:01; at
    // 10:05 it becomes the day ending 10:05.
    if (!followsNow || range == Custom || clock() - to <= 60)
        return false;
    setRange(range);
    return true;
}

void TrendWidget::setRange(Range r, const QDateTime& end)
{
    range = r;
    rangeBox->setCurrentIndex(r);
    followsNow = !end.isValid();
    // Without end, the range ends at the clock function and keeps following now; with an end it is
    // pinned.
    to = end.isValid() ? end.toSecsSinceEpoch() : clock();
    from = to - rangeSeconds(r);
    fromEdit->setDateTime(QDateTime::fromSecsSinceEpoch(from));
    toEdit->setDateTime(QDateTime::fromSecsSinceEpoch(to));
}

// Sets the span and the edits but does not load; the caller has to call reload.
void TrendWidget::setCustomRange(const QDateTime& f, const QDateTime& t)
{
    range = Custom;
    followsNow = false;
    rangeBox->setCurrentIndex(Custom);
    fromEdit->setEnabled(true);
    toEdit->setEnabled(true);
    fromEdit->setDateTime(f);
    toEdit->setDateTime(t);
    from = f.toSecsSinceEpoch();
    to = t.toSecsSinceEpoch();
}

// The edits as the operator left them.
void TrendWidget::applyInputs()
{
    QVector<int> cells, grp;
    // A field that parses, or is blank, replaces the selection; text that fails to parse leaves
    // the previous batteries or groups as they were.
    if (CsvExport::parseCells(cellsEdit->text(), &cells) || cellsEdit->text().trimmed().isEmpty())
        batteries = cells;
    if (CsvExport::parseCells(groupsEdit->text(), &grp) || groupsEdit->text().trimmed().isEmpty()) {
        groups.clear();
        // Each parsed group number is raised by one and kept only if it comes to 6 or less.
        for (int g : grp)
            if (g + 1 <= 6)
                groups.append(g + 1);
    }
    if (range == Custom) {
        from = fromEdit->dateTime().toSecsSinceEpoch();
        to = toEdit->dateTime().toSecsSinceEpoch();
    } else {
        // A preset is recomputed to end now, which also makes it follow now again, even if
        // setRange had pinned an end.
        setRange(range);
    }
}

// Opened by its page button before anything was asked for: the groups' averages. The page is
// built at start and may be opened days later, or again after a while: a preset range that
// ends now is brought up to now first.
void TrendWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const bool stale = bringUpToNow();
    // Later shows reload only when bringUpToNow actually moved the range.
    if (!requested)
        showSeries({}, {1, 2, 3, 4, 5, 6});
    else if (stale)
        reload();
}

void TrendWidget::reload()
{
    // Set before the read, so later shows no longer substitute the default groups.
    requested = true;
    statusLabel->setText(tr("Загрузка…"));
    const QString path = store;
    const QVector<int> b = batteries, g = groups;
    const qint64 f = from, t = to;
    // A newer request replaces the watched one; the older read finishes unseen.
    watcher.setFuture(
        QtConcurrent::run([path, b, g, f, t] { return TrendLoader::load(path, b, g, f, t); }));
}

void TrendWidget::draw()
{
    // Measures only this rebuild, whose time is reported in the status line.
    QElapsedTimer clock;
    clock.start();
    // Every series, level lines and marks included, is rebuilt from data on each draw.
    chartObject->removeAllSeries();
    // Running minima and maxima per axis start at infinity so the first point sets them; they stay
    // infinite when nothing lands on that axis.
    double vLo = qInf(), vHi = -qInf(), tLo = qInf(), tHi = -qInf();
    int pointCount = 0;
    bool firstWarning = true, firstEmergency = true;

    // A step counts as a gap only if it is longer than both the step the loader's thinning leaves
    // and what gapFor allows, so thinned data is not broken at every bucket.
    auto gapOf = [this](const QVector<HistoryPoint>& points) {
        return std::max(data.thinnedGap, TrendLoader::gapFor(data.tier, points));
    };
    auto addLine = [&](const QVector<QPointF>& pts, const QString& name, const QPen& pen,
                       bool voltage) {
        auto* s = new QLineSeries;
        s->replace(pts);
        s->setPen(pen);
        s->setName(name);
        chartObject->addSeries(s);
        s->attachAxis(timeAxis);
        s->attachAxis(voltage ? voltAxis : tempAxis);
        // Level and limit lines pass through here too, so the axes fit them as well as the data.
        for (const QPointF& p : pts) {
            double& lo = voltage ? vLo : tLo;
            double& hi = voltage ? vHi : tHi;
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
        // Unnamed series are later segments of one line; hiding their markers leaves one legend
        // entry per line.
        if (name.isEmpty())
            for (QLegendMarker* m : chartObject->legend()->markers(s))
                m->setVisible(false);
        return s;
    };
    // One series in several segments: the gaps stay empty.
    auto addSeries = [&](const HistorySeries& s, const QString& label, const QColor& color,
                         qreal width) {
        pointCount += s.points.size();
        // Surplus segments are folded into the one before last. With 103 segments, 102, 101 and
        // 100 are appended in turn to 99, leaving 100 segments, the last of which joins across its
        // gaps.
        auto parts = TrendLoader::segments(s.points, gapOf(s.points));
        while (parts.size() > kMaxSegments) {
            parts[parts.size() - 2] += parts.last();
            parts.removeLast();
        }
        for (int k = 0; k < parts.size(); ++k) {
            QVector<QPointF> v, t;
            for (const HistoryPoint& p : parts[k]) {
                // QDateTimeAxis works in milliseconds since the epoch, so seconds are scaled by
                // 1000.
                v.append(QPointF(p.t * 1000.0, p.v));
                t.append(QPointF(p.t * 1000.0, p.temp));
            }
            QPen pv(color, width);
            QPen pt(color, width, Qt::DashLine);
            // Voltage is solid on the left axis and temperature dashed on the right, both in one
            // colour; only the first segment carries the legend name.
            addLine(v, k == 0 ? label + tr(", В") : QString(), pv, true);
            addLine(t, k == 0 ? label + tr(", °C") : QString(), pt, false);
        }
    };

    // Cells are labelled one-based and coloured by their position in data.cells, not by battery
    // number.
    for (int i = 0; i < data.cells.size(); ++i)
        addSeries(data.cells[i], tr("Эл. %1").arg(data.cells[i].series + 1),
                  kColors[i % std::size(kColors)], 1.5);
    // One group's average is the black reference line of its cells; several are told apart
    // by colour, after the cells' colours.
    int averages = 0;
    // Each bool from contains counts as one drawn group.
    for (const HistorySeries& g : data.groups)
        averages += data.drawnGroups.contains(g.series - HistoryDatabase::kCells);
    int nextColor = data.cells.size();
    for (const HistorySeries& g : data.groups) {
        // Group series numbers start at HistoryDatabase::kCells, so subtracting it gives the group
        // number shown in the label.
        const int group = g.series - HistoryDatabase::kCells;
        if (data.drawnGroups.contains(group))
            addSeries(g, tr("Ср. гр. %1").arg(group),
                      averages == 1 ? QColor(Qt::black) : kColors[nextColor++ % std::size(kColors)],
                      2.5);
        // Level lines are drawn for each loaded group that has points and a settings object,
        // whether or not its average is drawn.
        if (!settings || g.points.isEmpty())
            continue;
        // Levels around the group's average, as the state rules compare them.
        const struct
        {
            double offset;
            bool voltage;
            bool emergency;
        } levels[] = {{settings->voltHighWarningThreshold, true, false},
                      {-settings->voltLowWarningThreshold, true, false},
                      {settings->voltHighEmergencyThreshold, true, true},
                      {-settings->voltLowEmergencyThreshold, true, true},
                      {settings->tempWarningThreshold, false, false},
                      {-settings->tempWarningThreshold, false, false},
                      {settings->tempEmergencyThreshold, false, true},
                      {-settings->tempEmergencyThreshold, false, true}};
        // Each level follows the group average shifted by its threshold, split at the same gaps:
        // high thresholds are added and low ones subtracted. For example, an average of 2.20 V
        // with a high warning of 0.05 gives a line at 2.25 V.
        for (const auto& level : levels) {
            for (const auto& part : TrendLoader::segments(g.points, gapOf(g.points))) {
                QVector<QPointF> pts;
                for (const HistoryPoint& p : part)
                    pts.append(
                        QPointF(p.t * 1000.0, (level.voltage ? p.v : p.temp) + level.offset));
                // Only the first warning line and the first emergency line across all groups get a
                // legend entry.
                bool& first = level.emergency ? firstEmergency : firstWarning;
                const QString name =
                    first ? (level.emergency ? tr("Уровень аварии") : tr("Уровень предупреждения"))
                          : QString();
                first = false;
                addLine(pts, name,
                        QPen(level.emergency ? kEmergency : kWarning, 1,
                             level.voltage ? Qt::DotLine : Qt::DashDotLine),
                        level.voltage);
            }
        }
    }
    // Unset limits are skipped; each set one is a flat line across the loaded span, and only the
    // first is named.
    const QVector<QPair<std::optional<double>, bool>> absolute = {{limits.voltMin, true},
                                                                  {limits.voltMax, true},
                                                                  {limits.tempMin, false},
                                                                  {limits.tempMax, false}};
    bool firstLimit = true;
    for (const auto& l : absolute)
        if (l.first) {
            addLine({QPointF(data.from * 1000.0, *l.first), QPointF(data.to * 1000.0, *l.first)},
                    firstLimit ? tr("Предел") : QString(), QPen(Qt::darkRed, 1.5, Qt::DashLine),
                    l.second);
            firstLimit = false;
        }

    // With nothing on an axis the bounds are still infinite, so that axis gets 0 to 1.
    if (!std::isfinite(vLo)) {
        vLo = 0;
        vHi = 1;
    }
    if (!std::isfinite(tLo)) {
        tLo = 0;
        tHi = 1;
    }
    // Five percent padding on each side, at least 10 mV or 0.1 °C. For example, 2.10–2.30 V gives
    // a pad of 0.01 and an axis of 2.09–2.31 V; a flat 2.20 V also gets 2.19–2.21 V.
    const double vPad = std::max(0.01, (vHi - vLo) * 0.05),
                 tPad = std::max(0.1, (tHi - tLo) * 0.05);
    voltAxis->setRange(vLo - vPad, vHi + vPad);
    tempAxis->setRange(tLo - tPad, tHi + tPad);
    // The time axis shows the requested span from data, not the span of the points, so missing
    // history shows as empty chart.
    timeAxis->setRange(QDateTime::fromSecsSinceEpoch(data.from),
                       QDateTime::fromSecsSinceEpoch(data.to));
    const qint64 span = data.to - data.from;
    // Spans up to a day show only times, up to 40 days day and time, and longer spans dates alone.
    timeAxis->setFormat(span <= 86400          ? QStringLiteral("HH:mm")
                        : span <= 40LL * 86400 ? QStringLiteral("dd.MM HH:mm")
                                               : QStringLiteral("dd.MM.yyyy"));
    timeAxis->setTickCount(7);

    // Alarm starts and ends of the journal along the top of the chart.
    for (bool start : {true, false}) {
        auto* s = new QScatterSeries;
        s->setName(start ? tr("Начало аварии") : tr("Конец аварии"));
        s->setColor(start ? kEmergency : QColor(0, 150, 0));
        s->setMarkerSize(9);
        s->setMarkerShape(start ? QScatterSeries::MarkerShapeRectangle
                                : QScatterSeries::MarkerShapeCircle);
        QStringList texts;
        for (const TrendMark& m : marks)
            if (m.start == start && m.t >= data.from && m.t <= data.to) {
                // Marks sit half a pad above the highest voltage, inside the top margin; only
                // those within the loaded span are placed.
                s->append(m.t * 1000.0, vHi + vPad * 0.5);
                texts << m.text;
            }
        // A series with no marks is deleted rather than added, which keeps it out of the legend.
        if (s->count() == 0) {
            delete s;
            continue;
        }
        chartObject->addSeries(s);
        s->attachAxis(timeAxis);
        s->attachAxis(voltAxis);
        // texts runs parallel to the appended points, so the hovered point's index finds its text;
        // points are matched by exact equality with the stored coordinates.
        connect(s, &QScatterSeries::hovered, this, [s, texts](const QPointF& p, bool on) {
            if (!on)
                return;
            for (int i = 0; i < s->count() && i < texts.size(); ++i)
                if (s->at(i) == p)
                    QToolTip::showText(QCursor::pos(), texts[i]);
        });
    }

    // Antialiasing many thousands of points costs more than it shows.
    chartView->setRenderHint(QPainter::Antialiasing, pointCount < 8000);
    // Indexed by the tier's integer value.
    static const char* const tierNames[] = {"каждый опрос", "минуты", "часы"};
    // An error is reported before an empty result, and an empty result before the statistics.
    if (!data.error.isEmpty())
        statusLabel->setText(tr("История недоступна: %1").arg(data.error));
    else if (pointCount == 0)
        statusLabel->setText(tr("Нет данных за выбранный период"));
    else
        statusLabel->setText(tr("Точек: %1, разрешение: %2, построено за %3 мс")
                                 .arg(pointCount)
                                 .arg(tr(tierNames[int(data.tier)]))
                                 .arg(clock.elapsed()));
    // Emitted in every case, error and empty result included.
    emit drawn();
}

QPair<qint64, qint64> TrendWidget::visibleSpan() const
{
    // Read from the time axis, so after a zoom this is the zoomed span rather than the loaded one.
    return {timeAxis->min().toSecsSinceEpoch(), timeAxis->max().toSecsSinceEpoch()};
}

void TrendWidget::exportCsv(const QString& file)
{
    // A second export while one runs is ignored without a message.
    if (exportWatcher.isRunning())
        return;
    // Only batteries are exported, over the visible span; the values are captured by copy for the
    // worker.
    const auto [from, to] = visibleSpan();
    exportButton->setEnabled(false);
    statusLabel->setText(tr("Экспорт в файл %1…").arg(file));
    exportWatcher.setFuture(QtConcurrent::run(
        [file, path = store, cells = batteries, from = from, to = to]() -> QPair<qint64, QString> {
            QString error;
            const qint64 rows = CsvExport::write(file, path, cells, from, to, &error);
            return {rows, rows >= 0 ? file : error};
        }));
}

void TrendWidget::exportClicked()
{
    // Nothing is exported without chosen batteries, since group averages are never written.
    if (batteries.isEmpty()) {
        statusLabel->setText(tr("Для экспорта выберите элементы"));
        return;
    }
    const QString file = QFileDialog::getSaveFileName(
        this, tr("Экспорт CSV"), QDir::current().filePath("history.csv"), tr("CSV (*.csv)"));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty())
        return;
    exportCsv(file);
}

QVector<TrendMark> TrendWidget::marksFromEvents(const QList<Event>& events)
{
    QVector<TrendMark> out;
    // Only unconfirmed alarm events become marks; getIsStarted decides start or end, and the text
    // names the battery number as the event holds it.
    for (const Event& e : events)
        if (e.kind() == EventKind::Alarm && !e.getIsConfirmed())
            out.append({e.getDateTime().toSecsSinceEpoch(),
                        e.getIsStarted() ? tr("Батарея %1: начало аварии").arg(e.getBatN())
                                         : tr("Батарея %1: конец аварии").arg(e.getBatN()),
                        e.getIsStarted()});
    return out;
}
