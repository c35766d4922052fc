// Deviation charts and the containers that carry their width upwards, checked on rendered
// pixels and on the signals of the width protocol.
#include "model/battery.h"
#include "widgets/deviationchartpainter.h"
#include "model/mkpgroup.h"
#include "widgets/derivcontainerwidget.h"
#include "widgets/groupcontainerwidget.h"
#include "widgets/mkpgrouptemp.h"
#include "widgets/mkpgroupvolt.h"
#include "widgets/resizablescrollarea.h"

#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// In these tests green is a Normal bar, orange a warning line or bar, red an emergency line or
// bar, and grey the zero line and the band of a switched-off cell.
const QColor green(37, 197, 12);
const QColor orange(255, 171, 52);
const QColor red(255, 75, 21);
const QColor grey(215, 215, 215);

// A group of batteries with the given values, evaluated against the settings. A NaN value means
// a switched-off cell.
struct Cells
{
    MKPSettings settings;
    MKPGroup group{1};
    std::vector<std::unique_ptr<Battery>> batteries;

    // A NaN entry adds a switched-off member with no readings set; an empty temps vector gives
    // every cell 25 °C.
    Cells(const QVector<double>& volts, const QVector<double>& temps = {})
    {
        for (int i = 0; i < volts.size(); ++i) {
            batteries.push_back(std::make_unique<Battery>(i, i / 8, i % 8));
            Battery& b = *batteries.back();
            b.setSettings(&settings);
            group.addBattery(&b);
            if (qIsNaN(volts[i])) {
                b.setTurnedOff(true);
                continue;
            }
            b.setVolt(volts[i]);
            b.setTemperature(temps.isEmpty() ? 25.0 : temps[i]);
        }
        // States are evaluated only after every cell has joined, so each one sees the full
        // average; a test that changes the settings must call evaluate() again.
        evaluate();
    }
    void evaluate()
    {
        for (auto& b : batteries)
            b->updateState();
    }
};

// Only the width varies and the chart keeps its own height; the white fill makes pixels the chart
// leaves unpainted compare as white and not as uninitialised memory.
template <typename Chart> QImage render(Chart& chart, int width)
{
    chart.resize(width, chart.height());
    QImage img(chart.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    chart.render(&img);
    return img;
}

bool is(const QImage& img, int x, int y, const QColor& c)
{
    // Exact colour equality with no tolerance, so an antialiased edge pixel does not count as the
    // colour.
    return img.pixelColor(x, y) == c;
}

} // namespace

// Needed so QVector<double> can be a QTest data column.
Q_DECLARE_METATYPE(QVector<double>)

class TestCharts : public QObject
{
    Q_OBJECT
private slots:
    void barGeometry_data();
    void barGeometry();
    void thresholdLines_data();
    void thresholdLines();
    void thresholdLabels_data();
    void thresholdLabels();
    void wantedWidth_data();
    void wantedWidth();
    void containerPassesWidthOnce();
    void containerWithoutGroupStaysQuiet();
    void widthWishReachesContent();
    void bottomSpacerFollowsView_data();
    void bottomSpacerFollowsView();
};

// Threshold labels keep one decimal unless that would name another value than the line's.
void TestCharts::thresholdLabels_data()
{
    QTest::addColumn<char>("sign");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("default warning") << '+' << 1.2 << "+1.2";
    QTest::newRow("default emergency below") << '-' << 1.3 << "-1.3";
    QTest::newRow("whole degrees") << '+' << 5.0 << "+5.0";
    // One decimal cannot show 0.05 without naming another value, so more digits are kept, up to
    // three: 1.2345678 becomes +1.235.
    QTest::newRow("50 mV") << '+' << 0.05 << "+0.05";
    QTest::newRow("125 mV") << '-' << 0.125 << "-0.125";
    QTest::newRow("1234.5678 keeps three") << '+' << 1.2345678 << "+1.235";
}

void TestCharts::thresholdLabels()
{
    QFETCH(char, sign);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(DeviationChartPainter::thresholdText(sign, value), text);
}

