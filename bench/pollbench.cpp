// The poll path under load: a real main window polls six groups of 21 cells through its TCP
// channel from a small gateway in a child process (answers built here, optionally held back for
// the time their bytes need on the line). Prints the program's CPU time per full cycle, the
// delay from an answer's write to the tile showing its value, and one group's cycle time
// against the floor of the line speed plus the 400 ms pause.
//
//   pollbench CYCLES BAUD BITS PACE(0|1)      (run in a working directory with settings.xml)
#include "app/globals.h"
#include "app/mainwindow.h"
#include "config/groupssettingswindow.h"
#include "fieldbus/modbusmaster.h"
#include "ui_mainwindow.h"
#include "widgets/mkpwidget.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct AnswerRecord
{
    qint64 writtenNs;
    int slave;
    int first;
    int centivolts;
};

// The child: one device per slave address 1..6, 21 cells each; every new pass of a device
// (its read of register 0) moves all its voltages by 0.01 V so each pass is recognisable.
[[noreturn]] void serveGateway(int listener, int logFd, int baud, int bits, bool pace)
{
    int pass[256] = {};
    for (;;) {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            _exit(0);
        std::vector<quint8> in;
        quint8 buf[512];
        for (;;) {
            const ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            const qint64 arrived = nowNs();
            in.insert(in.end(), buf, buf + n);
            while (in.size() >= 8) {
                const int slave = in[0];
                const int first = in[2] << 8 | in[3];
                const int count = in[4] << 8 | in[5];
                in.erase(in.begin(), in.begin() + 8);
                if (first == 0)
                    ++pass[slave];
                const int cv = 200 + pass[slave] % 50;
                std::vector<quint8> a{quint8(slave), 3, quint8(count * 2)};
                for (int r = first; r < first + count; ++r) {
                    int v = 0;
                    if (r == 0)
                        v = slave;
                    else if (r >= 3 && r < 3 + 128)
                        v = r - 3 < 21 ? cv : 0;
                    else if (r >= 131 && r < 131 + 128)
                        v = r - 131 < 21 ? 250 : 2550;
                    a.push_back(quint8(v >> 8));
                    a.push_back(quint8(v & 0xFF));
                }
                const quint16 crc = modbusCRC(a.data(), quint16(a.size()));
                a.push_back(quint8(crc & 0xFF));
                a.push_back(quint8(crc >> 8));
                if (pace) {
                    // Request on the line, 3.5 characters of silence, then the answer.
                    const double chars = 8 + 3.5 + double(a.size());
                    const qint64 due = arrived + qint64(chars * bits * 1e9 / baud);
                    for (qint64 t = nowNs(); t < due; t = nowNs()) {
                        const timespec d{0, long(std::min<qint64>(due - t, 999999999))};
                        nanosleep(&d, nullptr);
                    }
                }
                if (write(c, a.data(), a.size()) != ssize_t(a.size()))
                    break;
                const AnswerRecord rec{nowNs(), slave, first, cv};
                if (write(logFd, &rec, sizeof rec) != sizeof rec)
                    _exit(1);
            }
        }
        close(c);
    }
}

struct PaintRecord
{
    qint64 paintedNs;
    int group;
    int centivolts;
};

// Notes when the first tile of a group paints a new voltage (only tiles in view paint).
class TileWatcher : public QObject
{
public:
    std::vector<PaintRecord> records;
    QMap<QObject*, int> groupOf;
    QMap<int, int> shown;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && groupOf.contains(o)) {
            const int g = groupOf.value(o);
            const QString text = static_cast<QLabel*>(o)->text();
            bool ok = false;
            const int cv = qRound(text.section(' ', 0, 0).toDouble(&ok) * 100);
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
    if (argc < 5) {
        std::fprintf(stderr, "usage: pollbench CYCLES BAUD BITS PACE\n");
        return 2;
    }
    const int cycles = atoi(argv[1]);
    const int baud = atoi(argv[2]);
    const int bits = atoi(argv[3]);
    const bool pace = atoi(argv[4]) != 0;

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 1;
    FILE* logFile = tmpfile();
    const pid_t child = fork();
    if (child == 0)
        serveGateway(listener, fileno(logFile), baud, bits, pace);
    close(listener);

    QApplication app(argc, argv);
    Q_INIT_RESOURCE(images);
    std::setlocale(LC_NUMERIC, "C");
    MainWindow w;
    mw = &w;
    w.show();
    w.globalSettings.setBaudRate(baud);
    w.globalSettings.setParityIndex(bits >= 11 ? 1 : 0);
    w.globalSettings.setStopBits(1);
    w.presetGateway(QStringLiteral("127.0.0.1"), ntohs(addr.sin_port));

    TileWatcher watcher;
    for (int g = 1; g <= 6; ++g) {
        const int i = (g - 1) * 21; // first cell of the group
        QLabel* label = w.battery(i / 8, i % 8).getMKPWidget()->findChild<QLabel*>("lb_voltage");
        watcher.groupOf.insert(label, g);
        label->installEventFilter(&watcher);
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
        } else if (lastGroupPasses >= cycles + 1) {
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
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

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
    // One group: three exchanges on the line plus the pause before the next group.
    const double charMs = bits * 1000.0 / baud;
    const double floorMs = (8 + 255 + 3.5) * charMs * 2 + (8 + 41 + 3.5) * charMs + 400;
    std::printf("line %d baud, %d bits a character, answers %s\n", baud, bits,
                pace ? "paced to the line" : "at once");
    std::printf("  full cycles of 6 groups x 21 cells: %d in %.2f s\n", cyclesSeen, wall);
    std::printf("  CPU per full cycle:                 %.2f ms\n", cpu * 1000 / cyclesSeen);
    if (pace)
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
