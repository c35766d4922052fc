// Repaint cost of the deviations page beside the same content drawn the plainest way Qt allows,
// and a demo of the page for looking at.
//
//   chartsbench [REPEATS]       prints the time of one repaint of one chart, of the whole page
//                               and of the charts in view, for six groups of 21 batteries and
//                               for one group of 128: the program's page and the plain one,
//                               measured in turns, medians of REPEATS (default 7), and the ratio
//   chartsbench --show SECONDS [LAYOUT]
//                               shows the page (LAYOUT: "6x21" default, "wide": five groups of
//                               12 and one of 68, "128": one group of 128) for that long
#include "app/globals.h"
#include "app/mainwindow.h"
#include "model/battery.h"
#include "model/mkpgroup.h"
#include "widgets/derivcontainerwidget.h"
#include "widgets/deviationchartpainter.h"
#include "widgets/groupcontainerwidget.h"
#include "widgets/mkpgrouptemp.h"
#include "widgets/mkpgroupvolt.h"
#include "widgets/resizablescrollarea.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>
#include <vector>

namespace {

// Puts the first sizes[g-1] batteries of the table into group g, gives them measurements around
// 12.6 V and 25 °C with a few cells in warning and emergency, and evaluates them.
void fill(MainWindow& w, const QList<int>& sizes)
{
    for (MKPGroup* g : qAsConst(w.groups))
        g->clearGroup();
    int k = 0;
    for (QList<Battery>& row : w.batteries) {
        for (Battery& b : row) {
            int g = 0, rest = k;
            for (int i = 0; i < sizes.size(); ++i) {
                if (rest < sizes[i]) {
                    g = i + 1;
                    break;
                }
                rest -= sizes[i];
            }
            w.groups[g]->addBattery(&b);
            const int pos = rest;
            double v = 12.6 + 0.01 * ((pos * 7) % 11 - 5);
            double t = 25.0 + 0.05 * ((pos * 5) % 9 - 4);
            if (pos == 3)
                v += 1.15; // warning above
            if (pos == 8)
                v -= 2.0; // emergency below
            if (pos == 12)
                t += 4.4; // warning
            if (pos == 15)
                t -= 7.0; // emergency
            b.setVolt(v);
            b.setTemperature(t);
            b.setTurnedOff(g == 0 || pos == 18);
            ++k;
        }
    }
    for (QList<Battery>& row : w.batteries)
        for (Battery& b : row)
            if (b.getGroupId() != 0)
                b.updateState();
    for (int g = 1; g <= 6; ++g) {
        w.groups[g]->ignoreAverageValues(false);
        w.groups[g]->updateValues();
    }
    for (GroupContainerWidget* c : qAsConst(w.containers))
        c->showValues(true);
}

// Time of one of `rounds` calls of f.
double perCallMs(const std::function<void()>& f, int rounds)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

// The widget painted into an image allocated beforehand: all of it, whether in view or not.
double renderMs(QWidget* widget, int rounds)
{
    QImage img(widget->size(), QImage::Format_ARGB32_Premultiplied);
    return perCallMs([&] { widget->render(&img); }, rounds);
}

// The baseline: a plain widget that replays bars, lines and short texts laid out beforehand
// with QPainter alone (no form, no style, no layout), in the widget's own font.
class PlainDrawing : public QWidget
{
public:
    using QWidget::QWidget;
    struct Text
    {
        QRect rect;
        int align;
        QString text;
    };
    std::vector<std::pair<QRect, QColor>> bars;
    std::vector<std::pair<QLine, QPen>> lines;
    std::vector<Text> texts;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (const auto& l : lines) {
            p.setPen(l.second);
            p.drawLine(l.first);
        }
        for (const auto& b : bars)
            p.fillRect(b.first, b.second);
        p.setPen(Qt::black);
        for (const auto& t : texts)
            p.drawText(t.rect, t.align | Qt::AlignVCenter | Qt::TextDontClip, t.text);
    }
};

