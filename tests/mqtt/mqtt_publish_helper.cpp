// Helper of tst_mqtt: a program that publishes journal events through MqttPublisher, so that
// the test can kill it and start it again. Arguments: working directory, broker port, site.
// Each line "event" on standard input publishes one event; "acked N" is printed as the broker
// acknowledges everything up to N.
#include "journal/journal.h"
#include "mqtt/mqttpublisher.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    QDir::setCurrent(args.at(1));
    MqttPublisher publisher;
    publisher.setRetryDelays(100, 500);
    MqttSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = args.at(2).toInt();
    s.site = args.at(3);
    publisher.setSettings(s);
    QObject::connect(&publisher, &MqttPublisher::acknowledged, [](qint64 seq) {
        std::printf("acked %lld\n", static_cast<long long>(seq));
        std::fflush(stdout);
    });

    QByteArray input;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            stdinReady.setEnabled(false);
            app.quit();
            return;
        }
        input.append(buf, int(n));
        int nl;
        while ((nl = input.indexOf('\n')) >= 0) {
            if (input.left(nl) == "event") {
                publisher.publishEvent(Event(1, 2, 1, QDateTime::currentDateTime(), 25.0, 2.2, 0.5,
                                             0.1, true, false, Normal, Warning));
            }
            input.remove(0, nl + 1);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
