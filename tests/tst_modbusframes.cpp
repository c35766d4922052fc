// Modbus RTU frame layer: building, CRC, checking and decoding answers, mask helpers.

#include "fieldbus/modbusmaster.h"

#include <QtTest>

#include <memory>

namespace {

// Appends the CRC low byte first. For example, 01 03 00 00 00 7D has CRC 0xEB85 and ends in 85 EB,
// as in the "125 from 0" row.
QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = modbusCRC(reinterpret_cast<const quint8*>(frame.constData()),
                                  static_cast<quint16>(frame.size()));
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray requestOf(const ModbusMasterStatus& m)
{
    return QByteArray(reinterpret_cast<const char*>(m.request.bytes), m.request.length);
}

// A read answer from `slave` with `count` words valued first + i.
QByteArray readAnswer(quint8 slave, quint8 function, int count, quint16 first)
{
    // Frame layout: slave, function, byte count = 2 × count, big-endian words, CRC. A count of 125
    // gives a byte count of 250, which still fits one byte.
    QByteArray a;
    a.append(char(slave));
    a.append(char(function));
    a.append(char(count * 2));
    for (int i = 0; i < count; ++i) {
        const quint16 v = quint16(first + i);
        a.append(char(v >> 8));
        a.append(char(v & 0xFF));
    }
    return withCrc(a);
}

struct Master
{
    std::unique_ptr<ModbusMasterStatus> m{new ModbusMasterStatus()};
    QByteArray answer; // kept alive while m->response points at it

    int parse(const QByteArray& bytes)
    {
        answer = bytes;
        m->response.bytes = reinterpret_cast<const quint8*>(answer.constData());
        // Unlike the simulator test, the whole answer is declared with no clamping. The length is
        // a quint8, so answers must stay at 255 bytes or fewer.
        m->response.length = quint8(answer.size());
        return modbusParseResponse(m.get());
    }
};

} // namespace

class TestModbusFrames : public QObject
{
    Q_OBJECT

private slots:
    void crc_data();
    void crc();
    void buildRead_data();
    void buildRead();
    void failedBuildAfterChecksClearsLengths();
    void buildWrite_data();
    void buildWrite();
    void parse_data();
    void parse();
    void parseDecodesFullAnswer();
    void failedParseKeepsRegistersClearsHeader();
    void parseChecksStoredRequest_data();
    void parseChecksStoredRequest();
    void parse0304AloneNeverReadsPastAnswer();
    void missingArguments();
    void initClearsRecord();
    void maskRead_data();
    void maskRead();
    void maskWrite();
};

void TestModbusFrames::crc_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    QTest::newRow("read request") << QByteArray::fromHex("01030000007D") << 0xEB85;
    // "123456789" → 0x4B37 is the usual check value of CRC-16/MODBUS. No bytes leave the initial
    // value 0xFFFF.
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
    QTest::newRow("zero bytes") << QByteArray() << 0xFFFF;
}

void TestModbusFrames::crc()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    static const quint8 empty = 0;
    // An empty row still passes a non-null pointer, because a null pointer yields 0 (checked
    // next), unlike the 0xFFFF of zero bytes.
    const quint8* p = bytes.isEmpty() ? &empty : reinterpret_cast<const quint8*>(bytes.constData());
    QCOMPARE(int(modbusCRC(p, quint16(bytes.size()))), crc);
    QCOMPARE(int(modbusCRC(nullptr, 10)), 0);
}