// One bar per row: its columns and rows must hold its colour, the pixels just outside must not.
void TestCharts::barGeometry_data()
{
    QTest::addColumn<bool>("temperature");
    QTest::addColumn<double>("emergency"); // both emergency thresholds of the quantity
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QRect>("area"); // columns x..right, rows y..bottom
    QTest::addColumn<QColor>("colour");

    const QVector<double> ten(10, 12.0);
    const QVector<double> hundred(100, 12.0);
    // Equal cells: a deviation of 0 with a state draws one pixel below the zero line.
    QTest::newRow("10 cells, width 50, first bar")
        << false << 1.3 << ten << 0 << QRect(QPoint(152, 89), QPoint(201, 89)) << green;
    QTest::newRow("10 cells, last bar ends the cursor at 690")
        << false << 1.3 << ten << 9 << QRect(QPoint(638, 89), QPoint(687, 89)) << green;
    QTest::newRow("100 cells, width 10, 99th bar gap 2")
        << false << 1.3 << hundred << 98 << QRect(QPoint(1524, 89), QPoint(1533, 89)) << green;
    QTest::newRow("100 cells, 100th bar gap 4")
        << false << 1.3 << hundred << 99 << QRect(QPoint(1540, 89), QPoint(1549, 89)) << green;
    // +0.5 against 0.5 is beyond the warning but not the emergency: 51 pixels high.
    QTest::newRow("deviation = emergency, up 51")
        << false << 0.5 << QVector<double>{12.5, 11.5} << 0
        << QRect(QPoint(152, 40), QPoint(201, 90)) << orange;
    QTest::newRow("deviation = -emergency, down 51")
        << false << 0.5 << QVector<double>{12.5, 11.5} << 1
        << QRect(QPoint(206, 89), QPoint(255, 139)) << orange;
    // ±1.5 is three times the 0.5 emergency, which would be 150 pixels; the bar is clamped to 75
    // rows (16..90 above, 89..163 below).
    QTest::newRow("three thresholds up clamp to 75")
        << false << 0.5 << QVector<double>{13.5, 10.5} << 0
        << QRect(QPoint(152, 16), QPoint(201, 90)) << red;
    QTest::newRow("three thresholds down clamp to 75")
        << false << 0.5 << QVector<double>{13.5, 10.5} << 1
        << QRect(QPoint(206, 89), QPoint(255, 163)) << red;
    // A switched-off cell draws a grey band over rows 88..91 around the zero line and no bar.
    QTest::newRow("switched-off cell: grey band across the zero line")
        << false << 1.3 << QVector<double>{12.0, qQNaN()} << 1
        << QRect(QPoint(206, 88), QPoint(255, 91)) << grey;
    QTest::newRow("temperature warning, up 51")
        << true << 5.0 << QVector<double>{30.0, 20.0} << 0
        << QRect(QPoint(152, 40), QPoint(201, 90)) << orange;
    QTest::newRow("temperature, down 51") << true << 5.0 << QVector<double>{30.0, 20.0} << 1
                                          << QRect(QPoint(206, 89), QPoint(255, 139)) << orange;
}

void TestCharts::barGeometry()
{
    QFETCH(bool, temperature);
    QFETCH(double, emergency);
    QFETCH(QVector<double>, values);
    QFETCH(int, bar);
    QFETCH(QRect, area);
    QFETCH(QColor, colour);

    // For temperature rows the values go to temps and every voltage is 12.0, so the voltage
    // deviations stay zero.
    QVector<double> volts = values;
    QVector<double> temps;
    if (temperature) {
        temps = values;
        volts.fill(12.0);
    }
    Cells cells(volts, temps);
    cells.settings.voltHighEmergencyThreshold = cells.settings.voltLowEmergencyThreshold =
        emergency;
    cells.settings.tempEmergencyThreshold = emergency;
    // 1.3 is the default voltage emergency, and those rows keep the default warnings; otherwise
    // each warning is 0.8 of the emergency, 40 of its 50 pixels.
    if (emergency != 1.3) { // 0.8 of the emergency: 40 pixels
        cells.settings.voltHighWarningThreshold = cells.settings.voltLowWarningThreshold =
            emergency * 0.8;
        cells.settings.tempWarningThreshold = emergency * 0.8;
    }
    // The states computed in the Cells constructor used the default thresholds, so they are
    // evaluated again against the new ones.
    cells.evaluate();

    QImage img;
    if (temperature) {
        MKPGroupTemp chart;
        chart.setGroup(&cells.group);
        chart.setSettings(&cells.settings);
        chart.showValues(true);
        img = render(chart, 1700);
    } else {
        MKPGroupVolt chart;
        chart.setGroup(&cells.group);
        chart.setSettings(&cells.settings);
        chart.showValues(true);
        img = render(chart, 1700);
    }

    // Threshold lines are drawn over the bars.
    const QList<int> lineRows = {40, 140, 90 - 40, 90 + 40, 90 - 46, 90 + 46};
    int probeRow = area.top();
    while (lineRows.contains(probeRow))
        ++probeRow;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            QVERIFY2(lineRows.contains(y) || is(img, x, y, colour),
                     qPrintable(QStringLiteral("bar %1 lacks (%2, %3)").arg(bar).arg(x).arg(y)));
    const int midX = area.center().x();
    QVERIFY2(!is(img, area.left() - 1, probeRow, colour), "bar too wide on the left");
    QVERIFY2(!is(img, area.right() + 1, probeRow, colour), "bar too wide on the right");
    QVERIFY2(!is(img, midX, area.top() - 1, colour), "bar too high");
    QVERIFY2(!is(img, midX, area.bottom() + 1, colour), "bar too low");
}

