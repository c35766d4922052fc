// The frame layer against the device simulator, over its pseudo-terminal and its TCP gateway:
// requests built here, answers built by libmodbus inside the simulator.

#include "fieldbus/modbusmaster.h"
#include "support/devsimprocess.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Values here come back from the simulator scaled to integers: voltages ×100 (2.31 → 231),
// temperatures ×10 (26.5 → 265), and reg 263 = -3 reads as 0xFFFD in 16-bit two's complement.
// Device 5 lists only channel 127, so its other channels read defaults (fullRead expects 220 on
// channel 0).
const QByteArray scenario = R"(# two devices on one line
[device 3]
firmware = 7
protocol = 2
channels = 21
voltage = 2.15
temperature = 24.0
ch 0 = 2.31 26.5
ch 5 = none
reg 263 = -3

[device 5]
ch 127 = 13.75 6553.5
)";

// Pairs a master record with the buffer its response pointer refers to, so the bytes stay alive as
// long as the record that reads them.
struct Exchange
{
    std::unique_ptr<ModbusMasterStatus> m{new ModbusMasterStatus()};
    QByteArray answer;
};

bool isException(const QByteArray& in)
{
    // An exception answer is address, function with bit 7 set, code and two CRC bytes: five bytes.
    // Once those have arrived, transact stops waiting for the longer read answer.
    return in.size() >= 5 && (quint8(in.at(1)) & 0x80);
}

// Sends the built request and collects the expected number of bytes, or a whole exception
// answer, or what came in time.
QByteArray transact(QIODevice* io, const ModbusMasterStatus& m, int timeoutMs = 3000)
{
    io->write(reinterpret_cast<const char*>(m.request.bytes), m.request.length);
    QByteArray in;
    QElapsedTimer t;
    t.start();
    // Stops at the expected length, at a complete exception, or at the timeout. readAll may take
    // more bytes than expected. With an expected length of 0 (a broadcast write) the loop never
    // runs and the result is empty.
    while (in.size() < m.expectedResponseLength && !isException(in) && t.elapsed() < timeoutMs) {
        // Buffered bytes are taken first. Each wait gets only the time that is left, so the whole
        // exchange stays within timeoutMs.
        if (io->bytesAvailable() || io->waitForReadyRead(int(timeoutMs - t.elapsed())))
            in += io->readAll();
    }
    return in;
}

// Returns modbusParseResponse's result: 0 for data, 1 for an exception, 5 for a bad answer.
// response.length is a quint8, so the length is clamped to the expected length, which drops
// surplus bytes, or set to 5 for an exception.
int parse(Exchange& x, const QByteArray& bytes)
{
    x.answer = bytes;
    // The pointer is taken from x.answer, not from bytes, because x.answer is the copy that lives
    // as long as x.
    x.m->response.bytes = reinterpret_cast<const quint8*>(x.answer.constData());
    x.m->response.length =
        quint8(isException(bytes) ? 5 : qMin(x.answer.size(), int(x.m->expectedResponseLength)));
    return modbusParseResponse(x.m.get());
}

// The polling cycle's three requests; fills 268 registers. Returns the first non-zero result.
int readDevice(QIODevice* io, quint8 slave, std::vector<int>& regs)
{
    // Slots start at -1, so a register that no stage filled is visible in comparisons.
    regs.assign(268, -1);
    // Start and count per stage: 0..124, 125..249 and 250..267, which is 268 registers, each stage
    // within the 125-register limit the builder enforces.
    const int stages[3][2] = {{0, 125}, {125, 125}, {250, 18}};
    for (const auto& s : stages) {
        Exchange x;
        if (int r = modbusBuildRequest0304(x.m.get(), 3, slave, quint16(s[0]), quint16(s[1])))
            return r;
        if (int r = parse(x, transact(io, *x.m)))
            return r;
        // Each value is stored at its absolute register number, taken from firstRegister in the
        // decoded answer.
        for (int i = 0; i < x.m->data.count; ++i)
            regs[size_t(x.m->data.firstRegister + i)] = x.m->data.registers[i];
    }
    return 0;
}

int readRegister(QIODevice* io, quint8 slave, quint16 reg, int& value)
{
    Exchange x;
    modbusBuildRequest0304(x.m.get(), 3, slave, reg, 1);
    const int r = parse(x, transact(io, *x.m));
    // On any non-zero result the value is -1, never a stale register.
    value = r == 0 ? x.m->data.registers[0] : -1;
    return r;
}

