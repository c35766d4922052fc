// CPU use of the values page with 128 tiles: builds the main window, puts every battery into
// a group, gives all tiles one state and lets the event loop run, then prints the process's
// CPU time over the measured span.
//
//   bench_tiles --state emergency|normal|mix [--plain] [--seconds N] [--page N] [--modbus]
//               [--still strong|bright]
//
// --plain measures the baseline instead: 128 plain Qt tiles (a QLabel playing the blinking
// animation with its QMovie, text labels over it, no style sheets) in a window of the same
// size. --state mix shows every look at once (for screenshots); --still holds the blink in one
// phase; --seconds 0 runs until the window is closed.

#include "app/globals.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "model/mkpgroup.h"
#include "widgets/blinkclock.h"
#include "widgets/mkpwidget.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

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
    // The mix shows the no-data look in its last column.
    if (state == QLatin1String("mix"))
        for (QList<Battery>& row : w.batteries)
            row[7].getMKPWidget()->setNoData(row[7].getMSD() % 2 ? QStringLiteral("НЕТ ДАТЧИКА")
                                                                 : QStringLiteral("НЕТ СВЯЗИ"));
    for (int g = 1; g <= 6; ++g) {
        MKPGroup* group = w.groups[g];
        for (int k = 0; k < group->getSize(); ++k) {
            MKPWidget* tile = group->getBattery(k)->getMKPWidget();
            tile->setSerialNumOfBatt(k);
            tile->setPositionText(QStringLiteral("%1/%2").arg(g).arg(k + 1));
        }
        group->updateValues();
    }
}

// The baseline: what a plain Qt tile of the same content costs when animated the same way.
QWidget* plainTiles(QMovie* movie)
{
    auto* grid = new QWidget;
    QPalette white = grid->palette();
    white.setColor(QPalette::Window, Qt::white);
    grid->setPalette(white);
    grid->setAutoFillBackground(true);
    auto* layout = new QGridLayout(grid);
    layout->setSpacing(0);
    QFont bold = grid->font();
    bold.setPointSize(10);
    bold.setBold(true);
    for (int i = 0; i < 128; ++i) {
        auto* tile = new QWidget(grid);
        tile->setFixedSize(80, 65);
        auto* picture = new QLabel(tile);
        picture->setGeometry(5, 0, 70, 60);
        picture->setMovie(movie);
        auto* position = new QLabel(QStringLiteral("%1/%2").arg(1 + i / 8 % 6).arg(i + 1), tile);
        position->setGeometry(10, 5, 60, 10);
        position->setAlignment(Qt::AlignCenter);
        auto* volt =
            new QLabel(QStringLiteral("%1 B").arg(12.0 + (i % 17) * 0.05, 0, 'f', 2), tile);
        volt->setGeometry(0, 15, 80, 20);
        volt->setFont(bold);
        volt->setAlignment(Qt::AlignCenter);
        auto* temp = new QLabel(QStringLiteral("%1 °C").arg(24.0 + (i % 7) * 0.3, 0, 'f', 1), tile);
        temp->setGeometry(0, 35, 80, 20);
        temp->setAlignment(Qt::AlignCenter);
        layout->addWidget(tile, i / 8, i % 8);
    }
    return grid;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(images);
    // The look main() gives the program.
    startup::applyLook();
    QCommandLineParser args;
    args.addOption({"state", "emergency, normal or mix", "state", "normal"});
    args.addOption({"plain", "the baseline: plain Qt tiles animated by a QMovie"});
    args.addOption({"seconds", "measured span", "seconds", "20"});
    args.addOption({"page", "page to show", "page", "0"});
    args.addOption({"modbus", "Modbus operating mode (group and number on every tile)"});
    args.addOption({"still", "hold the blink in one phase: strong or bright", "phase"});
    args.process(app);
    const QString state = args.value("state");

    std::unique_ptr<MainWindow> w;
    std::unique_ptr<QWidget> plain;
    std::unique_ptr<QMovie> movie;
    if (args.isSet("plain")) {
        movie.reset(new QMovie(QStringLiteral("Batt_red_gif.gif")));
        movie->start();
        plain.reset(plainTiles(movie.get()));
        plain->resize(QGuiApplication::primaryScreen()->availableSize());
        plain->show();
    } else {
        w.reset(new MainWindow);
        w->show();
        mw = w.get();
        w->resize(QGuiApplication::primaryScreen()->availableSize()); // every tile on screen
        if (args.isSet("modbus")) {
            mbModeActive = true;
            setMbMenu(true);
        }
        setStates(*w, state);
        if (args.value("page").toInt() != 0)
            w->setCurrentMode(args.value("page").toInt());
        if (args.isSet("still")) {
            BlinkClock* clock = BlinkClock::instance();
            clock->setHeld(true);
            if (clock->strongPhase() != (args.value("still") == QLatin1String("strong")))
                clock->step();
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
    std::printf("state=%s tiles=%s span=%.1fs cpu=%.2fs cpu%%=%.2f\n", qPrintable(state),
                args.isSet("plain") ? "plain" : "project", span, cpu, 100.0 * cpu / span);
    return 0;
}
