// Appends events to journal.html in the working directory through the journal's thread, without
// end, and prints "ack N" once event N is filed. Arguments: first event number, size limit in MB.
// The event number is written as the temperature, so the file tells which events it holds.

#include "config/globalsettings.h"
#include "journal/journal.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    int next = QByteArray(argv[1]).toInt();
    MKPSettings thresholds;
    GlobalSettings settings;
    settings.setMKPSettings(&thresholds);
    settings.setDefaultSettings();
    settings.setJournalSize(QByteArray(argv[2]).toDouble());
    Journal journal(&settings);

    auto request = [&journal, &next] {
        const Event e(1, 2, 1, QDateTime::currentDateTime(), next++, 12.5, 0.5, -0.25, true, false,
                      Normal, Normal);
        QMetaObject::invokeMethod(&journal, "addEvent", Qt::QueuedConnection, Q_ARG(Event, e),
                                  Q_ARG(bool, true));
    };
    QObject::connect(
        &journal, &Journal::updateJournalWidget, &app,
        [&request](Event e) {
            std::printf("ack %d\n", int(e.getTemperature()));
            std::fflush(stdout);
            request();
        },
        Qt::QueuedConnection);
    // A few requests in flight keep the journal's thread busy appending.
    for (int i = 0; i < 3; ++i)
        request();
    return app.exec();
}