QByteArray write06(QIODevice* io, quint8 slave, quint16 reg, quint16 value)
{
    Exchange x;
    modbusBuildRequest06(x.m.get(), slave, reg, value);
    // The request is sent in both branches. When no answer is expected (a broadcast), the result
    // is an empty array.
    return x.m->expectedResponseLength ? transact(io, *x.m) : (transact(io, *x.m), QByteArray());
}

} // namespace

class TestModbusDevSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void fullRead_data();
    void fullRead();
    void writesReadBack_data();
    void writesReadBack();
    void scenarioChangeIsServed();
    void faults_data();
    void faults();
    void droppedTcpConnection();

private:
    QIODevice* open(const QString& transport);
    // One simulator serves every test function: started in initTestCase and stopped in
    // cleanupTestCase. Scenario changes made by one test must therefore be undone before it ends.
    testsupport::DevSimProcess sim;
    // Owns the port or socket that open() returned. Replacing it closes the previous one.
    std::unique_ptr<QIODevice> channel;
};

void TestModbusDevSim::initTestCase()
{
    // These line settings must match those set in open() and the values fullRead expects in
    // registers 265..267.
    QVERIFY2(sim.start(scenario, {"--baud", "38400", "--parity", "E", "--stop-bits", "1"}),
             qPrintable(sim.log()));
    QVERIFY(sim.tcpPort() != 0);
}

void TestModbusDevSim::cleanupTestCase()
{
    channel.reset();
    sim.stop();
}

void TestModbusDevSim::init()
{
    // Each test function starts without an open port or socket from the previous one.
    channel.reset();
}

QIODevice* TestModbusDevSim::open(const QString& transport)
{
    if (transport == QLatin1String("pty")) {
        auto* port = new QSerialPort(sim.ptyLink());
        // Ownership passes to channel before opening, so a port that fails to open is still
        // released on the next reset.
        channel.reset(port);
        port->setBaudRate(38400);
        port->setParity(QSerialPort::EvenParity);
        if (!port->open(QIODevice::ReadWrite))
            return nullptr;
        return port;
    }
    // Any transport other than "pty" means the TCP gateway on the local host.
    auto* socket = new QTcpSocket;
    channel.reset(socket);
    socket->connectToHost(QHostAddress::LocalHost, sim.tcpPort());
    return socket->waitForConnected(3000) ? socket : nullptr;
}

void TestModbusDevSim::fullRead_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("pty") << "pty";
    QTest::newRow("tcp") << "tcp";
}

void TestModbusDevSim::fullRead()
{
    QFETCH(QString, transport);
    QIODevice* io = open(transport);
    QVERIFY(io);
    std::vector<int> r;
    QCOMPARE(readDevice(io, 3, r), 0);
    QCOMPARE(r[0], 3);       // address register
    QCOMPARE(r[1], 7);       // firmware
    QCOMPARE(r[2], 2);       // protocol
    // Register 3 + n holds channel n's voltage ×100, and register 131 + n its temperature ×10, for
    // channels 0..127.
    QCOMPARE(r[3], 231);     // channel 0: 2.31 V
    QCOMPARE(r[131], 265);   // 26.5 degC
    // Channel 4 is not listed, so it takes the device-level voltage 2.15 and temperature 24.0.
    QCOMPARE(r[3 + 4], 215); // defaults of the device
    QCOMPARE(r[131 + 4], 240);
    // "ch 5 = none" gives voltage 0 and temperature 2550.
    QCOMPARE(r[3 + 5], 0); // no sensor on channel 5
    QCOMPARE(r[131 + 5], 2550);
    // "channels = 21" covers channels 0..20; channel 21 reads 0.
    QCOMPARE(r[3 + 20], 215); // 21 channels carry sensors
    QCOMPARE(r[3 + 21], 0);
    QCOMPARE(r[131 + 127], 2550);
    QCOMPARE(r[262], 1200);
    QCOMPARE(r[263], 0xFFFD);
    QCOMPARE(r[265], 38400);
    // Registers 265..267 reflect the simulator's start arguments: 38400 baud, parity code 2 for
    // even, 1 stop bit.
    QCOMPARE(r[266], 2); // even
    QCOMPARE(r[267], 1);

    QCOMPARE(readDevice(io, 5, r), 0);
    QCOMPARE(r[0], 5);
    QCOMPARE(r[3], 220);
    QCOMPARE(r[3 + 127], 1375);
    // 6553.5 ×10 = 65535, the largest 16-bit value.
    QCOMPARE(r[131 + 127], 65535);

    // No device at address 4: silence, then the line serves the next request as before.
    Exchange x;
    modbusBuildRequest0304(x.m.get(), 3, 4, 0, 1);
    // The count is taken first, so waitForLog waits for a new line rather than an old one.
    const int before = sim.logCount("slave 4 fn 03 read 0..0 (1) -> no such device");
    // The request is written directly, because transact would only wait out its timeout for a
    // device that never answers. A read request is 8 bytes: address, function, two start bytes,
    // two count bytes, CRC.
    io->write(reinterpret_cast<const char*>(x.m->request.bytes), 8);
    QVERIFY(sim.waitForLog("slave 4 fn 03 read 0..0 (1) -> no such device", before + 1));
    int value = 0;
    // A normal answer afterwards shows that the silent request left nothing on the line to confuse
    // the next exchange.
    QCOMPARE(readRegister(io, 3, 1, value), 0);
    QCOMPARE(value, 7);
}