void TestModbusFrames::buildRead_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("frame");
    // Expected answer length is 5 + 2 × count: 125 → 255, 18 → 41, 1 → 7. On rows that fail, -1
    // means the previous request must survive, and 0 means the lengths must be cleared.
    QTest::addColumn<int>("expected");

    const QByteArray none;
    QTest::newRow("125 from 0") << 3 << 1 << 0 << 125 << 0 << 0
                                << QByteArray::fromHex("01030000007D85EB") << 255;
    QTest::newRow("18 from 250") << 3 << 5 << 250 << 18 << 0 << 0
                                 << withCrc(QByteArray::fromHex("050300FA0012")) << 41;
    QTest::newRow("input registers")
        << 4 << 247 << 0x1234 << 1 << 0 << 0 << withCrc(QByteArray::fromHex("F70412340001")) << 7;
    // Fault 10 marks a function other than 3 or 4, 18 a broadcast address and 3 a bad register
    // count. Result 6 means the build was refused.
    QTest::newRow("function 6") << 6 << 1 << 0 << 1 << 6 << 10 << none << -1;
    QTest::newRow("function 0") << 0 << 1 << 0 << 1 << 6 << 10 << none << -1;
    QTest::newRow("broadcast") << 3 << 0 << 0 << 1 << 6 << 18 << none << -1;
    // The function is checked before the address, so function 5 to slave 0 reports 10, not 18.
    QTest::newRow("function before address") << 5 << 0 << 0 << 0 << 6 << 10 << none << -1;
    QTest::newRow("address before count") << 3 << 0 << 0 << 0 << 6 << 18 << none << -1;
    // Counts of 0, 126 or 65535 pass the function and address checks and fail on the count, which
    // clears both lengths.
    QTest::newRow("count 0") << 3 << 1 << 0 << 0 << 6 << 3 << none << 0;
    QTest::newRow("count 126") << 3 << 1 << 0 << 126 << 6 << 3 << none << 0;
    QTest::newRow("count 65535") << 4 << 1 << 0 << 65535 << 6 << 3 << none << 0;
}

void TestModbusFrames::buildRead()
{
    QFETCH(int, function);
    QFETCH(int, slave);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, result);
    QFETCH(int, fault);
    QFETCH(QByteArray, frame);
    QFETCH(int, expected);

    Master s;
    // A previous good request: a build that fails its first checks leaves it alone.
    QCOMPARE(modbusBuildRequest0304(s.m.get(), 3, 9, 0, 2), 0);
    const QByteArray previous = requestOf(*s.m);

    QCOMPARE(modbusBuildRequest0304(s.m.get(), quint8(function), quint8(slave), quint16(first),
                                    quint16(count)),
             result);
    QCOMPARE(int(s.m->requestError), fault);
    if (result == 0) {
        QCOMPARE(requestOf(*s.m), frame);
        QCOMPARE(int(s.m->expectedResponseLength), expected);
    } else if (expected == 0) {
        QCOMPARE(int(s.m->request.length), 0);
        QCOMPARE(int(s.m->expectedResponseLength), 0);
    } else {
        QCOMPARE(requestOf(*s.m), previous);
        QCOMPARE(int(s.m->expectedResponseLength), 9);
    }
}

void TestModbusFrames::failedBuildAfterChecksClearsLengths()
{
    Master s;
    QCOMPARE(modbusBuildRequest0304(s.m.get(), 3, 1, 0, 125), 0);
    // This build fails on the count after the earlier checks have passed, so the stored request
    // length becomes 0.
    QCOMPARE(modbusBuildRequest0304(s.m.get(), 3, 1, 0, 0), 6);
    QCOMPARE(int(s.m->request.length), 0);
    // Nothing to parse against any more.
    QCOMPARE(s.parse(readAnswer(1, 3, 1, 7)), 5);
    QCOMPARE(int(s.m->responseError), 2);
}

void TestModbusFrames::buildWrite_data()
{
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("expected");
    QTest::newRow("temperature correction -10")
        << 6 << 263 << 0xFFF6 << withCrc(QByteArray::fromHex("06060107FFF6")) << 8;
    // Register 265 is 0x0109 and 38400 is 0x9600. A write frame is 8 bytes, and its echo answer
    // has the same length.
    QTest::newRow("speed 38400") << 17 << 265 << 38400
                                 << withCrc(QByteArray::fromHex("110601099600")) << 8;
    // A broadcast write expects no answer, hence expected length 0.
    QTest::newRow("broadcast") << 0 << 0 << 3 << withCrc(QByteArray::fromHex("000600000003")) << 0;
}

