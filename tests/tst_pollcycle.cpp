// The polling cycle driven step by step against a fake host and an in-memory line: what it
// sends, how long it waits, what it decodes into the batteries, when a device is silent, that
// no byte stream can push it outside its buffers, and that no answer is taken for a request it
// was not sent for.
#include "fieldbus/modbuslink.h"
#include "fieldbus/pollcycle.h"
#include "model/battery.h"
#include "model/mkpgroup.h"

#include "support/memorychannel.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

struct Sent
{
    int slave, first, count;
};

class FakeHost : public PollCycleHost
{
public:
    FakeHost()
    {
        for (int g = 0; g <= 6; ++g)
            groups.emplace_back(new MKPGroup(g));
        for (int i = 0; i < 128; ++i) {
            batteries.emplace_back(new Battery(i, i / 8, i % 8));
            batteries.back()->setSettings(&settings);
            batteries.back()->setState(Off);
            groups[0]->addBattery(batteries.back().get());
        }
    }
    // Puts `count` batteries starting at table index `from` into group g.
    void fill(int g, int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            groups[g]->addBattery(batteries[size_t(i)].get());
    }

    QList<int> deviceAddresses() const override { return addresses; }
    MKPGroup* group(int n) const override
    {
        return n >= 0 && n <= 6 ? groups[size_t(n)].get() : nullptr;
    }
    int groupDeviceAddress(int n) const override { return deviceOf.value(n, 0); }
    int groupFirstChannel(int n) const override { return datOf.value(n, 0); }
    bool pollWasActive() const override { return writeWasPending; }
    void resetSensorInformation() override {}
    void alarmStep(Battery* bat) override
    {
        bat->updateState();
        ++alarmSteps;
    }
    void showExchangeState(bool isOk, const QString& t) override
    {
        ok = isOk;
        text = t;
    }
    void showWarning(const QString& t) override { warning = t; }

    MKPSettings settings;
    std::vector<std::unique_ptr<MKPGroup>> groups;
    std::vector<std::unique_ptr<Battery>> batteries;
    QList<int> addresses;
    QMap<int, int> deviceOf, datOf;
    int alarmSteps = 0;
    bool writeWasPending = false;
    bool ok = false;
    QString text, warning;
};

// A device's 268 registers: all channels 2.20 V / 25.0 degC unless set.
struct Device
{
    int address;
    quint16 regs[268];
    explicit Device(int a) : address(a)
    {
        for (int r = 0; r < 268; ++r)
            regs[r] = 0;
        regs[0] = quint16(a);
        regs[1] = 7;
        regs[2] = 2;
        for (int c = 0; c < 128; ++c) {
            regs[3 + c] = 220;
            regs[131 + c] = 250;
        }
        regs[262] = 1205;
        regs[263] = 0xFFF6;
        regs[264] = 3;
        regs[265] = 19200;
        regs[266] = 1;
        regs[267] = 1;
    }
    // The answer to the read the record holds.
    QByteArray answer(const ModbusMasterStatus& m, int slave = -1) const
    {
        const int first = m.request.bytes[2] << 8 | m.request.bytes[3];
        const int count = m.request.bytes[5];
        QByteArray a;
        a.append(char(slave < 0 ? address : slave)).append(char(3)).append(char(count * 2));
        for (int i = 0; i < count; ++i)
            a.append(char(regs[first + i] >> 8)).append(char(regs[first + i] & 0xFF));
        return withCrc(a);
    }
    static QByteArray withCrc(QByteArray a)
    {
        const quint16 crc =
            modbusCRC(reinterpret_cast<const quint8*>(a.constData()), quint16(a.size()));
        return a.append(char(crc & 0xFF)).append(char(crc >> 8));
    }
    static QByteArray exception(int slave, int code, int function = 0x83)
    {
        QByteArray a;
        a.append(char(slave)).append(char(function)).append(char(code));
        return withCrc(a);
    }
    // The answer to a request frame as it went out on the line.
    QByteArray answerTo(const QByteArray& request) const
    {
        ModbusMasterStatus m;
        modbusMasterInit(&m);
        memcpy(m.request.bytes, request.constData(), size_t(request.size()));
        m.request.length = quint8(request.size());
        return answer(m);
    }
};

} // namespace

