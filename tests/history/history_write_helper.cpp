// Helper of tst_historycrash: records passes of 128 cells into history.sqlite in the working
// directory through the store's thread, without end, and prints "ack N" once pass N is written.
// Argument: the first pass number. Pass N has the time 2026-01-05 00:00 + N seconds and every
// cell at N mod 60000 millivolts.

#include "history/historystore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    HistoryStore store;
    const qint64 t0 = 1767571200;
    if (argc != 2)
        return 2;
    int next = QByteArray(argv[1]).toInt();
    auto request = [&store, &next, t0] {
        HistoryPass p;
        p.epochMs = (t0 + next) * 1000;
        p.group = 1;
        p.avgVoltage = next % 60000 / 1000.0;
        for (int b = 0; b < 128; ++b)
            p.cells.append({b, 1, p.avgVoltage, 25.0, 1});
        ++next;
        store.record(p);
    };
    QObject::connect(&store, &HistoryStore::passWritten, &app, [&request, t0](qint64 ms) {
        std::printf("ack %lld\n", ms / 1000 - t0);
        std::fflush(stdout);
        request();
    });
    // A few passes in flight keep the store's thread writing.
    for (int i = 0; i < 3; ++i)
        request();
    return app.exec();
}