void TestModbusFrames::buildWrite()
{
    QFETCH(int, slave);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(QByteArray, frame);
    QFETCH(int, expected);
    Master s;
    // A stale fault is set first, so the test shows that a successful build resets requestError to
    // 0.
    s.m->requestError = ModbusFaultRegisterCount;
    QCOMPARE(modbusBuildRequest06(s.m.get(), quint8(slave), quint16(reg), quint16(value)), 0);
    QCOMPARE(requestOf(*s.m), frame);
    QCOMPARE(int(s.m->expectedResponseLength), expected);
    QCOMPARE(int(s.m->requestError), 0);
}

void TestModbusFrames::parse_data()
{
    // The request is always function 3, slave 1, registers 10..11 (or `count` of them).
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("fault");

    // Slave 1, function 3, byte count 4, words 0x0102 and 0x0103, CRC: 9 bytes. badCrc flips one
    // CRC bit, and dataFlip flips bit 6 of the first register's low byte. Both fail on CRC (fault
    // 1).
    const QByteArray good = readAnswer(1, 3, 2, 0x0102);
    QByteArray badCrc = good;
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    QByteArray dataFlip = good;
    dataFlip[4] = char(dataFlip.at(4) ^ 0x40);

    QTest::newRow("good") << 2 << good << 0 << 0;
    // Only a 5-byte exception for the same slave and function yields result 1. Longer or shorter
    // exception frames give fault 9.
    QTest::newRow("exception 5 bytes") << 2 << withCrc(QByteArray::fromHex("018302")) << 1 << 0;
    QTest::newRow("exception 6 bytes") << 2 << withCrc(QByteArray::fromHex("01830200")) << 5 << 9;
    QTest::newRow("exception 4 bytes") << 2 << withCrc(QByteArray::fromHex("0183")) << 5 << 9;
    QTest::newRow("exception of another function")
        << 2 << withCrc(QByteArray::fromHex("018402")) << 5 << 12;
    QTest::newRow("exception of a write to a read")
        << 2 << withCrc(QByteArray::fromHex("018602")) << 5 << 12;
    QTest::newRow("exception from another slave")
        << 2 << withCrc(QByteArray::fromHex("028302")) << 5 << 13;
    // Answers of other functions (a write echo, function 5) also give fault 9.
    QTest::newRow("write echo") << 2 << withCrc(QByteArray::fromHex("010601070005")) << 5 << 9;
    QTest::newRow("function 5") << 2 << withCrc(QByteArray::fromHex("010500000000")) << 5 << 9;
    QTest::newRow("3 bytes") << 2 << QByteArray::fromHex("010300") << 5 << 2;
    QTest::newRow("empty") << 2 << QByteArray() << 5 << 2;
    QTest::newRow("4 bytes good crc") << 2 << withCrc(QByteArray::fromHex("0103")) << 5 << 2;
    QTest::newRow("crc") << 2 << badCrc << 5 << 1;
    QTest::newRow("data changed") << 2 << dataFlip << 5 << 1;
    QTest::newRow("byte count 0") << 2 << withCrc(QByteArray::fromHex("010300")) << 5 << 2;
    // Three registers requested need byte count 6. Two words are refused with a length fault.
    QTest::newRow("byte count not 2x count") << 3 << readAnswer(1, 3, 2, 0) << 5 << 2;
    QTest::newRow("odd byte count") << 1 << withCrc(QByteArray::fromHex("0103010A")) << 5 << 2;
    // Byte count 4 but five data bytes: the frame length is not byte count + 5.
    QTest::newRow("length not byte count + 5")
        << 2 << withCrc(QByteArray::fromHex("0103040001000200")) << 5 << 2;
    QTest::newRow("other slave") << 2 << readAnswer(2, 3, 2, 0) << 5 << 13;
    QTest::newRow("broadcast slave") << 2 << readAnswer(0, 3, 2, 0) << 5 << 18;
    QTest::newRow("function 4 to a 3") << 2 << readAnswer(1, 4, 2, 0) << 5 << 12;
    // Checks in order: address before function, length before address.
    QTest::newRow("slave and function wrong") << 2 << readAnswer(7, 4, 2, 0) << 5 << 13;
    QTest::newRow("broadcast and function wrong") << 2 << readAnswer(0, 4, 2, 0) << 5 << 18;
    // Slave 7 with one surplus data byte: the length fault is reported, not the slave mismatch.
    QTest::newRow("length before slave")
        << 2 << withCrc(QByteArray::fromHex("07030400010002FF")) << 5 << 2;
    // The wrong function is reported before the byte count is compared with the requested count.
    QTest::newRow("count mismatch after function") << 3 << readAnswer(1, 4, 2, 0) << 5 << 12;
}

