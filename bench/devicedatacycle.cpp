// Times the device-data worker's cycle (16 modules asked in turn) over a serial line, as the
// program runs it. Usage: devicedatacycle TTY BAUD PARITY(N|E|O) CYCLES
// Prints "min mean max" of the cycle in milliseconds and the share of answering modules.

#include "fieldbus/workerobject.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    DeviceDataLine line;
    line.portName = QString::fromLocal8Bit(argv[1]);
    line.baudRate = QByteArray(argv[2]).toInt();
    line.parity = argv[3][0] == 'E'   ? QSerialPort::EvenParity
                  : argv[3][0] == 'O' ? QSerialPort::OddParity
                                      : QSerialPort::NoParity;
    const int cycles = QByteArray(argv[4]).toInt();

    WorkerObject worker;
    worker.setLine(line);
    // Ticks faster than a cycle: cycles then follow each other within a millisecond.
    worker.setPeriod(1);
    QElapsedTimer clock;
    QList<qint64> times;
    int answered = 0;
    QObject::connect(
        &worker, &WorkerObject::dataArrived, &app,
        [&](const DevicesGuiData& d) {
            const qint64 t = clock.restart();
            if (times.size() < cycles + 1) // the first interval starts with the thread
                times.append(t);
            for (const MSDGuiData& m : d.msds)
                answered += m.hasData;
            if (times.size() == cycles + 1)
                app.quit();
        },
        Qt::QueuedConnection);
    QObject::connect(&worker, &WorkerObject::comErrorOccured, &app, [&](const QString& text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        app.exit(1);
    });
    clock.start();
    worker.start();
    QTimer::singleShot(120000, &app, [&] { app.exit(1); });
    const int rc = app.exec();
    worker.stop();
    worker.waitFor(2000);
    if (rc != 0 || times.size() < 2)
        return 1;
    times.removeFirst();
    const qint64 lo = *std::min_element(times.begin(), times.end());
    const qint64 hi = *std::max_element(times.begin(), times.end());
    double sum = 0;
    for (qint64 t : times)
        sum += double(t);
    std::printf("%lld %.1f %lld %.0f%%\n", static_cast<long long>(lo), sum / times.size(),
                static_cast<long long>(hi), 100.0 * answered / (16.0 * (cycles + 1)));
    return 0;
}