void TestCharts::thresholdLines_data()
{
    QTest::addColumn<bool>("temperature");
    QTest::addColumn<int>("upperWarningY");
    QTest::addColumn<int>("lowerWarningY");

    // Defaults: 1.2 of 1.3 V is 46 pixels; 4 of 5 °C is 40 pixels on both sides.
    QTest::newRow("voltage") << false << 90 - 46 << 90 + 46;
    QTest::newRow("temperature") << true << 90 - 40 << 90 + 40;
}

// Without values the lines run from x = 100 to the minimum width, 700.
void TestCharts::thresholdLines()
{
    QFETCH(bool, temperature);
    QFETCH(int, upperWarningY);
    QFETCH(int, lowerWarningY);

    // showValues is not called here, so no bars are drawn and the lines span x = 100..700 even
    // though the chart is 900 wide.
    Cells cells({12.0, 12.2});
    QImage img;
    if (temperature) {
        MKPGroupTemp chart;
        chart.setGroup(&cells.group);
        chart.setSettings(&cells.settings);
        img = render(chart, 900);
    } else {
        MKPGroupVolt chart;
        chart.setGroup(&cells.group);
        chart.setSettings(&cells.settings);
        img = render(chart, 900);
    }
    const struct
    {
        int y;
        QColor colour;
    } lines[] = {{upperWarningY, orange}, {lowerWarningY, orange}, {40, red}, {140, red}};
    for (const auto& line : lines) {
        QVERIFY(is(img, 100, line.y, line.colour));
        QVERIFY(is(img, 700, line.y, line.colour));
        QVERIFY(!is(img, 99, line.y, line.colour));
        QVERIFY(!is(img, 701, line.y, line.colour));
    }
    // The grey zero line is present while row 60 has no green bar pixel.
    QVERIFY(is(img, 400, 90, grey));   // zero line
    QVERIFY(!is(img, 400, 60, green)); // no bars
}

void TestCharts::wantedWidth_data()
{
    // wanted 0 means the chart must emit no needParentWidthResize at all.
    QTest::addColumn<int>("cells"); // -1: no group
    QTest::addColumn<bool>("withSettings");
    QTest::addColumn<bool>("show");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("wanted"); // 0: nothing asked

    // 790 is the cursor end of 690 that barGeometry gives for ten cells plus 100.
    QTest::newRow("10 cells") << 10 << true << true << 900 << 790;
    QTest::newRow("100 cells") << 100 << true << true << 900 << 150 + 1404 + 100;
    // A chart already as wide as its wish emits nothing.
    QTest::newRow("already as wide as wanted") << 10 << true << true << 790 << 0;
    // A 900-wide chart still asks once for the 700 minimum when it has nothing to draw bars for.
    QTest::newRow("values off") << 10 << true << false << 900 << 700;
    QTest::newRow("no settings") << 10 << false << true << 900 << 700;
    QTest::newRow("no group") << -1 << true << true << 900 << 700;
    QTest::newRow("empty group") << 0 << true << true << 900 << 700;
}

void TestCharts::wantedWidth()
{
    QFETCH(int, cells);
    QFETCH(bool, withSettings);
    QFETCH(bool, show);
    QFETCH(int, width);
    QFETCH(int, wanted);

    // qMax turns the -1 marker for "no group" into an empty cell list.
    Cells group(QVector<double>(qMax(cells, 0), 12.0));
    // Both chart types are checked against the same expected values.
    for (int temperature = 0; temperature < 2; ++temperature) {
        std::unique_ptr<QWidget> chart;
        if (temperature) {
            auto* c = new MKPGroupTemp;
            c->setGroup(cells < 0 ? nullptr : &group.group);
            c->setSettings(withSettings ? &group.settings : nullptr);
            c->showValues(show);
            chart.reset(c);
        } else {
            auto* c = new MKPGroupVolt;
            c->setGroup(cells < 0 ? nullptr : &group.group);
            c->setSettings(withSettings ? &group.settings : nullptr);
            c->showValues(show);
            chart.reset(c);
        }
        QSignalSpy spy(chart.get(), SIGNAL(needParentWidthResize(int)));
        chart->resize(width, 300);
        QImage img(chart->size(), QImage::Format_ARGB32);
        // Painting is what triggers the width wish, so the spy is read after one render.
        chart->render(&img);
        if (wanted == 0) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toInt(), wanted);
        }
    }
}