// A plain chart with what the program's chart of group g shows: its title, the average, a bar
// and its number per battery, the zero line and the four threshold lines with their values.
void layOutChart(PlainDrawing* d, const QWidget* chart, MKPGroup* g, const MKPSettings& s,
                 bool volt)
{
    using P = DeviationChartPainter;
    const int zero = P::zeroLineY, emergency = P::pixelsPerEmergency;
    const int lineEnd = chart->width() - P::linesStartX;
    d->texts.push_back(
        {chart->findChild<QLabel*>()->geometry(), Qt::AlignLeft,
         volt ? QStringLiteral("Напряжение, В") : QStringLiteral("Температура, °C")});
    d->lines.push_back({QLine(P::linesStartX, zero, lineEnd, zero), QPen(Qt::lightGray, 2)});
    const double hiWarn = volt ? s.voltHighWarningThreshold : s.tempWarningThreshold;
    const double loWarn = volt ? s.voltLowWarningThreshold : s.tempWarningThreshold;
    const double hiEm = volt ? s.voltHighEmergencyThreshold : s.tempEmergencyThreshold;
    const double loEm = volt ? s.voltLowEmergencyThreshold : s.tempEmergencyThreshold;
    const int up = int(hiWarn / hiEm * emergency), down = int(loWarn / loEm * emergency);
    for (const auto& [y, value, colour] :
         {std::make_tuple(zero - up, hiWarn, QColor(255, 171, 52)),
          std::make_tuple(zero + down, -loWarn, QColor(255, 171, 52)),
          std::make_tuple(zero - emergency, hiEm, QColor(255, 75, 21)),
          std::make_tuple(zero + emergency, -loEm, QColor(255, 75, 21))}) {
        d->lines.push_back({QLine(P::linesStartX, y, lineEnd, y), QPen(colour, 1)});
        d->texts.push_back(
            {QRect(60, y - 5, 30, 10), Qt::AlignRight, QString::number(value, 'f', 2)});
    }
    const int n = g->getSize();
    if (n == 0)
        return;
    const double avg = volt ? g->getAverageVoltage() : g->getAverageTemperature();
    d->texts.push_back({QRect(60, 85, 30, 10), Qt::AlignRight, QString::number(avg, 'f', 2)});
    const int column = (chart->width() - P::barsStartX - P::linesStartX) / n;
    for (int i = 0; i < n; ++i) {
        const Battery* b = g->getBattery(i);
        const int state = volt ? b->getStateVoltage() : b->getStateTemperature();
        const double dev = (volt ? b->getVolt() : b->getTemperature()) - avg;
        const int h = state == Off ? 4 : P::barHeight(dev, hiEm, loEm);
        const int x = P::barsStartX + i * column;
        const QRect bar = h > 0 ? QRect(x + 2, zero + 1 - h, column - 4, h)
                                : QRect(x + 2, zero - 1, column - 4, -h);
        d->bars.push_back({bar, P::stateColor(state)});
        // A number below a bar that reaches the bottom goes above the zero line.
        QRect label(x, bar.top() - 13, column, 10);
        if (h < 0)
            label.moveTop(bar.bottom() + 13 > chart->height() - 1 ? zero - 14 : bar.bottom() + 3);
        d->texts.push_back({label, Qt::AlignHCenter, QString::number(i + 1)});
    }
}

// The plain page: the program's page size, group titles and charts at the places they take
// there, shown in a plain window the size of the program's view, scrolled alike.
struct PlainPage
{
    QWidget view;
    QWidget* page = new QWidget(&view);
    QList<PlainDrawing*> charts;