void TestModbusFrames::parse()
{
    QFETCH(int, count);
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    QFETCH(int, fault);

    Master s;
    QCOMPARE(modbusBuildRequest0304(s.m.get(), 3, 1, 10, quint16(count)), 0);
    // A stale fault is set first so each row shows parse overwrites it, with 0 on success.
    s.m->responseError = ModbusFaultSlaveMismatch;
    QCOMPARE(s.parse(answer), result);
    QCOMPARE(int(s.m->responseError), fault);
    if (result == 0) {
        QCOMPARE(int(s.m->data.slaveAddress), 1);
        QCOMPARE(int(s.m->data.function), 3);
        QCOMPARE(int(s.m->data.kind), 1);
        QCOMPARE(int(s.m->data.firstRegister), 10);
        QCOMPARE(int(s.m->data.count), 2);
        QCOMPARE(int(s.m->data.byteCount), 4);
        QCOMPARE(int(s.m->data.registers[0]), 0x0102);
        QCOMPARE(int(s.m->data.registers[1]), 0x0103);
    }
    if (result == 1) {
        QCOMPARE(int(s.m->exception.slaveAddress), 1);
        QCOMPARE(int(s.m->exception.function), 0x83);
        QCOMPARE(int(s.m->exception.code), 2);
    } else {
        // Any non-exception result leaves exception.function at 0.
        QCOMPARE(int(s.m->exception.function), 0);
    }
}

void TestModbusFrames::parseDecodesFullAnswer()
{
    Master s;
    QCOMPARE(modbusBuildRequest0304(s.m.get(), 4, 200, 125, 125), 0);
    // 125 words make a 255-byte answer, the most a quint8 length can declare.
    QCOMPARE(s.parse(readAnswer(200, 4, 125, 0xFF00)), 0);
    QCOMPARE(int(s.m->data.byteCount), 250);
    QCOMPARE(int(s.m->data.count), 125);
    QCOMPARE(int(s.m->data.kind), 2);
    QCOMPARE(int(s.m->data.firstRegister), 125);
    for (int i = 0; i < 125; ++i)
        QCOMPARE(int(s.m->data.registers[i]), 0xFF00 + i);
    // Nothing is written past the decoded count.
    QCOMPARE(int(s.m->data.registers[125]), 0);
}

