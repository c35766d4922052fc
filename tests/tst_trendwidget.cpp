// The trend page draws what the store holds: the rendered chart shows a battery's line at its
// stored voltages, leaves a gap where nothing was stored, and picks the tier for the range. A
// store that cannot be read says why, here, in the export and among the weak cells.
#include "history/csvexport.h"
#include "history/historydatabase.h"
#include "history/historystore.h"
#include "history/trendchartview.h"
#include "history/trendwidget.h"
#include "history/weakcellswidget.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtTest>

using namespace QtCharts;

Q_DECLARE_METATYPE(TrendWidget::Range)
Q_DECLARE_METATYPE(HistoryTier)

namespace {

const qint64 kEnd = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toSecsSinceEpoch();
const QColor kFirstCell(31, 119, 180);

// Battery 4 (cell 5) of group 1: 2.00 V for the first 20 minutes of the last hour, nothing for
// 20 minutes, then 2.40 V; group 1 averages 2.2 V.
void fillStore(const QString& path, bool aggregate)
{
    HistoryDatabase db;
    QVERIFY(db.open(path, true));
    QVector<HistoryPass> passes;
    for (qint64 t = kEnd - 3600; t <= kEnd; t += 3) {
        if (t > kEnd - 2400 && t < kEnd - 1200)
            continue;
        HistoryPass p;
        p.epochMs = t * 1000;
        p.group = 1;
        const double v = t < kEnd - 1800 ? 2.0 : 2.4;
        p.avgVoltage = 2.2;
        p.avgTemperature = 25.0;
        p.cells.append({4, 1, v, 25.0, 1});
        p.cells.append({5, 1, 2.2, 25.0, 1});
        passes.append(p);
    }
    QVERIFY(db.writePasses(passes));
    if (aggregate)
        QVERIFY(db.aggregate(kEnd + 60));
}

// Share of pixels near `pos` (a 5x5 square) with about the colour c. A thin line that falls
// between two pixel rows is drawn as two rows of lighter shades: the tolerance takes them and
// still tells the line from the white ground and the grey grid.
int pixelsOfColour(const QImage& img, QPoint pos, const QColor& c)
{
    int n = 0;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor p = img.pixelColor(pos + QPoint(dx, dy));
            if (std::abs(p.red() - c.red()) < 90 && std::abs(p.green() - c.green()) < 90 &&
                std::abs(p.blue() - c.blue()) < 90)
                ++n;
        }
    return n;
}

} // namespace

class TestTrendWidget : public QObject
{
    Q_OBJECT

private slots:
    void drawsStoredValuesAndGaps()
    {
        testsupport::WorkDir dir(false);
        fillStore(QStringLiteral("history.sqlite"), false);
        TrendWidget w;
        MKPSettings thresholds;
        w.setSettings(&thresholds);
        w.resize(1166, 557);
        w.setRange(TrendWidget::Hour, QDateTime::fromSecsSinceEpoch(kEnd));
        QSignalSpy drawn(&w, &TrendWidget::drawn);
        w.showSeries({4}, {});
        w.show();
        QTRY_VERIFY(drawn.count() >= 1);
        QCOMPARE(w.shownTier(), HistoryTier::Raw);
        // One line per segment and quantity: two segments of the battery's voltage.
        QLineSeries* first = nullptr;
        for (QAbstractSeries* s : w.chart()->series())
            if (s->name() == QStringLiteral("Эл. 5, В"))
                first = qobject_cast<QLineSeries*>(s);
        QVERIFY(first);
        const QImage img = w.view()->grab().toImage();
        auto at = [&](qint64 t, double v) {
            return w.view()->mapFromScene(
                w.chart()->mapToScene(w.chart()->mapToPosition(QPointF(t * 1000.0, v), first)));
        };
        QVERIFY(pixelsOfColour(img, at(kEnd - 3000, 2.0), kFirstCell) >= 3);
        QVERIFY(pixelsOfColour(img, at(kEnd - 600, 2.4), kFirstCell) >= 3);
        QCOMPARE(pixelsOfColour(img, at(kEnd - 3000, 2.4), kFirstCell), 0);
        // Nothing stored from 40 to 20 minutes before the end: no line anywhere in between.
        for (double v = 1.95; v <= 2.45; v += 0.01)
            QCOMPARE(pixelsOfColour(img, at(kEnd - 1800, v), kFirstCell), 0);
    }

