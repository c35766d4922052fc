// MQTT benchmark, run by mqtt.sh: starts its own mosquitto on a free port of 127.0.0.1 and
// prints
//   - the cost of one pass of 128 cells: on the polling thread (taking the cells and handing
//     them over) and in CPU of the whole process (JSON, publish), beside building the JSON alone;
//   - events per second delivered (acknowledged by the broker) after an outage of N queued
//     events, beside a plain libmosquitto client publishing the same events from memory.
#include "journal/journal.h"
#include "model/battery.h"
#include "model/mkpgroup.h"
#include "mqtt/mqttjson.h"
#include "mqtt/mqttoutbox.h"
#include "mqtt/mqttpublisher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

namespace {

// CPU time, not wall time: the machine is shared, and a descheduled thread costs nothing.
double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double threadSeconds()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// Runs the event loop until `done` or the timeout; false on timeout.
template <typename F> bool waitFor(F done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class Broker
{
public:
    explicit Broker(const QString& dir) : dir(dir)
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        port = s.serverPort();
        s.close();
        QFile conf(dir + "/mosquitto.conf");
        conf.open(QIODevice::WriteOnly);
        conf.write("listener " + QByteArray::number(port) + " 127.0.0.1\nallow_anonymous true\n");
        if (const passwd* me = ::getpwuid(::getuid()))
            conf.write("user " + QByteArray(me->pw_name) + '\n');
    }
    ~Broker() { stop(); }
    bool start()
    {
        p.start("setpriv", {"--pdeathsig", "KILL", "mosquitto", "-c", dir + "/mosquitto.conf"});
        return p.waitForStarted() && waitFor(
                                         [this] {
                                             QTcpSocket s;
                                             s.connectToHost(QHostAddress::LocalHost, port);
                                             return s.waitForConnected(100);
                                         },
                                         10000);
    }
    void stop()
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        p.waitForFinished(5000);
    }
    quint16 port = 0;

private:
    QString dir;
    QProcess p;
};

Event sample(int i)
{
    return Event(i % 16, i % 8, 1 + i % 6, QDateTime::currentDateTime(), 24.5, 12.41, 3.1, -0.35,
                 i % 2 == 0, i % 3 == 0, Normal, Warning);
}

MqttSettings settings(quint16 port)
{
    MqttSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.site = "bench";
    return s;
}

void passes(quint16 port, const QString& dir)
{
    QList<Battery> cells;
    for (int i = 0; i < 128; ++i)
        cells.append(Battery(i, i / 8, i % 8));
    MKPGroup group(1);
    for (Battery& b : cells) {
        b.setVolt(12.0 + (b.getID() % 7) * 0.01);
        b.setTemperature(24.0 + (b.getID() % 5) * 0.1);
        b.setState(Normal);
        group.addBattery(&b);
    }
    group.updateValues();
    const int n = 5000;

    // Warm up, then the two parts of the work apart: taking the cells, writing the JSON.
    const QDateTime now = QDateTime::currentDateTime();
    MqttGroupPass pass = MqttGroupPass::fromGroup(&group, now);
    qint64 bytes = mqttjson::groupPass(pass).size();
    double t0 = threadSeconds();
    for (int i = 0; i < n; ++i)
        pass = MqttGroupPass::fromGroup(&group, QDateTime::currentDateTime());
    const double snapshotUs = (threadSeconds() - t0) * 1e6 / n;
    t0 = threadSeconds();
    for (int i = 0; i < n; ++i)
        bytes = mqttjson::groupPass(pass).size();
    const double jsonUs = (threadSeconds() - t0) * 1e6 / n;
    std::printf(
        "CPU per pass of 128 cells: taking the cells %.1f us; building its JSON alone %.1f us "
        "(%lld bytes)\n",
        snapshotUs, jsonUs, static_cast<long long>(bytes));

    for (bool up : {true, false}) {
        MqttPublisher pub(dir);
        qint64 acked = 0;
        QObject::connect(&pub, &MqttPublisher::acknowledged, [&](qint64 s) { acked = s; });
        bool connected = false;
        QObject::connect(&pub, &MqttPublisher::connectedChanged, [&](bool c) { connected = c; });
        pub.setSettings(settings(up ? port : quint16(port + 1))); // nothing listens there
        if (up)
            waitFor([&] { return connected; }, 10000);
        const double cpu0 = cpuSeconds();
        double callerS = 0;
        for (int i = 0; i < n; ++i) {
            const double c = threadSeconds();
            pub.publishGroup(&group);
            callerS += threadSeconds() - c;
            if (i % 100 == 99)
                QCoreApplication::processEvents();
        }
        if (up) { // an event after the passes: its acknowledgement means all passes are out
            pub.publishEvent(sample(0));
            waitFor([&] { return acked > 0; }, 30000);
            std::printf(
                "published, broker up:   %6.1f us CPU on the polling thread, %6.1f us CPU of "
                "the whole process per pass (%d passes)\n",
                callerS * 1e6 / n, (cpuSeconds() - cpu0) * 1e6 / n, n);
        } else {
            std::printf("published, broker down: %6.1f us CPU on the polling thread\n",
                        callerS * 1e6 / n);
        }
        QDir(dir).remove(MqttOutbox::fileName());
        QDir(dir).remove(MqttOutbox::ackFileName());
    }
}

// Everything from memory through a plain client, acknowledged: the broker's own pace.
double plainClient(quint16 port, int n)
{
    struct State
    {
        std::atomic<int> acks{0};
    } st;
    mosquitto* m = mosquitto_new(nullptr, true, &st);
    mosquitto_max_inflight_messages_set(m, 200);
    mosquitto_publish_callback_set(
        m, [](mosquitto*, void* o, int) { static_cast<State*>(o)->acks++; });
    mosquitto_connect(m, "127.0.0.1", port, 30);
    mosquitto_loop_start(m);
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= n; ++i) {
        const QByteArray p = mqttjson::event(sample(i), i);
        mosquitto_publish(m, nullptr, "tavrix/plain/event", p.size(), p.constData(), 1, false);
    }
    while (st.acks < n && t.elapsed() < 60000)
        QThread::msleep(1);
    const double s = t.nsecsElapsed() / 1e9;
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
    return n / s;
}

void outage(Broker& broker, const QString& dir, int n)
{
    broker.stop();
    MqttPublisher pub(dir);
    pub.setRetryDelays(50, 50);
    qint64 acked = 0;
    QObject::connect(&pub, &MqttPublisher::acknowledged, [&](qint64 s) { acked = s; });
    pub.setSettings(settings(broker.port));
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= n; ++i)
        pub.publishEvent(sample(i));
    // Queued on disk once the outbox holds every line.
    const QString path = dir + '/' + MqttOutbox::fileName();
    waitFor(
        [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= n;
        },
        600000);
    const double queueS = t.nsecsElapsed() / 1e9;
    broker.start();
    t.restart();
    const bool ok = waitFor([&] { return acked >= n; }, 600000);
    const double deliverS = t.nsecsElapsed() / 1e9;
    std::printf("outage of %d events: queued on disk at %.0f events/s (one fdatasync each); "
                "delivered in order at %.0f events/s after the broker returned%s\n",
                n, n / queueS, n / deliverS, ok ? "" : " (TIMED OUT)");
    std::printf("baseline, a plain client publishing %d events from memory: %.0f events/s\n", n,
                plainClient(broker.port, n));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tavrix.mqtt.info=false"));
    const int n = argc > 1 ? atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    Broker broker(dir.path());
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    passes(broker.port, dir.path());
    outage(broker, dir.path(), n);
    return 0;
}