void TestModbusDevSim::writesReadBack_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("exceptionCode"); // 0: accepted
    // Exception code 3 is expected for an unsupported speed, and code 2 for a write to a
    // measurement register.
    QTest::newRow("calibration, pty") << "pty" << 262 << 1205 << 0;
    // 0xFFF6 is -10 in 16 bits.
    QTest::newRow("temperature correction, tcp") << "tcp" << 263 << 0xFFF6 << 0;
    QTest::newRow("speed, pty") << "pty" << 265 << 9600 << 0;
    QTest::newRow("bad speed, tcp") << "tcp" << 265 << 1234 << 3;
    QTest::newRow("parity, tcp") << "tcp" << 266 << 1 << 0;
    QTest::newRow("stop bits, pty") << "pty" << 267 << 2 << 0;
    QTest::newRow("address register, tcp") << "tcp" << 0 << 17 << 0;
    QTest::newRow("measurement, pty") << "pty" << 3 << 100 << 2;
}

void TestModbusDevSim::writesReadBack()
{
    QFETCH(QString, transport);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(int, exceptionCode);
    QIODevice* io = open(transport);
    QVERIFY(io);
    int before = -1;
    // The original value is kept so it can be restored at the end, since later rows use the same
    // simulator.
    QCOMPARE(readRegister(io, 3, quint16(reg), before), 0);

    const QByteArray answer = write06(io, 3, quint16(reg), quint16(value));
    Exchange echo;
    modbusBuildRequest06(echo.m.get(), 3, quint16(reg), quint16(value));
    if (exceptionCode == 0) {
        // An accepted write is answered with an echo of its own 8-byte request.
        QCOMPARE(answer, QByteArray(reinterpret_cast<const char*>(echo.m->request.bytes), 8));
    } else {
        // The frame layer reads a 5-byte exception answer to the write it answers.
        Exchange x;
        modbusBuildRequest06(x.m.get(), 3, quint16(reg), quint16(value));
        QCOMPARE(answer.size(), 5);
        x.m->response.bytes = reinterpret_cast<const quint8*>(answer.constData());
        x.m->response.length = 5;
        QCOMPARE(modbusParseResponse(x.m.get()), 1);
        // 0x86 is function 6 with the exception bit set.
        QCOMPARE(int(x.m->exception.function), 0x86);
        QCOMPARE(int(x.m->exception.code), exceptionCode);
    }
    int after = -1;
    QCOMPARE(readRegister(io, 3, quint16(reg), after), 0);
    // A rejected write must leave the register unchanged.
    QCOMPARE(after, exceptionCode ? before : value);
    write06(io, 3, quint16(reg), quint16(before)); // leave the device as found
}

void TestModbusDevSim::scenarioChangeIsServed()
{
    QIODevice* io = open("tcp");
    QVERIFY(io);
    QByteArray changed = scenario;
    // With the scaling above, the new channel 0 reads 262 for the voltage and 310 for the
    // temperature.
    changed.replace("ch 0 = 2.31 26.5", "ch 0 = 2.62 31.0");
    const int reloads = sim.logCount("scenario reloaded");
    QVERIFY(sim.rewriteScenario(changed));
    QVERIFY(sim.waitForLog("scenario reloaded", reloads + 1));
    int v = 0, t = 0;
    QCOMPARE(readRegister(io, 3, 3, v), 0);
    QCOMPARE(readRegister(io, 3, 131, t), 0);
    QCOMPARE(v, 262);
    QCOMPARE(t, 310);

    // A broken file is reported and the last good one stays in force.
    QVERIFY(sim.rewriteScenario("[device 3]\nch 0 = lots\n"));
    QVERIFY(sim.waitForLog("scenario not applied", 1));
    QCOMPARE(readRegister(io, 3, 3, v), 0);
    QCOMPARE(v, 262);
    // The original scenario is restored so later tests see the values fullRead checks.
    QVERIFY(sim.rewriteScenario(scenario));
    QVERIFY(sim.waitForLog("scenario reloaded", reloads + 2));
}