    void tierFitsTheRange_data()
    {
        QTest::addColumn<TrendWidget::Range>("range");
        QTest::addColumn<HistoryTier>("tier");
        QTest::newRow("day: every pass") << TrendWidget::Day << HistoryTier::Raw;
        QTest::newRow("week: minutes") << TrendWidget::Week << HistoryTier::Minute;
        QTest::newRow("year: hours") << TrendWidget::Year << HistoryTier::Hour;
    }
    void tierFitsTheRange()
    {
        QFETCH(TrendWidget::Range, range);
        QFETCH(HistoryTier, tier);
        testsupport::WorkDir dir(false);
        fillStore(QStringLiteral("history.sqlite"), true);
        TrendWidget w;
        w.setRange(range, QDateTime::fromSecsSinceEpoch(kEnd));
        QSignalSpy drawn(&w, &TrendWidget::drawn);
        w.showSeries({4}, {1});
        QTRY_VERIFY(drawn.count() >= 1);
        QCOMPARE(w.shownTier(), tier);
        QLineSeries* line = nullptr;
        for (QAbstractSeries* s : w.chart()->series())
            if (s->name() == QStringLiteral("Ср. гр. 1, В"))
                line = qobject_cast<QLineSeries*>(s);
        QVERIFY(line && line->count() > 0);
        QCOMPARE(float(line->at(0).y()), 2.2f);
    }

    // Several groups' averages are told apart by colour; one group's is the black reference.
    void groupAveragesApart()
    {
        testsupport::WorkDir dir(false);
        {
            HistoryDatabase db;
            QVERIFY(db.open(QStringLiteral("history.sqlite"), true));
            QVector<HistoryPass> passes;
            for (qint64 t = kEnd - 600; t <= kEnd; t += 60)
                for (int g = 1; g <= 3; ++g) {
                    HistoryPass p;
                    p.epochMs = t * 1000;
                    p.group = g;
                    p.avgVoltage = 2.0 + g / 10.0;
                    p.avgTemperature = 25.0;
                    p.cells.append({g * 8, g, p.avgVoltage, 25.0, 1});
                    passes.append(p);
                }
            QVERIFY(db.writePasses(passes));
        }
        auto averageColours = [](const TrendWidget& w) {
            QSet<QRgb> colours;
            for (QAbstractSeries* s : w.chart()->series())
                if (s->name().startsWith(QStringLiteral("Ср. гр.")) && s->name().endsWith("В"))
                    colours.insert(qobject_cast<QLineSeries*>(s)->pen().color().rgb());
            return colours;
        };
        TrendWidget w;
        w.setRange(TrendWidget::Hour, QDateTime::fromSecsSinceEpoch(kEnd));
        QSignalSpy drawn(&w, &TrendWidget::drawn);
        w.showSeries({}, {1, 2, 3});
        QTRY_COMPARE(drawn.count(), 1);
        QCOMPARE(averageColours(w).size(), 3);
        QVERIFY(!averageColours(w).contains(QColor(Qt::black).rgb()));
        w.showSeries({8}, {1});
        QTRY_COMPARE(drawn.count(), 2);
        QCOMPARE(averageColours(w), QSet<QRgb>{QColor(Qt::black).rgb()});
    }

