// Repaint cost of the deviations page, and a demo of it for looking at.
//
//   chartsbench                 prints the time of one repaint of the whole page for six groups
//                               of 21 batteries and for one group of 128
//   chartsbench --show SECONDS [LAYOUT]
//                               shows the page (LAYOUT: "6x21" default, "wide": five groups of
//                               12 and one of 68, "128": one group of 128) for that long
#include "app/globals.h"
#include "app/mainwindow.h"
#include "model/mkpgroup.h"
#include "widgets/derivcontainerwidget.h"
#include "widgets/groupcontainerwidget.h"
#include "widgets/mkpgroupvolt.h"
#include "widgets/resizablescrollarea.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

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

// Charts of groups 1..6 repainted as after an evaluation, with the page on screen: only what the
// view shows is painted and flushed.
double refreshMs(MainWindow& w, int rounds)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        w.refreshCharts();
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

// The whole page painted into an image allocated beforehand: every group's charts, whether in
// view or not.
double wholePageMs(QWidget* page, int rounds)
{
    QImage img(page->size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        page->render(&img);
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

// One voltage chart alone.
double oneChartMs(GroupContainerWidget* c, int rounds)
{
    QWidget* chart = c->voltChart();
    QImage img(chart->size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        chart->render(&img);
    return double(t.nsecsElapsed()) / 1e6 / rounds;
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

    QWidget* page =
        w.findChild<ResizableScrollArea*>(QStringLiteral("deriv_container_scroll"))->content();
    std::printf("%-8s %12s %12s %14s %10s\n", "groups", "one chart", "whole page", "on-screen",
                "page px");
    for (const QList<int>& sizes : {QList<int>{21, 21, 21, 21, 21, 21}, QList<int>{128}}) {
        fill(w, sizes);
        for (int i = 0; i < 20; ++i)
            app.processEvents(); // let the page take the groups' width
        wholePageMs(page, 3);    // warm up: fonts, glyph caches
        const double one = oneChartMs(w.containers[0], 200);
        const double whole = wholePageMs(page, 50);
        const double refresh = refreshMs(w, 200);
        std::printf("%-8s %9.3f ms %9.3f ms %11.3f ms %5dx%d\n",
                    sizes.size() == 6 ? "6 x 21" : "1 x 128", one, whole, refresh, page->width(),
                    page->height());
    }
    return 0;
}
