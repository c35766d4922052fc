// The poll path under load: a real main window polls six groups of 21 cells through its TCP
// channel from a small gateway in a child process (pollgateway.h; answers optionally held back
// for the time their bytes need on the line). Prints the program's CPU time per full cycle, the
// delay from an answer's write to the tile showing its value, and one group's cycle time
// against the floor of the line speed plus the 400 ms pause.
//
//   pollbench CYCLES BAUD BITS PACE(0|1)      (run in a working directory with settings.xml)
#include "app/globals.h"
#include "app/mainwindow.h"
#include "config/groupssettingswindow.h"
#include "ui_mainwindow.h"
#include "widgets/mkpwidget.h"

#include "pollgateway.h"
#include "processclock.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

namespace {

struct PaintRecord
{
    qint64 paintedNs;
    int group;
    int centivolts;
};

// Notes when the first tile of a group paints a new voltage (only tiles in view paint). The tile
// draws its texts itself from hidden label holders: the voltage is read from its holder.
class TileWatcher : public QObject
{
public:
    std::vector<PaintRecord> records;
    QMap<QObject*, QPair<int, const QLabel*>> tiles; // tile: its group, its voltage holder
    QMap<int, int> shown;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && tiles.contains(o)) {
            const auto [g, label] = tiles.value(o);
            bool ok = false;
            const int cv = qRound(label->text().section(' ', 0, 0).toDouble(&ok) * 100);
            if (ok && shown.value(g, -1) != cv) {
                shown[g] = cv;
                records.push_back({nowNs(), g, cv});
            }
        }
        return false;
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(std::min<double>(v.size() - 1, p * (v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char* argv[])
{
    PollRun run;
    if (!readPollRun(argc, argv, run))
        return 2;

    FILE* logFile = tmpfile();
    Gateway gateway;
    startGateway(gateway, fileno(logFile), run.baud, run.bits, run.pace);
    if (gateway.port == 0)
        return 1;

    QApplication app(argc, argv);
    Q_INIT_RESOURCE(images);
    std::setlocale(LC_NUMERIC, "C");
    MainWindow w;
    mw = &w;
    w.show();
    w.globalSettings.setBaudRate(run.baud);
    w.globalSettings.setParityIndex(run.bits >= 11 ? 1 : 0);
    w.globalSettings.setStopBits(1);
    w.presetGateway(QStringLiteral("127.0.0.1"), gateway.port);

    TileWatcher watcher;
    for (int g = 1; g <= 6; ++g) {
        const int i = (g - 1) * 21; // first cell of the group
        QWidget* tile = w.battery(i / 8, i % 8).getMKPWidget();
        watcher.tiles.insert(tile, {g, tile->findChild<QLabel*>("lb_voltage")});
        tile->installEventFilter(&watcher);
    }

    double cpuStart = 0;
    qint64 wallStart = 0;
    int cyclesSeen = 0;
    QTimer check;
    // A new value in the last group's first cell ends a full cycle (tiles out of the
    // window's view are not painted, so the model is watched here).
    const Battery& last = w.battery(105 / 8, 105 % 8);
    double lastVolt = last.getVolt();
    int lastGroupPasses = 0;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (last.getVolt() == lastVolt)
            return;
        lastVolt = last.getVolt();
        if (++lastGroupPasses == 1) {
            cpuStart = cpuSeconds();
            wallStart = nowNs();
        } else if (lastGroupPasses >= run.cycles + 1) {
            cyclesSeen = lastGroupPasses - 1;
            app.quit();
        }
    });
    check.start(20);
    w.ui->pb_stop_start->click();
    app.exec();
    const double cpu = cpuSeconds() - cpuStart;
    const double wall = (nowNs() - wallStart) / 1e9;
    w.ui->pb_stop_start->click();
    gateway.stop();

    // Join each group's stage-2 answer with the paint of its value.
    std::vector<AnswerRecord> answers;
    fflush(logFile);
    rewind(logFile);
    AnswerRecord rec;
    while (fread(&rec, sizeof rec, 1, logFile) == 1)
        answers.push_back(rec);
    std::vector<double> latencyMs;
    for (const PaintRecord& p : watcher.records) {
        for (const AnswerRecord& a : answers) {
            if (a.slave == p.group && a.first == 250 && a.centivolts == p.centivolts &&
                a.writtenNs <= p.paintedNs && p.paintedNs - a.writtenNs < 2000000000LL) {
                latencyMs.push_back((p.paintedNs - a.writtenNs) / 1e6);
                break;
            }
        }
    }
    const double floorMs = groupFloorMs(run.baud, run.bits);
    std::printf("line %d baud, %d bits a character, answers %s\n", run.baud, run.bits,
                run.pace ? "paced to the line" : "at once");
    std::printf("  full cycles of 6 groups x 21 cells: %d in %.2f s\n", cyclesSeen, wall);
    std::printf("  CPU per full cycle:                 %.2f ms\n", cpu * 1000 / cyclesSeen);
    if (run.pace)
        std::printf("  group cycle:                        %.0f ms (floor %.0f ms)\n",
                    wall * 1000 / cyclesSeen / 6, floorMs);
    else
        std::printf("  group cycle:                        %.0f ms (pause 400 ms)\n",
                    wall * 1000 / cyclesSeen / 6);
    std::printf("  answer written -> tile painted:     median %.2f ms, p95 %.2f ms, max %.2f ms "
                "(%zu answers)\n",
                percentile(latencyMs, 0.5), percentile(latencyMs, 0.95), percentile(latencyMs, 1.0),
                latencyMs.size());
    return 0;
}