    PlainPage(MainWindow& w, QWidget* programPage)
    {
        const QRect seen = programPage->visibleRegion().boundingRect();
        view.resize(seen.size());
        page->setGeometry(QRect(-seen.topLeft(), programPage->size()));
        for (GroupContainerWidget* c : qAsConst(w.containers)) {
            const QLabel* title = c->findChild<QLabel*>(QStringLiteral("lb_group_number"));
            auto* t = new PlainDrawing(page);
            t->setGeometry(QRect(title->mapTo(programPage, QPoint()), title->size()));
            t->setFont(title->font());
            t->texts.push_back({t->rect(), Qt::AlignLeft, title->text()});
            for (QWidget* chart :
                 {static_cast<QWidget*>(c->voltChart()), static_cast<QWidget*>(c->tempChart())}) {
                auto* d = new PlainDrawing(page);
                d->setGeometry(QRect(chart->mapTo(programPage, QPoint()), chart->size()));
                layOutChart(d, chart, c->getGroup(), w.mkpSettings, chart == c->voltChart());
                charts.append(d);
            }
        }
        view.show();
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    const QStringList args = app.arguments();
    MainWindow w;
    mw = &w;
    w.show();
    w.findChild<QRadioButton*>(QStringLiteral("rb_divergences"))->click();

    if (args.size() >= 3 && args[1] == QLatin1String("--show")) {
        const QString layout = args.size() >= 4 ? args[3] : QStringLiteral("6x21");
        if (layout == QLatin1String("wide"))
            fill(w, {12, 12, 68, 12, 12, 12});
        else if (layout == QLatin1String("128"))
            fill(w, {128});
        else
            fill(w, {21, 21, 21, 21, 21, 21});
        if (qEnvironmentVariableIsSet("SCROLL_END")) { // look at the far end of wide groups
            QScrollBar* bar =
                w.findChild<ResizableScrollArea*>(QStringLiteral("deriv_container_scroll"))
                    ->horizontalScrollBar();
            QTimer::singleShot(1000, bar, [bar] { bar->setValue(bar->maximum()); });
        }
        QTimer::singleShot(int(args[2].toDouble() * 1000), &app, &QApplication::quit);
        return app.exec();
    }

    const int repeats = args.size() >= 2 ? std::max(1, args[1].toInt()) : 7;
    QWidget* page =
        w.findChild<ResizableScrollArea*>(QStringLiteral("deriv_container_scroll"))->content();
    std::printf("deviations page, medians of %d repeats taken in turns; plain: one QWidget per\n"
                "chart and title replaying the same bars, lines and texts with QPainter\n",
                repeats);
    std::printf("%-8s %-8s %12s %12s %12s %10s\n", "groups", "drawn by", "one chart", "whole page",
                "on-screen", "page px");
    for (const QList<int>& sizes : {QList<int>{21, 21, 21, 21, 21, 21}, QList<int>{128}}) {
        fill(w, sizes);
        for (int i = 0; i < 20; ++i)
            app.processEvents(); // let the page take the groups' width
        PlainPage plain(w, page);
        for (int i = 0; i < 20; ++i)
            app.processEvents();
        renderMs(page, 3); // warm up: fonts, glyph caches
        renderMs(plain.page, 3);
        // Charts of groups 1..6 repainted as after an evaluation, with the page on screen:
        // only what the view shows is painted and flushed.
        const auto programRefresh = [&] { w.refreshCharts(); };
        const auto plainRefresh = [&] {
            for (PlainDrawing* d : qAsConst(plain.charts))
                d->repaint();
        };
        std::vector<double> figures[2][3];
        for (int r = 0; r < repeats; ++r) {
            figures[0][0].push_back(renderMs(w.containers[0]->voltChart(), 100));
            figures[1][0].push_back(renderMs(plain.charts[0], 100));
            figures[0][1].push_back(renderMs(page, 20));
            figures[1][1].push_back(renderMs(plain.page, 20));
            figures[0][2].push_back(perCallMs(programRefresh, 100));
            figures[1][2].push_back(perCallMs(plainRefresh, 100));
        }
        const char* name = sizes.size() == 6 ? "6 x 21" : "1 x 128";
        double m[2][3];
        for (int k = 0; k < 2; ++k) {
            for (int f = 0; f < 3; ++f)
                m[k][f] = median(figures[k][f]);
            std::printf("%-8s %-8s %9.3f ms %9.3f ms %9.3f ms %5dx%d\n", name,
                        k == 0 ? "program" : "plain", m[k][0], m[k][1], m[k][2], page->width(),
                        page->height());
        }
        std::printf("%-8s %-8s %12.2f %12.2f %12.2f\n", name, "ratio", m[0][0] / m[1][0],
                    m[0][1] / m[1][1], m[0][2] / m[1][2]);
    }
    return 0;
}
