// CPU use of the values page with 128 tiles: builds the main window, puts every battery into
// a group, gives all tiles one state and lets the event loop run, then prints the process's
// CPU time over the measured span.
//
//   bench_tiles --state emergency|normal|mix [--naive] [--seconds N] [--page N]
//
// --naive adds the old wiring for comparison: every tile repaints on every frame of the red
// animation. --state mix shows every look at once (for screenshots); --seconds 0 runs until
// the window is closed.

#include "app/globals.h"
#include "app/mainwindow.h"
#include "model/mkpgroup.h"
#include "ui_mkpwidget.h"
#include "widgets/mkpwidget.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMovie>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void setStates(MainWindow& w, const QString& state)
{
    for (MKPGroup* g : qAsConst(w.groups))
        g->clearGroup();
    int i = 0;
    for (QList<Battery>& row : w.batteries) {
        for (Battery& b : row) {
            // Six groups of rows; in the mix the last row stays without a group.
            const bool mixLastRow = state == QLatin1String("mix") && b.getMSD() == 15;
            w.groups[mixLastRow ? 0 : 1 + b.getMSD() % 6]->addBattery(&b);
            b.setVolt(12.0 + (i % 17) * 0.05);
            b.setTemperature(24.0 + (i % 7) * 0.3);
            MKPState s = state == QLatin1String("emergency") ? Emergency : Normal;
            bool confirmed = false;
            if (state == QLatin1String("mix")) {
                const MKPState cycle[] = {Off, Normal, Warning, Warning, Emergency, Emergency};
                s = cycle[b.getMKP() % 6];
                confirmed = b.getMKP() == 3 || b.getMKP() == 5;
            }
            b.setState(s);
            b.setIsConfirmed(confirmed);
            ++i;
        }
    }
    for (int g = 1; g <= 6; ++g) {
        MKPGroup* group = w.groups[g];
        for (int k = 0; k < group->getSize(); ++k) {
            MKPWidget* tile = group->getBattery(k)->getMKPWidget();
            tile->setSerialNumOfBatt(k);
            tile->ui->lb_mb->setText(QStringLiteral("%1/%2").arg(g).arg(k + 1));
        }
        group->updateValues();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(images);
    // The look main() gives the program.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Adwaita")));
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);
    QCommandLineParser args;
    args.addOption({"state", "emergency, normal or mix", "state", "normal"});
    args.addOption({"naive", "every tile repaints on every red frame"});
    args.addOption({"seconds", "measured span", "seconds", "20"});
    args.addOption({"page", "page to show", "page", "0"});
    args.addOption({"modbus", "Modbus operating mode (group and number on every tile)"});
    args.process(app);

    MainWindow w;
    w.show();
    mw = &w;
    w.resize(QGuiApplication::primaryScreen()->availableSize()); // every tile on screen
    const QString state = args.value("state");
    if (args.isSet("modbus")) {
        mbModeActive = true;
        setMbMenu(true);
    }
    setStates(w, state);
    if (args.value("page").toInt() != 0)
        w.setCurrentMode(args.value("page").toInt());
    if (args.isSet("naive")) {
        for (QList<Battery>& row : w.batteries)
            for (Battery& b : row) {
                MKPWidget* tile = b.getMKPWidget();
                QObject::connect(MKPWidget::batt_red_gif, &QMovie::frameChanged, tile,
                                 [tile] { tile->repaint(); });
            }
    }

    const int seconds = args.value("seconds").toInt();
    if (seconds <= 0)
        return app.exec();

    // One second to settle, then the measured span.
    double cpuStart = 0;
    QElapsedTimer wall;
    QTimer::singleShot(1000, [&] {
        cpuStart = cpuSeconds();
        wall.start();
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QApplication::quit);
    });
    app.exec();
    const double cpu = cpuSeconds() - cpuStart;
    const double span = wall.elapsed() / 1000.0;
    std::printf("state=%s approach=%s span=%.1fs cpu=%.2fs cpu%%=%.1f\n", qPrintable(state),
                args.isSet("naive") ? "naive" : "followed", span, cpu, 100.0 * cpu / span);
    return 0;
}