void TestModbusFrames::failedParseKeepsRegistersClearsHeader()
{
    Master s;
    QCOMPARE(modbusBuildRequest0304(s.m.get(), 3, 1, 0, 2), 0);
    QCOMPARE(s.parse(readAnswer(1, 3, 2, 500)), 0);
    // The answer from slave 2 fails on slave mismatch after a good parse of slave 1.
    QCOMPARE(s.parse(readAnswer(2, 3, 2, 900)), 5);
    // Register values from the last good answer remain, while the header fields below are zeroed.
    QCOMPARE(int(s.m->data.registers[0]), 500);
    QCOMPARE(int(s.m->data.registers[1]), 501);
    QCOMPARE(int(s.m->data.count), 0);
    QCOMPARE(int(s.m->data.slaveAddress), 0);
    QCOMPARE(int(s.m->data.kind), 0);
    QCOMPARE(int(s.m->data.byteCount), 0);
    QCOMPARE(int(s.m->data.function), 0);
}

void TestModbusFrames::parseChecksStoredRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("fault");
    QTest::newRow("request crc") << QByteArray::fromHex("01030000000285CB") << 1;
    QTest::newRow("request 3 bytes") << QByteArray::fromHex("010300") << 2;
    QTest::newRow("request 9 bytes") << withCrc(QByteArray::fromHex("0103000000020000")) << 2;
    // These stored requests break the rule that a read request is 8 bytes with a valid CRC. A
    // wrong CRC gives fault 1, and lengths 3, 4 or 9 give fault 2.
    QTest::newRow("request 4 bytes") << withCrc(QByteArray::fromHex("0103")) << 2;
}

void TestModbusFrames::parseChecksStoredRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(int, fault);
    Master s;
    // The builder is bypassed so an arbitrary stored request can be checked on parse.
    memcpy(s.m->request.bytes, request.constData(), size_t(request.size()));
    s.m->request.length = quint8(request.size());
    QCOMPARE(s.parse(readAnswer(1, 3, 2, 0)), 5);
    QCOMPARE(int(s.m->responseError), fault);
}

void TestModbusFrames::parse0304AloneNeverReadsPastAnswer()
{
    Master s;
    QCOMPARE(modbusBuildRequest0304(s.m.get(), 3, 1, 0, 1), 0);
    // An answer declared shorter than its header is refused before byte 1 or 2 is read.
    const quint8 two[2] = {1, 3};
    s.m->response.length = 2;
    // The answer buffer is passed separately, but its length comes from response.length. With 2
    // bytes the answer is refused with fault 2 before its function byte is used.
    QCOMPARE(modbusParseResponse0304(s.m.get(), two, s.m->request.bytes), 5);
    QCOMPARE(int(s.m->responseError), 2);
    const quint8 echo[8] = {1, 6, 0, 0, 0, 1, 0, 0};
    s.m->response.length = 8;
    QCOMPARE(modbusParseResponse0304(s.m.get(), echo, s.m->request.bytes), 5);
    // Called alone, the 0304 decoder gives fault 10 for a function-6 echo, where
    // modbusParseResponse reports 9.
    QCOMPARE(int(s.m->responseError), 10);
}

void TestModbusFrames::missingArguments()
{
    quint8 byte = 0;
    // Every entry point returns 4 for a missing record or buffer.
    QCOMPARE(modbusMasterInit(nullptr), 4);
    QCOMPARE(modbusMasterEnd(nullptr), 4);
    QCOMPARE(modbusBuildRequest0304(nullptr, 3, 1, 0, 1), 4);
    QCOMPARE(modbusBuildRequest06(nullptr, 1, 0, 1), 4);
    QCOMPARE(modbusParseResponse(nullptr), 4);
    QCOMPARE(modbusParseException(nullptr, &byte), 4);
    Master s;
    QCOMPARE(modbusMasterEnd(s.m.get()), 0);
    QCOMPARE(modbusParseResponse0304(s.m.get(), nullptr, s.m->request.bytes), 4);
    QCOMPARE(modbusParseResponse0304(s.m.get(), &byte, nullptr), 4);
    QCOMPARE(modbusParseException(s.m.get(), nullptr), 4);
    QCOMPARE(modbusBuildRequest0304(s.m.get(), 3, 1, 0, 1), 0);
    s.m->response.bytes = nullptr;
    s.m->response.length = 7;
    // A null answer with a non-zero declared length is a length fault (result 5, fault 2), not a
    // missing argument.
    QCOMPARE(modbusParseResponse(s.m.get()), 5);
    QCOMPARE(int(s.m->responseError), 2);
}