void TestModbusDevSim::faults_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("firstResult");
    QTest::addColumn<int>("secondResult");
    QTest::addColumn<int>("fault2");
    // A negative result marks a device that stays silent. Bad CRC on every second answer gives
    // success first, then result 5 with responseError 1. A delay still succeeds, only later.
    QTest::newRow("exception, pty") << "pty" << QByteArray("exception = 6") << 1 << 1 << 0;
    QTest::newRow("bad CRC every 2nd, tcp") << "tcp" << QByteArray("bad-crc = 2") << 0 << 5 << 1;
    QTest::newRow("bad CRC every 2nd, pty") << "pty" << QByteArray("bad-crc = 2") << 0 << 5 << 1;
    QTest::newRow("delay, tcp") << "tcp" << QByteArray("delay = 300") << 0 << 0 << 0;
    QTest::newRow("silent, pty") << "pty" << QByteArray("silent = yes") << -1 << -1 << 0;
}

void TestModbusDevSim::faults()
{
    QFETCH(QString, transport);
    QFETCH(QByteArray, fault);
    QFETCH(int, firstResult);
    QFETCH(int, secondResult);
    QFETCH(int, fault2);
    const int reloads = sim.logCount("scenario reloaded");
    // The faulty device 7 is added beside the regular ones. Its register 0 reads 7 when it
    // answers.
    QVERIFY(sim.rewriteScenario(scenario + "\n[device 7]\n" + fault + "\n"));
    QVERIFY(sim.waitForLog("scenario reloaded", reloads + 1));
    QIODevice* io = open(transport);
    QVERIFY(io);

    const int results[2] = {firstResult, secondResult};
    for (int i = 0; i < 2; ++i) {
        Exchange x;
        // A 125-register read from 0 expects 255 bytes, so an exception ends the wait early
        // through isException.
        modbusBuildRequest0304(x.m.get(), 3, 7, 0, 125);
        QElapsedTimer t;
        t.start();
        if (results[i] < 0) {
            // Silence: the simulator logs it, and the next device's answer comes alone.
            const int silent = sim.logCount("-> silent (fault)");
            io->write(reinterpret_cast<const char*>(x.m->request.bytes), 8);
            QVERIFY(sim.waitForLog("-> silent (fault)", silent + 1));
            int value = 0;
            // Device 3 answering right after the silent request shows the line is still usable.
            QCOMPARE(readRegister(io, 3, 1, value), 0);
            QCOMPARE(value, 7);
            continue;
        }
        const QByteArray in = transact(io, *x.m);
        const int r = parse(x, in);
        QCOMPARE(r, results[i]);
        if (r == 1) {
            QCOMPARE(in.size(), 5);
            QCOMPARE(int(x.m->exception.slaveAddress), 7);
            QCOMPARE(int(x.m->exception.code), 6);
        }
        if (r == 5)
            QCOMPARE(int(x.m->responseError), fault2);
        if (r == 0)
            QCOMPARE(int(x.m->data.registers[0]), 7);
        // A 10 ms margin below the configured 300 ms delay.
        if (fault.startsWith("delay"))
            QVERIFY(t.elapsed() >= 290);
    }
    // Removes device 7's fault before the next row or test.
    QVERIFY(sim.rewriteScenario(scenario));
    QVERIFY(sim.waitForLog("scenario reloaded", reloads + 2));
}

void TestModbusDevSim::droppedTcpConnection()
{
    const int reloads = sim.logCount("scenario reloaded");
    QVERIFY(sim.rewriteScenario(scenario + "\n[device 7]\ndrop-tcp = 1\n"));
    QVERIFY(sim.waitForLog("scenario reloaded", reloads + 1));
    // open("tcp") always creates a QTcpSocket, so the cast holds.
    auto* socket = static_cast<QTcpSocket*>(open("tcp"));
    QVERIFY(socket);
    Exchange x;
    modbusBuildRequest0304(x.m.get(), 3, 7, 0, 2);
    socket->write(reinterpret_cast<const char*>(x.m->request.bytes), 8);
    // Polls with the event loop running until the gateway's close is seen.
    QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(socket->readAll().isEmpty());
    // Over the serial line the same device answers as usual.
    QIODevice* io = open("pty");
    QVERIFY(io);
    int value = 0;
    QCOMPARE(readRegister(io, 7, 0, value), 0);
    QCOMPARE(value, 7);
    QVERIFY(sim.rewriteScenario(scenario));
    QVERIFY(sim.waitForLog("scenario reloaded", reloads + 2));
}

QTEST_GUILESS_MAIN(TestModbusDevSim)
#include "tst_modbusdevsim.moc"