class TestPollCycle : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeHost> host;
    std::unique_ptr<ModbusMasterStatus> master;
    std::unique_ptr<testsupport::MemoryChannel> channel;
    std::unique_ptr<ModbusLink> link;
    std::unique_ptr<QTimer> timer; // the poll timer; steps are driven by hand unless connected
    std::unique_ptr<PollCycle> cycle;

    void feed(const QByteArray& bytes) { channel->feed(bytes); }
    // The requests written to the line so far.
    QList<Sent> sent() const
    {
        QList<Sent> out;
        for (const QByteArray& f : channel->frames)
            out.append({quint8(f[0]), quint8(f[2]) << 8 | quint8(f[3]), quint8(f[5])});
        return out;
    }
    int interval() const { return timer->interval(); }
    void setLine(int baud, QSerialPort::Parity parity, QSerialPort::StopBits stop)
    {
        SerialLineParameters line;
        line.baudRate = baud;
        line.parity = parity;
        line.stopBits = stop;
        link->setSerialLine(line);
    }
    // One step, then the device's answer if it answers.
    void exchange(const Device* dev)
    {
        cycle->step();
        if (dev)
            feed(dev->answer(*master));
    }
    // A whole group: three answered requests and the completing step.
    void passGroup(const Device& dev)
    {
        for (int i = 0; i < 3; ++i)
            exchange(&dev);
        cycle->step();
    }
    // A silent group: first try, three repeats, then the verdict.
    void silentGroup()
    {
        for (int i = 0; i < 5; ++i)
            cycle->step();
    }

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("tavrix.poll=false")); }

    void init()
    {
        host.reset(new FakeHost);
        master.reset(new ModbusMasterStatus);
        modbusMasterInit(master.get());
        channel.reset(new testsupport::MemoryChannel);
        link.reset(new ModbusLink(channel.get()));
        setLine(19200, QSerialPort::OddParity, QSerialPort::OneStop);
        QVERIFY(link->open());
        timer.reset(new QTimer);
        timer->setSingleShot(true);
        sensorInfo.clear();
        cycle.reset(new PollCycle(host.get(), link.get(), timer.get(), master.get(), &sensorInfo));
        host->fill(1, 0, 4);
        host->fill(2, 8, 3);
        host->addresses = {5, 6};
        host->deviceOf = {{1, 5}, {2, 6}};
        cycle->start();
    }

    void cleanup()
    {
        cycle.reset();
        timer.reset();
        link.reset();
        channel.reset();
    }

    void fullPassFeedsBatteriesAndSensorInfo()
    {
        Device dev(5);
        dev.regs[3 + 1] = 231;     // channel 1: 2.31 V
        dev.regs[131 + 1] = 265;   // 26.5 degC
        dev.regs[131 + 2] = 65535; // unsigned: 6553.5 degC
        exchange(&dev);
        QCOMPARE(sent().last().first, 0);
        QCOMPARE(sent().last().count, 125);
        QCOMPARE(interval(), 1);
        exchange(&dev);
        QCOMPARE(sent().last().first, 125);
        exchange(&dev);
        QCOMPARE(sent().last().first, 250);
        QCOMPARE(sent().last().count, 18);
        QCOMPARE(cycle->stage(), 3);
        Battery* b1 = host->groups[1]->getBattery(1);
        QCOMPARE(b1->getVolt(), 2.31);
        QCOMPARE(b1->getTemperature(), 26.5);
        QCOMPARE(host->groups[1]->getBattery(2)->getTemperature(), 6553.5);
        QCOMPARE(cycle->registers(0)[0], quint16(220)); // slot k = register k + 3
        QCOMPARE(cycle->registers(0)[264 - 3], quint16(3));

        cycle->step(); // all data received
        QVERIFY(host->ok);
        QCOMPARE(host->text, PollCycle::okText);
        QCOMPARE(interval(), PollCycle::nextGroupMs);
        QCOMPARE(host->alarmSteps, 4);
        QVERIFY(!b1->isTurnedOff());
        QCOMPARE(cycle->devIndex(), 2);
        QCOMPARE(sensorInfo.value(0),
                 QStringList({"5", "7", "2", "3", "12.05", "-10", "19200", "1", "1"}));

        cycle->step(); // next group's device
        QCOMPARE(sent().last().slave, 6);
    }

    // A channel without a sensor reads 0 V and 255.0 degC. It leaves its group's averages
    // before any cell of the group is judged, wherever it stands in the group: on the first
    // pass no other cell may be measured against an average that holds its 0 V.
    void missingSensorLeavesTheAverageFirst_data()
    {
        QTest::addColumn<int>("missing");
        QTest::newRow("first cell") << 0;
        QTest::newRow("third cell") << 2;
        QTest::newRow("last cell") << 3;
    }
    void missingSensorLeavesTheAverageFirst()
    {
        QFETCH(int, missing);
        Device dev(5);
        dev.regs[3 + missing] = 0;
        dev.regs[131 + missing] = 2550;
        passGroup(dev);
        for (int j = 0; j < 4; ++j) {
            const Battery* b = host->groups[1]->getBattery(j);
            if (j == missing) {
                QCOMPARE(b->dataLoss(), DataLoss::NoSensor);
                continue;
            }
            QCOMPARE(b->dataLoss(), DataLoss::None);
            QCOMPARE(b->getStateVoltage(), Normal);
            QCOMPARE(b->getStateTemperature(), Normal);
        }
        QCOMPARE(host->groups[1]->getAverageVoltage(), 2.2);
    }

    void firstChannelOffset()
    {
        // Dat 120: only channels 120..127 exist for the group's batteries.
        host->fill(1, 16, 8); // group 1 now holds 12 batteries
        host->datOf[1] = 120;
        Device dev(5);
        for (int c = 120; c < 128; ++c)
            dev.regs[3 + c] = quint16(300 + c);
        dev.regs[3 + 121] = 0; // channel 121: no sensor
        dev.regs[131 + 121] = 2550;
        passGroup(dev);
        MKPGroup* g = host->groups[1].get();
        QCOMPARE(g->getBattery(0)->getVolt(), 4.20);
        QVERIFY(g->getBattery(1)->isTurnedOff()); // no sensor: off, values untouched
        QCOMPARE(g->getBattery(1)->getVolt(), 0.0);
        QCOMPARE(g->getBattery(7)->getVolt(), 4.27);
        for (int j = 8; j < 12; ++j) { // beyond channel 127: nothing delivered, stays off
            QCOMPARE(g->getBattery(j)->getVolt(), 0.0);
            QVERIFY(g->getBattery(j)->isTurnedOff());
            QCOMPARE(g->getBattery(j)->getState(), Off);
        }
        QVERIFY(!g->getBattery(7)->isTurnedOff());
    }

    void silentDeviceAfterFourCopies()
    {
        Device dev5(5);
        passGroup(dev5);
        for (int i = 0; i < 4; ++i) {
            cycle->step();
            QCOMPARE(sent().size(), 3 + 1 + i);
            QCOMPARE(sent().last().slave, 6);
            QCOMPARE(interval(), cycle->answerWaitMs(125));
        }
        QVERIFY(host->ok);
        cycle->step(); // the fourth copy's wait is over
        QCOMPARE(sent().size(), 7);
        QVERIFY(!host->ok);
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {6 } / группа {2 }"));
        QCOMPARE(interval(), PollCycle::nextGroupMs);
        for (int j = 0; j < 3; ++j)
            QVERIFY(host->groups[2]->getBattery(j)->isTurnedOff());

        // Group 1 keeps being read; the list keeps group 2.
        passGroup(dev5);
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {6 } / группа {2 }"));
        // Both silent: listed in ascending order.
        silentGroup(); // group 2 again
        silentGroup(); // group 1
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {5 6 } / группа {1 2 }"));
        // Device 6 returns: only group 1 stays listed; group 1 returns: green.
        Device dev6(6);
        passGroup(dev6);
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {5 } / группа {1 }"));
        passGroup(dev5);
        QVERIFY(host->ok);
        QCOMPARE(host->text, PollCycle::okText);
        QVERIFY(!host->groups[2]->getBattery(0)->isTurnedOff());
    }

    void occasionalLossesNeverSilenceAHealthyDevice()
    {
        // Every request is lost three times before it is answered: a device that answers
        // the fourth copy of each request stays healthy however long this goes on.
        host->addresses = {5};
        Device dev(5);
        for (int pass = 0; pass < 20; ++pass) {
            for (int s = 0; s < 3; ++s) {
                for (int lost = 0; lost < 3; ++lost)
                    cycle->step();
                exchange(&dev);
            }
            cycle->step();
            QVERIFY2(host->ok, qPrintable(host->text));
        }
        QCOMPARE(channel->opens, 1); // the line was never taken down
    }

    void answerWaitCoversTheWire_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("wait");
        // 8 request bytes + count * 2 + 5 answer bytes, plus the margin; never below 400 ms.
        QTest::newRow("2400 8N1 125") << 2400 << 10 << 125 << 1096 + 100;
        QTest::newRow("2400 8O1 125") << 2400 << 11 << 125 << 1206 + 100;
        QTest::newRow("4800 8N1 125") << 4800 << 10 << 125 << 548 + 100;
        QTest::newRow("4800 8N1 18") << 4800 << 10 << 18 << 400;
        QTest::newRow("9600 8N1 125") << 9600 << 10 << 125 << 400;
        QTest::newRow("9600 8E2 125") << 9600 << 12 << 125 << 329 + 100;
        QTest::newRow("38400 8N1 125") << 38400 << 10 << 125 << 400;
        QTest::newRow("speed unknown") << 0 << 10 << 125 << 400;
    }
    void answerWaitCoversTheWire()
    {
        QFETCH(int, baud);
        QFETCH(int, bits);
        QFETCH(int, count);
        QFETCH(int, wait);
        setLine(baud, bits == 10 ? QSerialPort::NoParity : QSerialPort::EvenParity,
                bits == 12 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        QCOMPARE(cycle->answerWaitMs(count), wait);
    }

    void brokenStreams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        Device dev(5);
        ModbusMasterStatus m;
        modbusBuildRequest0304(&m, 3, 5, 0, 125);
        const QByteArray good = dev.answer(m);
        QByteArray badCrc = good;
        badCrc[100] = char(badCrc[100] ^ 0x55);
        // result: what the diagnostics' last frame-layer result (mec) says; -1 not judged yet.
        QTest::newRow("garbage") << QByteArray(300, char(0xA5)) << int(ModbusBadResponse);
        QTest::newRow("partial frame") << good.left(100) << -1;
        QTest::newRow("other slave") << dev.answer(m, 9) << int(ModbusBadResponse);
        QTest::newRow("bad crc") << badCrc << int(ModbusBadResponse);
        QTest::newRow("exception") << Device::exception(5, 4) << int(ModbusExceptionAnswer);
        QTest::newRow("exception to a write")
            << Device::exception(5, 4, 0x86) << int(ModbusBadResponse);
        QTest::newRow("noise before frame")
            << QByteArray(3, char(0)) + good << int(ModbusBadResponse);
    }
    void brokenStreams()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        host->addresses = {5};
        cycle->step();
        mec = -1;
        feed(bytes);
        QCOMPARE(mec, result);
        QCOMPARE(cycle->stage(), 0);
        QVERIFY(cycle->bufferedBytes() <= master->expectedResponseLength);
        // The next step repeats the request, and a good answer is taken at once.
        cycle->step();
        QCOMPARE(sent().size(), 2);
        QCOMPARE(sent().last().first, 0);
        Device dev(5);
        feed(dev.answer(*master));
        QCOMPARE(mec, int(ModbusOk));
        QCOMPARE(cycle->stage(), 1);
    }

    void answerInPiecesAndExtraBytes()
    {
        host->addresses = {5};
        Device dev(5);
        cycle->step();
        const QByteArray a = dev.answer(*master) + QByteArray(50, 'x');
        for (int i = 0; i < a.size(); ++i)
            feed(a.mid(i, 1));
        QCOMPARE(cycle->stage(), 1);
        QCOMPARE(cycle->discardedBytes(), qint64(50));
    }

    void exceptionsEverywhereMakeTheDeviceSilent()
    {
        host->addresses = {5};
        for (int i = 0; i < 4; ++i) {
            cycle->step();
            feed(Device::exception(5, 2));
            QVERIFY(host->ok == false && host->text.isEmpty());
        }
        cycle->step();
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {5 } / группа {1 }"));
        QCOMPARE(sent().size(), 4);
    }

    void brokenAnswerLeavesTimeForItsTail()
    {
        host->addresses = {5};
        cycle->step();
        timer->start(30); // the repeat was nearly due
        feed(QByteArray(255, 'z'));
        QCOMPARE(interval(), PollCycle::brokenQuietMs);
        cycle->step();
        timer->start(300);
        feed(QByteArray(255, 'z'));
        QCOMPARE(interval(), 300);
        host->writeWasPending = true; // the echo of a sensor write
        cycle->step();
        feed(QByteArray(8, 'e') + QByteArray(247, 'z'));
        QCOMPARE(interval(), PollCycle::writeEchoMs);
    }

    void lateAnswersAreDropped()
    {
        Device dev5(5), dev6(6);
        silentGroup(); // device 5 silent; its request is still in the record
        const ModbusMasterStatus old = *master;
        // Its answer comes after the verdict: dropped, not taken for the next device's.
        feed(dev5.answer(old));
        QCOMPARE(cycle->discardedBytes(), qint64(255));
        cycle->step();
        QCOMPARE(sent().last().slave, 6);
        QVERIFY(cycle->bufferedBytes() == 0);
        feed(dev6.answer(*master));
        QCOMPARE(cycle->stage(), 1);
        cycle->step();
        feed(dev6.answer(*master));
        cycle->step();
        feed(dev6.answer(*master));
        QCOMPARE(cycle->stage(), 3);
        // Bytes while the group is complete are dropped too.
        feed(QByteArray(40, 'q'));
        QCOMPARE(cycle->discardedBytes(), qint64(255 + 40));
        cycle->step();
        QCOMPARE(cycle->stage(), 0);
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {5 } / группа {1 }"));
    }

    // A device that always answers later than the wait: the answer to the first copy of a
    // request comes after the second copy went out, and the second copy's answer (of the same
    // length as the next request's) must not be taken for the next request's registers.
    void lateAnswersNeverFeedAnotherRequest()
    {
        host->addresses = {5};
        Device dev(5); // voltage words 220, temperature words 250
        const int lateMs = PollCycle::requestWaitMs + 50;
        channel->onFrame = [&](const QByteArray& request) {
            const QByteArray answer = dev.answerTo(request);
            QTimer::singleShot(lateMs, channel.get(), [this, answer] { feed(answer); });
        };
        connect(timer.get(), &QTimer::timeout, cycle.get(), &PollCycle::step);
        cycle->step();
        QTRY_VERIFY_WITH_TIMEOUT(host->ok, 15000);
        QCOMPARE(host->text, PollCycle::okText);
        const auto& regs = cycle->registers(0);
        for (int c = 0; c < 128; ++c) {
            QCOMPARE(regs[size_t(c)], quint16(220));
            QCOMPARE(regs[size_t(128 + c)], quint16(250));
        }
        QCOMPARE(sensorInfo.value(0).value(4), QStringLiteral("12.05"));
        QCOMPARE(host->groups[1]->getBattery(0)->getTemperature(), 25.0);
        QVERIFY(cycle->discardedBytes() > 0); // the late copies
        timer->disconnect(cycle.get());
        channel->onFrame = nullptr;
    }

    // The serial line vanishes while polling: the requests fail, the group turns silent, and
    // the line is opened again, so the device is read again once it is back.
    void lostLineIsOpenedAgain()
    {
        host->addresses = {5};
        Device dev(5);
        passGroup(dev);
        QVERIFY(host->ok);
        QSignalSpy lost(link.get(), &ModbusLink::lost);
        channel->vanish(QStringLiteral("Input/output error"));
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("Input/output error"));
        QVERIFY(!link->isUp());
        silentGroup();
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {5 } / группа {1 }"));
        QVERIFY(link->isUp()); // the verdict opened it again
        QCOMPARE(channel->opens, 2);
        passGroup(dev);
        QVERIFY(host->ok);
        QCOMPARE(host->text, PollCycle::okText);
    }

    // A line that takes no frame (write errors) is a device that does not answer; once it
    // takes frames again the device is read again.
    void failingWritesMakeTheDeviceSilent()
    {
        host->addresses = {5};
        Device dev(5);
        channel->failWrites = true;
        silentGroup();
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {5 } / группа {1 }"));
        QVERIFY(channel->frames.isEmpty());
        QVERIFY(host->groups[1]->getBattery(0)->isTurnedOff());
        channel->failWrites = false;
        passGroup(dev);
        QCOMPARE(host->text, PollCycle::okText);
        QVERIFY(!host->groups[1]->getBattery(0)->isTurnedOff());
    }

    void floodStaysInsideTheBuffer()
    {
        host->addresses = {5, 6};
        QByteArray flood(1 << 20, '\0');
        QRandomGenerator rng(7);
        for (int i = 0; i < flood.size(); ++i)
            flood[i] = char(rng.bounded(256));
        QBuffer channel(&flood);
        channel.open(QIODevice::ReadOnly);
        for (int i = 0; i < 50; ++i) {
            cycle->step();
            channel.seek(rng.bounded(flood.size() - 4096));
            QByteArray chunk = channel.read(4096);
            QBuffer part(&chunk);
            part.open(QIODevice::ReadOnly);
            cycle->readFrom(&part);
            QVERIFY(cycle->bufferedBytes() <= 255);
        }
        // Still working: a good answer after all that.
        cycle->restart();
        Device dev(5);
        exchange(&dev);
        QCOMPARE(cycle->stage(), 1);
    }

    void emptyGroupBetweenGroups()
    {
        // Groups 1 and 3 hold batteries; group 2 is empty.
        host->groups[2]->clearGroup();
        host->fill(3, 24, 2);
        host->addresses = {5, 7};
        host->deviceOf = {{1, 5}, {2, 6}, {3, 7}};
        host->datOf = {{3, 10}};
        Device dev5(5), dev7(7);
        dev7.regs[3 + 10] = 199;
        passGroup(dev5);
        passGroup(dev7);
        QCOMPARE(host->groups[3]->getBattery(0)->getVolt(), 1.99);
        silentGroup(); // device 5
        silentGroup(); // device 7
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {5 7 } / группа {1 3 }"));
        QVERIFY(host->groups[3]->getBattery(0)->isTurnedOff());
    }

    void deviceListShrinksWhilePolling()
    {
        Device dev5(5), dev6(6);
        passGroup(dev5);
        exchange(&dev6); // device 6 half read
        QCOMPARE(cycle->devIndex(), 2);
        host->groups[2]->clearGroup();
        host->addresses = {5};
        cycle->step();
        QCOMPARE(cycle->devIndex(), 1);
        QCOMPARE(sent().last().slave, 5);
        QCOMPARE(sent().last().first, 0);
        feed(dev5.answer(*master));
        for (int i = 0; i < 2; ++i)
            exchange(&dev5);
        cycle->step();
        QVERIFY(host->ok);

        // A silent group that is no longer polled leaves the list.
        host->fill(2, 8, 3);
        host->addresses = {5, 6};
        passGroup(dev5);
        silentGroup();
        QCOMPARE(host->text, QStringLiteral("Нет ответа от modbus: адрес {6 } / группа {2 }"));
        host->groups[2]->clearGroup();
        host->addresses = {5};
        passGroup(dev5);
        QVERIFY(host->ok);
        QCOMPARE(host->text, PollCycle::okText);

        // Every battery taken out: nothing to ask, the hint says why.
        host->addresses = {};
        const int requests = sent().size();
        cycle->step();
        QCOMPARE(host->warning, PollCycle::noBatteriesText);
        QCOMPARE(sent().size(), requests);
    }

private:
    QVector<QStringList> sensorInfo;
};

QTEST_GUILESS_MAIN(TestPollCycle)
#include "tst_pollcycle.moc"
