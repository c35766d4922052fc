// Baseline of the poll benchmark: a bare Qt client (QTcpSocket and one timer, no window, no
// model) doing the program's exchanges with the same gateway: per group the reads of registers
// 0..124, 125..249 and 250..267 of devices 1..6, each request 1 ms after the previous answer,
// and 400 ms from the group's last answer to the next group, as the program paces itself.
// Answers are checked (address, function, length, CRC) and dropped. Prints CPU time per full
// cycle of six groups (getrusage of this process, after one full cycle), the floor of doing
// these exchanges with Qt's event loop.
//
//   pollbare CYCLES BAUD BITS PACE(0|1)
#include "pollgateway.h"
#include "processclock.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int devices = 6;
constexpr quint16 stageFirst[3] = {0, 125, 250};
constexpr quint16 stageCount[3] = {125, 125, 18};

QByteArray readRequest(quint8 slave, quint16 first, quint16 count)
{
    quint8 f[8] = {slave, 3, quint8(first >> 8), quint8(first), quint8(count >> 8), quint8(count)};
    const quint16 crc = modbusCRC(f, 6);
    f[6] = quint8(crc & 0xFF);
    f[7] = quint8(crc >> 8);
    return QByteArray(reinterpret_cast<const char*>(f), 8);
}

} // namespace

int main(int argc, char* argv[])
{
    PollRun run;
    if (!readPollRun(argc, argv, run))
        return 2;

    Gateway gateway;
    startGateway(gateway, -1, run.baud, run.bits, run.pace);
    if (gateway.port == 0)
        return 1;

    QCoreApplication app(argc, argv);
    QByteArray requests[devices][3];
    for (int d = 0; d < devices; ++d)
        for (int s = 0; s < 3; ++s)
            requests[d][s] = readRequest(quint8(d + 1), stageFirst[s], stageCount[s]);

    QTcpSocket socket;
    QTimer timer;
    timer.setSingleShot(true);
    QByteArray answer;
    int device = 0, stage = 0, cyclesDone = 0, bad = 0;
    double cpuStart = 0, wallStart = 0;

    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (stage == 3) { // the group is complete: pause, then the next device
            stage = 0;
            device = (device + 1) % devices;
            if (device == 0 && ++cyclesDone == 1) { // the first cycle warms up
                cpuStart = cpuSeconds();
                wallStart = wallSeconds();
            }
            if (cyclesDone == run.cycles + 1) {
                app.quit();
                return;
            }
            timer.start(400);
            return;
        }
        answer.clear();
        socket.write(requests[device][stage]);
    });
    QObject::connect(&socket, &QTcpSocket::connected, [&] { timer.start(0); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        answer += socket.readAll();
        const int expected = 5 + 2 * stageCount[stage];
        if (answer.size() < expected)
            return;
        const auto* a = reinterpret_cast<const quint8*>(answer.constData());
        const quint16 crc = modbusCRC(a, quint16(expected - 2));
        if (answer.size() != expected || a[0] != device + 1 || a[1] != 3 ||
            a[expected - 2] != (crc & 0xFF) || a[expected - 1] != crc >> 8)
            ++bad;
        ++stage;
        timer.start(1);
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, [&] { app.exit(1); });
    socket.connectToHost(QHostAddress::LocalHost, gateway.port);
    if (app.exec() != 0 || bad != 0) {
        std::fprintf(stderr, "pollbare: %s, %d bad answers\n",
                     socket.errorString().toLocal8Bit().constData(), bad);
        return 1;
    }
    const double cpu = cpuSeconds() - cpuStart;
    const double wall = wallSeconds() - wallStart;
    std::printf("bare Qt client, same exchanges and pauses: %d full cycles in %.2f s\n", run.cycles,
                wall);
    std::printf("  CPU per full cycle:                 %.2f ms\n", cpu * 1000 / run.cycles);
    std::printf("  group cycle:                        %.0f ms\n", wall * 1000 / run.cycles / 6);
    return 0;
}
