// The program's side of bench/modbus_read.sh: CPU time (user + system of the whole process) per
// completed Modbus read while polling six devices over a serial line, counted from the end of
// WARMUP reads to the end of READS more.
//
//   window: the main window (offscreen) polls as shipped: Start pressed, the line chosen on the
//           communication page, values page in view;
//   core:   the same read path without the window: link, poll cycle, the battery table and
//           groups, the alarm step.
//
//   modbusreadbench window|core PORT READS WARMUP   (run in a working directory with
//                                                    settings.xml: 19200 baud, odd parity)
#include "alarm/alarmannunciator.h"
#include "alarm/audiosignals.h"
#include "app/globals.h"
#include "app/mainwindow.h"
#include "config/globalsettings.h"
#include "fieldbus/modbuslink.h"
#include "fieldbus/pollcycle.h"
#include "model/mkpgroup.h"
#include "model/mkpsettings.h"
#include "processclock.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <memory>

namespace {

// Counts reads by the requests the port wrote: when request n + 1 goes out, reads 1..n are
// complete (no repeats on this line; the bytes received prove it). Ends the event loop after
// warmup + count reads.
class ReadCounter : public QObject
{
public:
    ReadCounter(ModbusLink* link, int count, int warmup) : count(count), warmup(warmup)
    {
        connect(link->serialPort(), &QSerialPort::bytesWritten, this, [this](qint64 n) {
            written += n;
            const qint64 requests = written / 8;
            if (requests == this->warmup + 1 && cpu0 < 0) {
                cpu0 = cpuSeconds();
                wall0 = wallSeconds();
                received = 0;
            } else if (requests == this->warmup + this->count + 1 && cpu < 0) {
                cpu = cpuSeconds() - cpu0;
                wall = wallSeconds() - wall0;
                QCoreApplication::quit();
            }
        });
        connect(link, &ModbusLink::received, this,
                [this](const QByteArray& bytes) { received += bytes.size(); });
    }

    // Answer bytes of the counted reads: three reads per device, 125, 125 and 18 registers.
    qint64 expectedBytes() const
    {
        static const int answer[3] = {255, 255, 41};
        qint64 sum = 0;
        for (int i = warmup; i < warmup + count; ++i)
            sum += answer[i % 3];
        return sum;
    }

    int print() const
    {
        if (cpu < 0) {
            std::printf("reads=0 failed=%d\n", count);
            return 1;
        }
        // The last read's answer may still be on its way when the next request is written.
        const bool complete = received == expectedBytes();
        std::printf("reads=%d failed=%d cpu_ms=%.3f wall_s=%.2f\n", count, complete ? 0 : 1,
                    cpu * 1000, wall);
        return complete ? 0 : 1;
    }

private:
    int count;
    int warmup;
    qint64 written = 0;
    qint64 received = 0;
    double cpu0 = -1;
    double wall0 = 0;
    double cpu = -1;
    double wall = 0;
};

// The read path of the window without it: what its poll host does except drawing, charts,
// history and publishing.
class Core : public PollCycleHost
{
public:
    explicit Core(const QString& port)
    {
        settings.setMKPSettings(&thresholds);
        settings.loadSettings(QStringLiteral("settings.xml"));
        for (int g = 0; g <= 8; ++g)
            groups.append(new MKPGroup(g));
        for (int msd = 0; msd < 16; ++msd) {
            batteries.append(QList<Battery>());
            for (int mkp = 0; mkp < 8; ++mkp)
                batteries[msd].append(Battery(msd * 8 + mkp, msd, mkp));
        }
        for (int msd = 0; msd < 16; ++msd)
            for (int mkp = 0; mkp < 8; ++mkp) {
                Battery& b = batteries[msd][mkp];
                b.setSettings(&thresholds);
                b.setState(Off);
                const int g = settings.getGroupId(msd, mkp);
                groups[g >= 0 && g <= 8 ? g : 0]->addBattery(&b);
            }
        alarms.reset(new AlarmAnnunciator(&batteries, &settings, &audio));
        QObject::connect(alarms.get(), &AlarmAnnunciator::startWarningSound, &audio,
                         &AudioSignals::startWarningSound);
        QObject::connect(alarms.get(), &AlarmAnnunciator::startCrashSound, &audio,
                         &AudioSignals::startCrashSound);
        QObject::connect(alarms.get(), &AlarmAnnunciator::stopSounds, &audio,
                         &AudioSignals::stopSounds);

        SerialLineParameters line =
            SerialLineParameters::fromChoices(port, QString::number(settings.baudRate()),
                                              settings.parityIndex(), settings.stopBits() - 1);
        link.setTransport(ModbusLink::Transport::Serial);
        link.setSerialLine(line);
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(200);
        cycle.reset(new PollCycle(this, &link, &timer, &mstatus, &sensorInfo));
        QObject::connect(&timer, &QTimer::timeout, [this] { cycle->step(); });
    }
    ~Core() override { qDeleteAll(groups); }

    void start()
    {
        link.open();
        modbusMasterInit(&mstatus);
        cycle->start();
        timer.start();
        cycle->step();
    }

    QList<int> deviceAddresses() const override { return settings.polledDeviceAddresses(); }
    MKPGroup* group(int number) const override
    {
        return number >= 0 && number < groups.size() ? groups.at(number) : nullptr;
    }
    int groupDeviceAddress(int number) const override { return settings.deviceAddress(number); }
    int groupFirstChannel(int number) const override { return settings.firstChannel(number); }
    bool pollWasActive() const override { return false; }
    void resetSensorInformation() override {}
    void alarmStep(Battery* bat) override { alarms->runAlarmStep(bat); }
    void dataLost(Battery* bat, DataLoss why) override
    {
        alarms->communicationLost(bat, why == DataLoss::NoSensor ? AlarmSource::NoSensor
                                                                 : AlarmSource::NoLink);
    }
    void dataBack(Battery* bat) override { alarms->communicationRestored(bat); }
    void groupEvaluated(int number) override
    {
        if (MKPGroup* g = group(number))
            g->updateValues();
    }
    void showExchangeState(bool, const QString& text) override { status = text; }
    void showWarning(const QString& text) override { warning = text; }

    ModbusLink link;

private:
    MKPSettings thresholds;
    GlobalSettings settings;
    QList<QList<Battery>> batteries;
    QList<MKPGroup*> groups;
    AudioSignals audio;
    std::unique_ptr<AlarmAnnunciator> alarms;
    QTimer timer;
    ModbusMasterStatus mstatus;
    QVector<QStringList> sensorInfo;
    std::unique_ptr<PollCycle> cycle;
    QString status;
    QString warning;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: modbusreadbench window|core PORT READS WARMUP\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString port = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    const int warmup = std::atoi(argv[4]);

    QApplication app(argc, argv);
    Q_INIT_RESOURCE(images);
    std::setlocale(LC_NUMERIC, "C");

    if (mode == QLatin1String("core")) {
        Core core(port);
        ReadCounter counter(&core.link, count, warmup);
        core.start();
        app.exec();
        return counter.print();
    }

    MainWindow w;
    mw = &w;
    w.show();
    w.ui->cmb_com->addItem(port);
    w.ui->cmb_com->setCurrentIndex(w.ui->cmb_com->count() - 1);
    ReadCounter counter(w.link, count, warmup);
    w.ui->pb_stop_start->click();
    app.exec();
    const int rc = counter.print();
    w.ui->pb_stop_start->click();
    return rc;
}