void TestCharts::containerPassesWidthOnce()
{
    Cells cells(QVector<double>(10, 12.0));
    // The same batteries also join group 4, whose id the container reports with its wish.
    MKPGroup group4(4);
    for (auto& b : cells.batteries)
        group4.addBattery(b.get());
    GroupContainerWidget container;
    container.setGroup(&group4);
    container.setSettings(&cells.settings);
    container.setGroupLabel(QStringLiteral("Группа 4"));
    QSignalSpy spy(&container, &GroupContainerWidget::needResize);
    container.showValues(true);
    QImage img(container.size(), QImage::Format_ARGB32);
    container.render(&img); // both charts paint and ask for 790
    container.render(&img);
    // Both charts ask for 790 on each of the two renders, yet the container passes the width on
    // once.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 790);
    // The second signal argument is the id of the container's group.
    QCOMPARE(spy.at(0).at(1).toInt(), 4);
    QCOMPARE(container.groupLabel(), QStringLiteral("Группа 4"));
}

void TestCharts::containerWithoutGroupStaysQuiet()
{
    MKPSettings settings;
    GroupContainerWidget container;
    container.setSettings(&settings);
    QSignalSpy spy(&container, &GroupContainerWidget::needResize);
    QImage img(container.size(), QImage::Format_ARGB32);
    // Without a group, painting the container emits no needResize.
    container.render(&img);
    QCOMPARE(spy.count(), 0);
}

void TestCharts::widthWishReachesContent()
{
    Cells cells(QVector<double>(10, 12.0));
    ResizableScrollArea area;
    area.resize(600, 500);
    auto* layout = new QVBoxLayout;
    area.setVBoxLayout(layout);
    auto* narrow = new GroupContainerWidget;
    MKPGroup empty(2);
    narrow->setGroup(&empty);
    narrow->setSettings(&cells.settings);
    auto* wide = new GroupContainerWidget;
    wide->setGroup(&cells.group); // id 1
    wide->setSettings(&cells.settings);
    // Each container is registered under a group id, which is the key of wantedWidths.
    area.addGroupContainer(narrow, 2);
    area.addGroupContainer(wide, 1);
    area.addSpacer();
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    narrow->showValues(true);
    wide->showValues(true);
    // QTRY waits because the charts paint, and so wish, only after the window has been exposed.
    QTRY_COMPARE(area.wantedWidths().value(1), 790);
    // The content's minimum width follows the widest wish; the narrow container's empty group asks
    // for less.
    QCOMPARE(area.content()->minimumSizeHint().width(), 790);
    QTRY_VERIFY(area.content()->width() >= 790);

    // A wish for an id the area does not know changes nothing.
    MKPGroup stranger(7);
    // The container is moved to group 7, and its signal is then emitted directly with that id.
    wide->setGroup(&stranger);
    emit wide->needResize(2000, 7);
    QCOMPARE(area.wantedWidths().size(), 3);
    // The 2000 wish for id 7 leaves the content's minimum width at 790.
    QCOMPARE(area.content()->minimumSizeHint().width(), 790);
}

void TestCharts::bottomSpacerFollowsView_data()
{
    QTest::addColumn<int>("viewHeight");
    QTest::newRow("taller than the last group") << 600;
    QTest::newRow("lower than the last group") << 300;
}

void TestCharts::bottomSpacerFollowsView()
{
    QFETCH(int, viewHeight);
    ResizableScrollArea area;
    area.setVBoxLayout(new QVBoxLayout);
    // A container with no group has a fixed height of 380, checked below.
    auto* last = new GroupContainerWidget;
    area.addGroupContainer(last, 1);
    area.addSpacer();
    area.resize(700, viewHeight);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // The blank space is measured against what the view shows, inside the frame.
    QTRY_COMPARE(area.content()->spacer()->sizeHint().height(),
                 qMax(0, area.viewport()->height() - last->height()));
    QCOMPARE(area.viewport()->height(), viewHeight - 2 * area.frameWidth());
    QCOMPARE(last->height(), 380);
}

QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