void TestModbusFrames::initClearsRecord()
{
    Master s;
    QCOMPARE(modbusBuildRequest0304(s.m.get(), 3, 1, 0, 2), 0);
    QCOMPARE(s.parse(readAnswer(1, 3, 2, 42)), 0);
    QCOMPARE(s.parse(withCrc(QByteArray::fromHex("018304"))), 1);
    // Called after a data parse and an exception parse, init clears request, response pointer and
    // length, registers and exception fields.
    QCOMPARE(modbusMasterInit(s.m.get()), 0);
    QCOMPARE(int(s.m->request.length), 0);
    QCOMPARE(int(s.m->request.bytes[0]), 0);
    QVERIFY(s.m->response.bytes == nullptr);
    QCOMPARE(int(s.m->response.length), 0);
    QCOMPARE(int(s.m->data.registers[0]), 0);
    QCOMPARE(int(s.m->exception.code), 0);
    QCOMPARE(int(s.m->exception.slaveAddress), 0);
}

void TestModbusFrames::maskRead_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("value");
    // Mask A5 3C: bit 0 is the lowest bit of the first byte.
    QTest::newRow("bit 0") << 2 << 0 << 1;
    QTest::newRow("bit 1") << 2 << 1 << 0;
    QTest::newRow("bit 7") << 2 << 7 << 1;
    QTest::newRow("bit 8") << 2 << 8 << 0;
    QTest::newRow("bit 10") << 2 << 10 << 1;
    QTest::newRow("bit 15") << 2 << 15 << 0;
    // Bits outside 0 .. 8 × bytes - 1, or a mask of no bytes, read as -1.
    QTest::newRow("bit 8 of one byte") << 1 << 8 << -1;
    QTest::newRow("bit 16 of two bytes") << 2 << 16 << -1;
    QTest::newRow("negative bit") << 2 << -1 << -1;
    QTest::newRow("no bytes") << 0 << 0 << -1;
}

void TestModbusFrames::maskRead()
{
    QFETCH(int, bytes);
    QFETCH(int, bit);
    QFETCH(int, value);
    const quint8 mask[2] = {0xA5, 0x3C};
    QCOMPARE(modbusMaskRead(mask, bytes, bit), value);
    // A null mask gives -1 on every row.
    QCOMPARE(modbusMaskRead(nullptr, bytes, bit), -1);
}

void TestModbusFrames::maskWrite()
{
    quint8 mask[2] = {0x00, 0xFF};
    // Any non-zero value sets the bit: 5 sets bit 3, so byte 0 becomes 0x08. Clearing bit 9 (bit 1
    // of byte 1) turns 0xFF into 0xFD.
    QCOMPARE(modbusMaskWrite(mask, 2, 3, 5), 0);
    QCOMPARE(modbusMaskWrite(mask, 2, 9, 0), 0);
    QCOMPARE(int(mask[0]), 0x08);
    QCOMPARE(int(mask[1]), 0xFD);
    QCOMPARE(modbusMaskRead(mask, 2, 3), 1);
    QCOMPARE(modbusMaskWrite(mask, 1, 8, 1), -1);
    QCOMPARE(modbusMaskWrite(mask, 2, -3, 1), -1);
    QCOMPARE(modbusMaskWrite(nullptr, 2, 0, 1), -1);
    // Failed writes return -1 and leave the mask unchanged.
    QCOMPARE(int(mask[1]), 0xFD);
}

// No application object is created, since these tests use no sockets, ports or event loop, unlike
// the simulator test's GUILESS main.
QTEST_APPLESS_MAIN(TestModbusFrames)
#include "tst_modbusframes.moc"