    // What is drawn is written into the fields as they accept it, short enough to be read in
    // them, and reads back the same.
    void seriesFieldsReadBack_data()
    {
        QTest::addColumn<QVector<int>>("batteries");
        QTest::addColumn<QVector<int>>("groups");
        QTest::addColumn<QString>("cellsText");
        QTest::addColumn<QString>("groupsText");
        QTest::newRow("all groups") << QVector<int>{} << QVector<int>{1, 2, 3, 4, 5, 6} << ""
                                    << "1-6";
        QTest::newRow("runs and singles")
            << QVector<int>{0, 1, 4, 5, 6, 7, 127} << QVector<int>{2, 3, 5} << "1,2,5-8,128"
            << "2,3,5";
    }
    void seriesFieldsReadBack()
    {
        QFETCH(QVector<int>, batteries);
        QFETCH(QVector<int>, groups);
        QFETCH(QString, cellsText);
        QFETCH(QString, groupsText);
        testsupport::WorkDir dir(false);
        TrendWidget w;
        w.showSeries(batteries, groups);
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("lineEdit_cells"))->text(), cellsText);
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("lineEdit_groups"))->text(), groupsText);
        w.findChild<QPushButton*>(QStringLiteral("pb_show"))->click();
        QCOMPARE(w.shownBatteries(), batteries);
        QCOMPARE(w.shownGroups(), groups);
        QTRY_VERIFY(!w.isLoading());
    }

    // A preset range ends when the page is shown: the page is built at start and opened days
    // later, or shown again after a while.
    void presetRangeEndsWhenShown()
    {
        testsupport::WorkDir dir(false);
        fillStore(QStringLiteral("history.sqlite"), false);
        qint64 now = kEnd - 2 * 86400;
        TrendWidget w;
        w.setClock([&now] { return now; });
        w.setRange(TrendWidget::Hour);
        QSignalSpy drawn(&w, &TrendWidget::drawn);
        now = kEnd;            // two days on, the page is opened for the first time
        w.showSeries({4}, {}); // as the overview asks for a cell's trend
        QTRY_COMPARE(drawn.count(), 1);
        QCOMPARE(w.visibleSpan().second, kEnd);
        QVERIFY(w.chart()->series().size() > 0);

        w.show();
        w.hide();
        now = kEnd + 86400; // shown again a day later: no values in the last hour
        w.show();
        QTRY_COMPARE(drawn.count(), 2);
        QCOMPARE(w.visibleSpan().second, kEnd + 86400);
        w.hide();
        now += 30; // and soon again: nothing read anew
        w.show();
        QTest::qWait(50);
        QCOMPARE(drawn.count(), 2);
    }

    // "Период" in the range box and "Показать" read the dates as edited.
    void customRangeFromTheBox()
    {
        testsupport::WorkDir dir(false);
        fillStore(QStringLiteral("history.sqlite"), false);
        TrendWidget w;
        w.setRange(TrendWidget::Day);
        auto* box = w.findChild<QComboBox*>(QStringLiteral("cmb_range"));
        QVERIFY(box);
        box->setCurrentIndex(TrendWidget::Custom);
        emit box->activated(TrendWidget::Custom);
        w.findChild<QDateTimeEdit*>(QStringLiteral("dte_from"))
            ->setDateTime(QDateTime::fromSecsSinceEpoch(kEnd - 1800));
        w.findChild<QDateTimeEdit*>(QStringLiteral("dte_to"))
            ->setDateTime(QDateTime::fromSecsSinceEpoch(kEnd));
        QSignalSpy drawn(&w, &TrendWidget::drawn);
        w.findChild<QLineEdit*>(QStringLiteral("lineEdit_cells"))->setText(QStringLiteral("5"));
        w.findChild<QPushButton*>(QStringLiteral("pb_show"))->click();
        QTRY_COMPARE(drawn.count(), 1);
        QCOMPARE(box->currentIndex(), int(TrendWidget::Custom));
        QCOMPARE(w.visibleSpan(), qMakePair(kEnd - 1800, kEnd));
    }

    // The export writes the shown battery over the shown span in the background and tells the
    // outcome on the status line; the button waits meanwhile.
    void exportsWhatIsShown_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("status");
        QTest::newRow("written") << "out.csv" << true << "Записан файл out.csv";
        QTest::newRow("no such folder") << "missing/out.csv" << false << "Экспорт не выполнен: ";
    }
    void exportsWhatIsShown()
    {
        QFETCH(QString, file);
        QFETCH(bool, ok);
        QFETCH(QString, status);
        testsupport::WorkDir dir(false);
        fillStore(QStringLiteral("history.sqlite"), false);
        TrendWidget w;
        w.setRange(TrendWidget::Hour, QDateTime::fromSecsSinceEpoch(kEnd));
        QSignalSpy drawn(&w, &TrendWidget::drawn);
        w.showSeries({4}, {});
        QTRY_VERIFY(drawn.count() >= 1);
        QSignalSpy exported(&w, &TrendWidget::exported);
        auto* button = w.findChild<QPushButton*>(QStringLiteral("pb_export_csv"));
        QVERIFY(button);
        w.exportCsv(file);
        QVERIFY(!button->isEnabled() || !exported.isEmpty());
        QTRY_COMPARE(exported.count(), 1);
        QCOMPARE(exported.at(0).at(0).toBool(), ok);
        QVERIFY(button->isEnabled());
        const QString shown = w.findChild<QLabel*>(QStringLiteral("lb_trend_status"))->text();
        QVERIFY2(shown.startsWith(status), qPrintable(shown));
        if (!ok) {
            QVERIFY(!QFileInfo::exists(file));
            return;
        }
        const QList<QByteArray> lines = testsupport::readFile(file).split('\n');
        QCOMPARE(lines.first(), QByteArray("time,cell,group,voltage,temperature,state"));
        // 20 + 20 minutes of passes every 3 s, nothing of battery 5 (cell 6).
        QVERIFY2(lines.size() > 700, qPrintable(QString::number(lines.size())));
        for (const QByteArray& line : lines.mid(1, lines.size() - 2))
            QVERIFY2(line.contains(",5,1,"), line.constData());
    }

    // A tier whose table is gone after the store was opened: every reader reports the reason
    // instead of passing the failed read off as a period without data.
    void unreadableTierIsReported_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("prunedAt"); // what aged out leaves only that tier to read
        QTest::newRow("minutes, the passes aged out") << "m1" << kEnd + 8 * 86400;
        QTest::newRow("hours, passes and minutes aged out") << "h1" << kEnd + 400 * 86400;
    }
    void unreadableTierIsReported()
    {
        QFETCH(QString, table);
        QFETCH(qint64, prunedAt);
        testsupport::WorkDir dir(false);
        const QString path = HistoryStore::defaultPath();
        fillStore(path, true);
        {
            HistoryDatabase db;
            QVERIFY(db.open(path, true));
            QVERIFY(db.prune(prunedAt));
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QVERIFY(QSqlQuery(other).exec("DROP TABLE " + table));
            other.close();
        }
        QSqlDatabase::removeDatabase("other");
        const QString reason = "no such table: " + table;

        const TrendData d = TrendLoader::load(path, {4}, {1}, kEnd - 2 * 86400, kEnd);
        QVERIFY2(d.error.contains(reason), qPrintable(d.error));

        QString error;
        QCOMPARE(CsvExport::write("out.csv", path, {4}, kEnd - 3600, kEnd, &error), -1);
        QVERIFY2(error.startsWith("cannot read the history store") && error.contains(reason),
                 qPrintable(error));
        QVERIFY(!QFileInfo::exists("out.csv"));

        WeakCellsWidget w;
        QSignalSpy refreshed(&w, &WeakCellsWidget::refreshed);
        w.refresh(kEnd);
        QTRY_COMPARE(refreshed.count(), 1);
        QCOMPARE(w.table()->rowCount(), 0);
        const QString shown = w.findChild<QLabel*>("lb_weak_cells_status")->text();
        QVERIFY2(shown.startsWith("История недоступна: ") && shown.contains(reason),
                 qPrintable(shown));
    }
};

QTEST_MAIN(TestTrendWidget)
#include "tst_trendwidget.moc"
