// Frame functions of the data-collection modules: requests, checksums and the decoding of an
// answer's values; a record of the 16 modules put into the battery table.
#include "fieldbus/channel_structs.h"
#include "fieldbus/devicedatamapper.h"
#include "fieldbus/workerobject.h"
#include "model/battery.h"

#include <QtTest>

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

} // namespace

class TestDeviceData : public QObject
{
    Q_OBJECT

private slots:
    void request_data()
    {
        QTest::addColumn<int>("msd");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("msd 0") << 0 << bytes({0x03, 0x81, 0x84});
        QTest::newRow("msd 5") << 5 << bytes({0x17, 0x81, 0x98});
        QTest::newRow("msd 15") << 15 << bytes({0x3F, 0x81, 0xC0});
        QTest::newRow("msd 64 wraps") << 64 << bytes({0x03, 0x81, 0x84});
    }
    void request()
    {
        QFETCH(int, msd);
        QFETCH(QByteArray, frame);
        unsigned char out[3] = {0xEE, 0xEE, 0xEE};
        parseOutData(static_cast<unsigned char>(msd), out);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 3), frame);
        QVERIFY(WorkerObject::checkCS(out, 3));
        QCOMPARE(WorkerObject::sumCS(out, 3), out[2]);
    }

    void checksum_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("good");
        QTest::addColumn<int>("sum");
        QTest::newRow("request msd 5") << bytes({0x17, 0x81, 0x98}) << true << 0x98;
        QTest::newRow("last byte off by one") << bytes({0x17, 0x81, 0x99}) << false << 0x98;
        QTest::newRow("sum wraps at 256") << bytes({0xFF, 0xFF, 0x03, 0x01}) << true << 0x01;
        QTest::newRow("single zero byte") << bytes({0x00}) << true << 0;
        QTest::newRow("single non-zero byte") << bytes({0x05}) << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
    }
    void checksum()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, good);
        QFETCH(int, sum);
        QCOMPARE(WorkerObject::checkCS(frame.data(), unsigned(frame.size())), good);
        QCOMPARE(int(WorkerObject::sumCS(frame.data(), unsigned(frame.size()))), sum);
    }

    // Voltage word 0x0190 = 400 of MKP 0 under each scale code.
    void voltageScale_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<double>("volts");
        QTest::newRow("code 0") << 0 << 2.0;
        QTest::newRow("code 6") << 6 << 400.0 / 350.0;
        QTest::newRow("code 12") << 12 << 400.0 / 840.0;
        QTest::newRow("code 15") << 15 << 400.0 / double(48.2016487f);
        QTest::newRow("code 7, unknown") << 7 << 400.0;
        QTest::newRow("code 1, unknown") << 1 << 400.0;
        QTest::newRow("code 16, above the table") << 16 << 400.0;
        QTest::newRow("code 255") << 255 << 400.0;
    }
    void voltageScale()
    {
        QFETCH(int, code);
        QFETCH(double, volts);
        DeviceData in{};
        in.bytes[1] = 0x01;
        in.bytes[2] = 0x90;
        in.bytes[29] = static_cast<unsigned char>(code);
        MSDGuiData out;
        parseInData(&in, &out);
        QCOMPARE(out.values[0].voltage, volts);
    }

    // Every cell decoded from its own three bytes; the sign byte negates exactly its bits.
    void allCells()
    {
        DeviceData in{};
        for (int k = 0; k < 8; ++k) {
            const int word = 400 + 100 * k; // 2.0 V + 0.5 V per cell at code 0
            in.bytes[1 + 3 * k] = static_cast<unsigned char>(word >> 8);
            in.bytes[2 + 3 * k] = static_cast<unsigned char>(word & 0xFF);
            in.bytes[3 + 3 * k] = static_cast<unsigned char>(40 + k); // 20.0 °C + 0.5 °C per cell
        }
        in.bytes[0] = 0xFF;                                // not read
        in.bytes[25] = 0x81;                               // MKP 0 and 7 below zero
        in.bytes[26] = in.bytes[27] = in.bytes[28] = 0xFF; // not read
        MSDGuiData out;
        out.hasData = true;
        out.msd = 9;
        parseInData(&in, &out);
        for (int k = 0; k < 8; ++k) {
            QCOMPARE(out.values[k].voltage, 2.0 + 0.5 * k);
            const double magnitude = 20.0 + 0.5 * k;
            QCOMPARE(out.values[k].temperature, k == 0 || k == 7 ? -magnitude : magnitude);
        }
        QVERIFY(out.hasData);
        QCOMPARE(out.msd, 9u);
    }

    void temperature_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<double>("celsius");
        QTest::newRow("40, sign set") << 40 << true << -20.0;
        QTest::newRow("40, sign clear") << 40 << false << 20.0;
        QTest::newRow("1, sign set") << 1 << true << -0.5;
        QTest::newRow("255") << 255 << false << 127.5;
        QTest::newRow("255, sign set") << 255 << true << -127.5;
        QTest::newRow("0") << 0 << false << 0.0;
    }
    void temperature()
    {
        QFETCH(int, raw);
        QFETCH(bool, negative);
        QFETCH(double, celsius);
        DeviceData in{};
        in.bytes[3 + 3 * 4] = static_cast<unsigned char>(raw); // MKP 4
        in.bytes[25] = negative ? 0x10 : 0xEF;                 // only bit 4 concerns MKP 4
        MSDGuiData out;
        parseInData(&in, &out);
        QCOMPARE(out.values[4].temperature, celsius);
    }

    // The answer is DeviceData plus its checksum byte; checkCS holds over all 31 bytes.
    void answerFraming()
    {
        QCOMPARE(DeviceDataFrame::AnswerLength, 31);
        QByteArray answer(DeviceDataFrame::AnswerLength, '\0');
        for (int i = 0; i < 30; ++i)
            answer[i] = char(i * 37);
        answer[30] =
            char(DeviceDataFrame::sum8(reinterpret_cast<unsigned char*>(answer.data()), 30));
        QVERIFY(WorkerObject::checkCS(answer.data(), 31));
        answer[12] = char(answer[12] ^ 0x40);
        QVERIFY(!WorkerObject::checkCS(answer.data(), 31));
    }

    // Row msd, MKP k of the table gets the record's values; a silent module switches its
    // batteries off (through the alarm step once each); a record for module 16 changes nothing.
    void recordIntoTheBatteryTable()
    {
        MKPSettings settings;
        QList<QList<Battery>> table;
        for (int msd = 0; msd < 16; ++msd) {
            table.append(QList<Battery>());
            for (int mkp = 0; mkp < 8; ++mkp) {
                table.last().append(Battery(msd * 8 + mkp, msd, mkp));
                table.last().last().setSettings(&settings);
                table.last().last().setTurnedOff(true);
            }
        }
        DevicesGuiData data{};
        for (int m = 0; m < 16; ++m)
            data.msds[m].msd = 16; // no module of the table unless set below
        data.msds[0].msd = 3;
        data.msds[0].hasData = true;
        for (int k = 0; k < 8; ++k)
            data.msds[0].values[k] = {2.0 + k * 0.01, 20.0 + k};
        QList<Battery*> stepped;
        const auto step = [&](Battery* b) { stepped.append(b); };
        QVERIFY(DeviceDataMapper::apply(data, table, step));
        for (int k = 0; k < 8; ++k) {
            QVERIFY(!table[3][k].isTurnedOff());
            QCOMPARE(table[3][k].getVolt(), 2.0 + k * 0.01);
            QCOMPARE(table[3][k].getTemperature(), 20.0 + k);
        }
        QVERIFY(table[2][0].isTurnedOff()); // no record: untouched
        QVERIFY(stepped.isEmpty());

        // Module 3 falls silent: its batteries go off once, values kept.
        data.msds[0].hasData = false;
        QVERIFY(!DeviceDataMapper::apply(data, table, step));
        QCOMPARE(stepped.size(), 8);
        QCOMPARE(stepped.first(), &table[3][0]);
        QVERIFY(table[3][7].isTurnedOff());
        QCOMPARE(table[3][7].getVolt(), 2.07);
        QVERIFY(!DeviceDataMapper::apply(data, table, step));
        QCOMPARE(stepped.size(), 8); // already off: no second alarm step
    }
};

QTEST_GUILESS_MAIN(TestDeviceData)
#include "tst_devicedata.moc"
