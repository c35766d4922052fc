// The sensor service page against the device simulator: a real main window polls the
// simulator through its gateway on 127.0.0.1 (or its pseudo-terminal), the panel shows what the
// cycle read, and the parameter writes go out as function 06 and are read back by the cycle.
#include "app/globals.h"
#include "app/mainwindow.h"
#include "config/groupssettingswindow.h"
#include "fieldbus/modbuslink.h"
#include "fieldbus/pollcycle.h"
#include "service/modbus_setting_widget.h"
#include "service/sensorparameterwriter.h"
#include "support/devsimprocess.h"
#include "support/modaldialogs.h"
#include "support/testsupport.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <clocale>
#include <memory>

namespace {

// Group 1: MSD 0, MKP 0..3; group 2: MSD 1, MKP 0..3; at the given device addresses.
QByteArray settingsXml(int address1 = 1, int address2 = 2)
{
    // The document sets mode to true; setUp then checks that mbModeActive reflects it.
    QByteArray xml = "<!DOCTYPE settings>\n<settings>\n <mode>true</mode>\n";
    // Each of the four mkp values gets two entries, msd 0 in group 1 and msd 1 in group 2, for
    // eight group_id elements in all.
    for (int mkp = 0; mkp < 4; ++mkp) {
        xml += " <group_id msd=\"0\" mkp=\"" + QByteArray::number(mkp) + "\">1</group_id>\n";
        xml += " <group_id msd=\"1\" mkp=\"" + QByteArray::number(mkp) + "\">2</group_id>\n";
    }
    // Group 1's device address comes from address1 and group 2's from address2; by default these
    // are 1 and 2.
    xml += " <ModbusAddr1>" + QByteArray::number(address1) + "</ModbusAddr1>\n <ModbusAddr2>" +
           QByteArray::number(address2) + "</ModbusAddr2>\n</settings>\n";
    return xml;
}

// Device 1 shows the channel cases of the panel; device 2 is plain (or silent).
QByteArray scenario(bool secondSilent = false)
{
    // Device 1's values come back in the panel checks of linkStates. For example, reg 262 = 1205
    // shows as "12.05", reg 263 = -3 as "-3", reg 264 = 4 as the sensor number and reg 266 = 2 as
    // "Even". Channel 1 has no line of its own and shows the device-wide 2.20 and 25.0. When
    // secondSilent is set, only device 2's section gets the extra line.
    return "[device 1]\nfirmware = 7\nprotocol = 2\nchannels = 10\nvoltage = 2.20\n"
           "temperature = 25.0\nch 0 = 2.31 26.5\nch 5 = none\nch 6 = 0 25.0\n"
           "ch 7 = 13.00 255.0\nreg 262 = 1205\nreg 263 = -3\nreg 264 = 4\nreg 266 = 2\n"
           "\n[device 2]\nfirmware = 9\nchannels = 4\n" +
           QByteArray(secondSilent ? "silent = yes\n" : "") + "\n";
}

// Enters the text into the parameter's field (edit or combo box) and returns its button.
QPushButton* enter(Modbus_Setting_Widget* s, SensorParameterWriter::Parameter p,
                   const QString& input)
{
    // Edits get their text directly, while combo boxes select the item whose text matches. The
    // caller clicks the returned button to trigger the write.
    switch (p) {
    case SensorParameterWriter::AddressRegister:
        s->addressRegisterEdit->setText(input);
        return s->addressRegisterWrite;
    case SensorParameterWriter::SensorNumber:
        s->sensorNumberEdit->setText(input);
        return s->sensorNumberWrite;
    case SensorParameterWriter::CalibrationVoltage:
        s->calibrationEdit->setText(input);
        return s->calibrationWrite;
    case SensorParameterWriter::TemperatureCorrection:
        s->tempCorrectionEdit->setText(input);
        return s->tempCorrectionWrite;
    case SensorParameterWriter::Speed:
        s->baudCombo->setCurrentText(input);
        return s->baudWrite;
    case SensorParameterWriter::Parity:
        s->parityCombo->setCurrentText(input);
        return s->parityWrite;
    case SensorParameterWriter::StopBits:
        s->stopBitsCombo->setCurrentText(input);
        return s->stopBitsWrite;
    }
    // This is reached only for a value outside the enum.
    return nullptr;
}

// Prefix of the message shown when a write cannot go out; the tests append the channel's name to
// it.
const QString writeFailed = QStringLiteral("Невозможно записать в последовательный порт ");

} // namespace

// Each scenario rebuilds the working directory, the simulator and the main window through setUp.
// The write cases share one running rig while its socket polling stays active.
class TestSensorService : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::WorkDir> dir;
    // Declared before the window, so the window (and its channels) goes first.
    std::unique_ptr<testsupport::DevSimProcess> sim;
    // setUp also copies this pointer into the global mw.
    std::unique_ptr<MainWindow> w;

    Modbus_Setting_Widget* panel() const { return w->sensorPanel(); }
    // A missing label yields a "<no name>" text instead of a null dereference, so a failed
    // comparison names the label that was looked up.
    QString shown(const char* name) const
    {
        auto* l = panel()->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }
    QString link() const { return panel()->linkState->text(); }
    int logCount(const QString& text) const { return sim->logCount(text); }

    // The line of the simulator's log that followed the last line holding `text`, among lines
    // holding `next`.
    QString lineAfterLast(const QString& text, const QString& next) const
    {
        const QStringList lines = sim->log().split('\n');
        int i = lines.size() - 1;
        while (i >= 0 && !lines.at(i).contains(text))
            --i;
        for (++i; i > 0 && i < lines.size(); ++i)
            if (lines.at(i).contains(next))
                return lines.at(i);
        return QString();
    }

    // The teardown order is window, then simulator, then directory, so the window's channels close
    // before the simulator they talk to goes away.
    void setUp(const QByteArray& scn, const QByteArray& settings = settingsXml())
    {
        w.reset();
        sim.reset();
        dir.reset(); // gives the working directory back before the next one takes it
        dir.reset(new testsupport::WorkDir);
        // settings.xml must exist in the new working directory before MainWindow is constructed.
        QVERIFY(testsupport::writeFile("settings.xml", settings));
        sim.reset(new testsupport::DevSimProcess);
        // If the simulator fails to start, its log becomes the failure message.
        QVERIFY2(sim->start(scn), qPrintable(sim->log()));
        w.reset(new MainWindow);
        mw = w.get();
        QVERIFY(mbModeActive);
        // Points the gateway at the simulator's TCP port, so socket polling reaches it on
        // 127.0.0.1.
        w->presetGateway(QStringLiteral("127.0.0.1"), sim->tcpPort());
        // The operator agrees to every write; writeIsAskedFirst answers the real question.
        w->sensorWriter->setQuestion([](const QString&) { return true; });
    }
    // Clicks start/stop and checks the button's new text. After a click that starts polling the
    // tests expect "Стоп"; after one that stops it they expect "Старт".
    void startStop(const char* expectedAfter)
    {
        w->ui->pb_stop_start->click();
        QCOMPARE(w->ui->pb_stop_start->text(), QString::fromUtf8(expectedAfter));
    }
    // The panel of group n, as its button on the settings page opens it.
    void openPanel(int n)
    {
        // The button of group n must switch the stacked widget to page 4 and check the Modbus
        // settings radio button.
        w->groupsSettingsWindow->sensorSettingsButton(n)->click();
        QCOMPARE(w->ui->stacked_widget->currentIndex(), 4);
        QVERIFY(w->rb_modbus_setting->isChecked());
    }
    // The shared rig of the write cases: polling over the gateway, the panel on group 2.
    void runningRig()
    {
        // A window that is still polling over the socket is reused. Otherwise a fresh rig is
        // built, polling is started and group 2's panel is opened.
        if (!w || !w->socketPollActive) {
            setUp(scenario());
            startStop("Стоп");
            openPanel(2);
        }
        // The stop-bits value fills in only once the read that carries it has been done, so it
        // marks a read finished for the panel's device.
        QTRY_COMPARE_WITH_TIMEOUT(link(), QStringLiteral("Есть связь"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!shown("stopBitsValue").isEmpty(), 5000);
    }
private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(images);
        // Forces '.' as the decimal separator for C numeric conversion.
        std::setlocale(LC_NUMERIC, "C");
        // Turns off the tavrix.poll category and all default debug output.
        QLoggingCategory::setFilterRules(QStringLiteral("tavrix.poll=false\ndefault.debug=false"));
    }
    void cleanupTestCase()
    {
        // Tears down in the same order as setUp, and clears mw before the window it pointed to is
        // gone.
        w.reset();
        mw = nullptr;
        sim.reset();
        dir.reset();
    }

    // What each field writes, or why it writes nothing.
    void parameterValues_data()
    {
        using P = SensorParameterWriter;
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QString>("input");
        // A word of -1 marks a refused input; the refusal column then holds the expected message.
        QTest::addColumn<int>("word"); // -1: refused
        QTest::addColumn<QString>("refusal");
        const QString volts = QStringLiteral("Значение должно быть от 2.00 до 15.00");
        const QString degrees = QStringLiteral("Значение должно быть от -10 до +10");
        const QString address = QStringLiteral("Значение должно быть от 1 до 247");
        const QString sensor = QStringLiteral("Значение должно быть от 0 до 255");
        // Each entry is turned into a test row by the loop below. Volts are written in hundredths:
        // "12.05" becomes 1205, and "3,3" with a comma becomes 330. Negative corrections are
        // 16-bit two's complement: -10 becomes 65536 - 10 = 0xFFF6. " 247 " is accepted with its
        // spaces, and "2.5" is refused as a correction.
        const struct
        {
            const char* name;
            P::Parameter p;
            const char* input;
            int word;
            QString refusal;
        } rows[] = {
            {"address 1", P::AddressRegister, "1", 1, {}},
            {"address 247 padded", P::AddressRegister, " 247 ", 247, {}},
            {"address empty", P::AddressRegister, "", -1, address},
            {"address 0", P::AddressRegister, "0", -1, address},
            {"address 248", P::AddressRegister, "248", -1, address},
            {"address text", P::AddressRegister, "x1", -1, address},
            {"sensor 0", P::SensorNumber, "0", 0, {}},
            {"sensor 255", P::SensorNumber, "255", 255, {}},
            {"sensor empty", P::SensorNumber, "", -1, sensor},
            {"sensor 256", P::SensorNumber, "256", -1, sensor},
            {"sensor -1", P::SensorNumber, "-1", -1, sensor},
            {"volts 12.05", P::CalibrationVoltage, "12.05", 1205, {}},
            {"volts 2.00", P::CalibrationVoltage, "2.00", 200, {}},
            {"volts 15.00", P::CalibrationVoltage, "15.00", 1500, {}},
            {"volts comma", P::CalibrationVoltage, "3,3", 330, {}},
            {"volts 1.99", P::CalibrationVoltage, "1.99", -1, volts},
            {"volts 15.01", P::CalibrationVoltage, "15.01", -1, volts},
            {"volts empty", P::CalibrationVoltage, "", -1, volts},
            {"volts text", P::CalibrationVoltage, "abc", -1, volts},
            {"volts nan", P::CalibrationVoltage, "nan", -1, volts},
            {"correction -10", P::TemperatureCorrection, "-10", 0xFFF6, {}},
            {"correction +10", P::TemperatureCorrection, "+10", 10, {}},
            {"correction 0", P::TemperatureCorrection, "0", 0, {}},
            {"correction 11", P::TemperatureCorrection, "11", -1, degrees},
            {"correction -11", P::TemperatureCorrection, "-11", -1, degrees},
            {"correction empty", P::TemperatureCorrection, "", -1, degrees},
            {"correction 2.5", P::TemperatureCorrection, "2.5", -1, degrees},
            {"speed 2400", P::Speed, "2400", 2400, {}},
            {"speed 38400", P::Speed, "38400", 38400, {}},
            {"parity none", P::Parity, "Нет", 0, {}},
            {"parity odd", P::Parity, "Нечетно (Odd)", 1, {}},
            {"parity even", P::Parity, "Четное (Even)", 2, {}},
            {"stop bits 1", P::StopBits, "1", 1, {}},
            {"stop bits 2", P::StopBits, "2", 2, {}},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << int(r.p) << QString::fromUtf8(r.input) << r.word << r.refusal;
    }
    // Uses a standalone panel with no window or link, so only valueOf's conversion is under test.
    void parameterValues()
    {
        QFETCH(int, parameter);
        QFETCH(QString, input);
        QFETCH(int, word);
        QFETCH(QString, refusal);
        Modbus_Setting_Widget panel;
        const auto p = SensorParameterWriter::Parameter(parameter);
        enter(&panel, p, input);
        const SensorParameterWriter::Value v = SensorParameterWriter::valueOf(p, panel);
        // ok must be true exactly when the row expects a word; the word itself is compared only
        // for accepted input.
        QCOMPARE(v.ok, word >= 0);
        QCOMPARE(v.refusal, refusal);
        if (v.ok)
            QCOMPARE(int(v.word), word);
    }

    // Each write goes to the device the panel shows, the device holds the value (read back by
    // the cycle onto the panel), and polling resumes at stage 0 of the first device.
    void writeReadBack_data()
    {
        using P = SensorParameterWriter;
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QString>("input");
        // reg is the register that the function 06 write targets; shown is the label text read
        // back by the cycle.
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::newRow("address register")
            << int(P::AddressRegister) << "17" << 0 << 17 << "addressRegisterValue"
            << "17";
        QTest::newRow("sensor number")
            << int(P::SensorNumber) << "255" << 264 << 255 << "sensorNumberValue"
            << "255";
        QTest::newRow("calibration")
            << int(P::CalibrationVoltage) << "12.05" << 262 << 1205 << "calibrationValue"
            << "12.05";
        QTest::newRow("correction")
            << int(P::TemperatureCorrection) << "-10" << 263 << 0xFFF6 << "tempCorrectionValue"
            << "-10";
        QTest::newRow("speed") << int(P::Speed) << "38400" << 265 << 38400 << "baudValue"
                               << "38400";
        // The combo shows "Четное (Even)", while the read-back label shows only "Even".
        QTest::newRow("parity") << int(P::Parity) << "Четное (Even)" << 266 << 2 << "parityValue"
                                << "Even";
        QTest::newRow("stop bits") << int(P::StopBits) << "2" << 267 << 2 << "stopBitsValue"
                                   << "2";
    }
    void writeReadBack()
    {
        QFETCH(int, parameter);
        QFETCH(QString, input);
        QFETCH(int, reg);
        QFETCH(int, word);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        runningRig();
        const auto p = SensorParameterWriter::Parameter(parameter);
        // Slave 2 is group 2's device, the one whose panel runningRig opens.
        const QString write = QStringLiteral("slave 2 fn 06 write %1 = %2").arg(reg).arg(word);
        // The rig may be reused, so the log count is taken as a baseline instead of expecting
        // zero.
        const int before = logCount(write);
        // Collects the texts and titles of any message boxes instead of letting them block.
        testsupport::ModalAnswerer boxes;

        enter(panel(), p, input)->click();
        QVERIFY(!w->pollTimer->isActive()); // halted for the quiet period
        QTRY_COMPARE_WITH_TIMEOUT(logCount(write), before + 1, 3000);
        // The value appears on the label only after a later poll pass reads it back from the
        // simulator.
        QTRY_COMPARE_WITH_TIMEOUT(this->shown(qPrintable(label)), shown, 5000);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        // Polling was running before the write, and pollWasActive still records that.
        QVERIFY(w->pollWasActive);
        // The first request after the write: stage 0 of the first device.
        QVERIFY2(lineAfterLast(write, QStringLiteral("fn 03"))
                     .contains(QLatin1String("slave 1 fn 03 read 0..124")),
                 qPrintable(lineAfterLast(write, QStringLiteral("fn 03"))));
        // A successful write leaves every line edit of the panel empty.
        for (QLineEdit* e : panel()->findChildren<QLineEdit*>())
            QVERIFY(e->text().isEmpty());
    }

    // Refused input: a message of the row, nothing sent, the field cleared, polling resumed.
    void refusedInput_data()
    {
        using P = SensorParameterWriter;
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        const QString volts = QStringLiteral("Значение должно быть от 2.00 до 15.00");
        const QString degrees = QStringLiteral("Значение должно быть от -10 до +10");
        const QString address = QStringLiteral("Значение должно быть от 1 до 247");
        const QString sensor = QStringLiteral("Значение должно быть от 0 до 255");
        // These four rows reuse refusal inputs checked in parameterValues, now through the whole
        // window.
        QTest::newRow("calibration") << int(P::CalibrationVoltage) << "15.01" << volts;
        QTest::newRow("correction") << int(P::TemperatureCorrection) << "" << degrees;
        QTest::newRow("address") << int(P::AddressRegister) << "0" << address;
        QTest::newRow("sensor number") << int(P::SensorNumber) << "256" << sensor;
    }
    void refusedInput()
    {
        QFETCH(int, parameter);
        QFETCH(QString, input);
        QFETCH(QString, message);
        runningRig();
        // Baselines for the reused rig: counts of function 06 writes so far and of completed
        // first-device passes.
        const int writes = logCount(QStringLiteral("fn 06"));
        const int passes = logCount(QStringLiteral("slave 1 fn 03 read 0..124"));
        testsupport::ModalAnswerer boxes;

        enter(panel(), SensorParameterWriter::Parameter(parameter), input)->click();
        // Exactly one box appears, with the row's message.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{message}, 3000);
        QCOMPARE(boxes.titles, QStringList{QCoreApplication::applicationName()});
        for (QLineEdit* e : panel()->findChildren<QLineEdit*>())
            QVERIFY(e->text().isEmpty());
        QVERIFY(w->pollTimer->isActive()); // resumes as after a send
        // A new first-device pass must follow, proving polling really resumed.
        QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("slave 1 fn 03 read 0..124")) > passes,
                                 3000);
        // A refused input sends no function 06 request.
        QCOMPARE(logCount(QStringLiteral("fn 06")), writes);
    }

    // A second write requested within the quiet period of a first: both go out, and polling
    // resumes (only) after the last, as it was before the first.
    void overlappingWrites_data()
    {
        QTest::addColumn<bool>("polling");
        QTest::newRow("polling") << true;
        QTest::newRow("stopped") << false;
    }
    void overlappingWrites()
    {
        QFETCH(bool, polling);
        runningRig();
        if (!polling)
            startStop("Старт");
        QSignalSpy written(w->sensorWriter, &SensorParameterWriter::written);
        QList<bool> timerAfterSend;
        QObject context;
        // Records whether the poll timer runs at each written signal. The context object ends the
        // connection when this test returns.
        connect(w->sensorWriter, &SensorParameterWriter::written, &context,
                [&] { timerAfterSend << w->pollTimer->isActive(); });
        const int passes = logCount(QStringLiteral("slave 1 fn 03 read 0..124"));
        // 3.33 V becomes 333 in register 262, and -4 becomes 65536 - 4 = 65532 = 0xFFFC in
        // register 263.
        const QString first = QStringLiteral("slave 2 fn 06 write 262 = 333");
        const QString second = QStringLiteral("slave 2 fn 06 write 263 = 65532");
        const int firstBefore = logCount(first);
        const int secondBefore = logCount(second);

        enter(panel(), SensorParameterWriter::CalibrationVoltage, QStringLiteral("3.33"))->click();
        enter(panel(), SensorParameterWriter::TemperatureCorrection, QStringLiteral("-4"))->click();
        // Both clicks are queued before either write has gone out.
        QCOMPARE(w->sensorWriter->pendingWrites(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 3000);
        QCOMPARE(written.at(0), QVariantList({262, 333}));
        QCOMPARE(written.at(1), QVariantList({263, 0xFFFC}));
        QTRY_COMPARE_WITH_TIMEOUT(logCount(second), secondBefore + 1, 3000);
        QCOMPARE(logCount(first), firstBefore + 1);
        // The timer is still off after the first send and returns to its earlier state only after
        // the second.
        QCOMPARE(timerAfterSend, QList<bool>({false, polling}));
        QCOMPARE(w->pollWasActive, polling);
        if (polling) {
            QTRY_COMPARE_WITH_TIMEOUT(shown("calibrationValue"), QStringLiteral("3.33"), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(shown("tempCorrectionValue"), QStringLiteral("-4"), 5000);
        } else {
            // With polling stopped, the writes start no pass, and the link text stays as it was
            // before polling.
            QVERIFY(!w->pollTimer->isActive());
            QCOMPARE(logCount(QStringLiteral("slave 1 fn 03 read 0..124")), passes);
            QCOMPARE(link(), QStringLiteral("Ожидает"));
        }
    }

    // The four states of the panel and what each shows.
    void linkStates()
    {
        // Device 2 is silent in this scenario, while device 1 answers.
        setUp(scenario(true));
        openPanel(1);
        // Before polling starts, the panel shows the configured address 1 and no device values.
        QCOMPARE(link(), QStringLiteral("Ожидает"));
        QVERIFY(panel()->linkState->styleSheet().contains(QLatin1String("#919191")));
        QVERIFY(panel()->addressTitle->styleSheet().contains(QLatin1String("#919191")));
        QCOMPARE(shown("addressValue"), QStringLiteral("1"));
        QCOMPARE(shown("firmwareValue"), QString());

        startStop("Стоп");
        QTRY_COMPARE_WITH_TIMEOUT(link(), QStringLiteral("Есть связь"), 5000);
        // Parity is read in the same pass as the other port values, so it is waited for before
        // they are compared.
        QTRY_COMPARE_WITH_TIMEOUT(shown("parityValue"), QStringLiteral("Even"), 5000);
        QVERIFY(panel()->addressValue->styleSheet().contains(QLatin1String("#63DB93")));
        QCOMPARE(shown("addressRegisterValue"), QStringLiteral("1"));
        QCOMPARE(shown("firmwareValue"), QStringLiteral("7"));
        QCOMPARE(shown("protocolValue"), QStringLiteral("2"));
        QCOMPARE(shown("sensorNumberValue"), QStringLiteral("4"));
        QCOMPARE(shown("calibrationValue"), QStringLiteral("12.05"));
        QCOMPARE(shown("tempCorrectionValue"), QStringLiteral("-3"));
        QCOMPARE(shown("baudValue"), QStringLiteral("19200"));
        QCOMPARE(shown("stopBitsValue"), QStringLiteral("1"));
        // The port boxes open on the device's values, then keep the operator's choice.
        QCOMPARE(panel()->baudCombo->currentText(), QStringLiteral("19200"));
        QCOMPARE(panel()->parityCombo->currentText(), QStringLiteral("Четное (Even)"));
        QCOMPARE(panel()->stopBitsCombo->currentText(), QStringLiteral("1"));
        // The operator picks 38400. After another 250..267 read and a panel refresh, the box must
        // still show that choice and not the device's 19200.
        panel()->baudCombo->setCurrentText(QStringLiteral("38400"));
        const int passes = logCount(QStringLiteral("slave 1 fn 03 read 250..267"));
        QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("slave 1 fn 03 read 250..267")) > passes,
                                 5000);
        w->resetModbusSensorInformation();
        QCOMPARE(panel()->baudCombo->currentText(), QStringLiteral("38400"));
        const QList<QLabel*>& volts = panel()->channelVoltageLabels;
        const QList<QLabel*>& temps = panel()->channelTemperatureLabels;
        // There is one voltage label per channel up to channelCount, including channels the device
        // does not report.
        QCOMPARE(volts.size(), Modbus_Setting_Widget::channelCount);
        // Channel 5 is "none" in the scenario and shows "-". A temperature of 255.0 shows "-" for
        // channel 7. Channels 10 and 39 lie past the device's 10 channels.
        const struct
        {
            int channel;
            const char* volts;
            const char* temp;
        } channels[] = {{0, "2.31 B", "26.5 °C"},
                        {1, "2.20 B", "25.0 °C"},
                        {5, "-", "-"},
                        {6, "0.00 B", "25.0 °C"},
                        {7, "13.00 B", "-"},
                        {10, "-", "-"},
                        {39, "-", "-"}};
        for (const auto& c : channels) {
            QCOMPARE(volts.at(c.channel)->text(), QString::fromUtf8(c.volts));
            QCOMPARE(temps.at(c.channel)->text(), QString::fromUtf8(c.temp));
        }
        // Each channel names the cell it feeds as the journal does; group 1 reads from 0.
        const QList<QLabel*>& numbers = panel()->channelNumberLabels;
        QVERIFY(numbers.at(0)->text().startsWith(QLatin1String("0 ")));
        QVERIFY(numbers.at(0)->text().contains(QLatin1String(">1 (1/1)<")));
        QVERIFY(numbers.at(3)->text().contains(QLatin1String(">4 (1/4)<")));
        // Channel 4 is beyond the four mkp cells of group 1 and shows only its number.
        QCOMPARE(numbers.at(4)->text(), QStringLiteral("4"));

        // The silent device of group 2, while device 1 goes on answering.
        openPanel(2);
        // Device 1 keeps answering, yet group 2's panel must reach the no-answer state for its own
        // address.
        QTRY_COMPARE_WITH_TIMEOUT(link(), QStringLiteral("Нет связи"), 5000);
        QVERIFY(panel()->linkState->styleSheet().contains(QLatin1String("#FF7373")));
        QVERIFY(panel()->addressTitle->styleSheet().contains(QLatin1String("#FF7373")));
        QCOMPARE(shown("firmwareValue"), QString());
        // A silent device leaves its channel labels blank instead of showing device 1's values.
        QCOMPARE(volts.at(0)->text(), QString());
        QCOMPARE(w->statusMessageLabel->text(),
                 QStringLiteral("Нет ответа от modbus: адрес {2 } / группа {2 }"));

        // An address that no group with batteries uses.
        panel()->addressValue->setText(QStringLiteral("99"));
        // Re-evaluates the panel for the edited address without waiting for a poll pass.
        w->resetModbusSensorInformation();
        QCOMPARE(link(), QStringLiteral("Не опрашивается"));
        QVERIFY(panel()->linkState->styleSheet().contains(QLatin1String("#919191")));
        QCOMPARE(shown("firmwareValue"), QString());

        openPanel(1);
        // Device 1's data is still held, so the connected state is shown at once on return.
        QCOMPARE(link(), QStringLiteral("Есть связь"));
        startStop("Старт");
        // Stopping polling drops the panel back to waiting and clears the shown values.
        QCOMPARE(link(), QStringLiteral("Ожидает"));
        QCOMPARE(shown("calibrationValue"), QString());
        QCOMPARE(volts.at(0)->text(), QString());
    }

    // The groups page's Apply swaps the two devices: the panel follows the new list and shows
    // no value of the device that stood at that position before.
    void deviceListChangedByApply()
    {
        setUp(scenario());
        startStop("Стоп");
        openPanel(2);
        QTRY_COMPARE_WITH_TIMEOUT(shown("firmwareValue"), QStringLiteral("9"), 5000);
        startStop("Старт");

        // After these two calls and Apply, the address list becomes {2, 1}, as the comparison
        // below checks.
        set_sb_group_value(1, 2);
        set_sb_group_value(2, 1);
        testsupport::ModalAnswerer boxes;
        QMetaObject::invokeMethod(w->groupsSettingsWindow, "on_pushButton_apply_clicked");
        QCOMPARE(mbDevsAddrs, QList<int>({2, 1}));
        openPanel(2);
        // Group 2's panel now names address 1, the device that was group 1's before.
        QCOMPARE(shown("addressValue"), QStringLiteral("1"));
        startStop("Стоп");
        QTRY_COMPARE_WITH_TIMEOUT(link(), QStringLiteral("Есть связь"), 5000);
        QCOMPARE(shown("firmwareValue"), QStringLiteral("7"));
        // Even after device 1's channel data has arrived, firmware stays at 7. Device 2's 9, read
        // earlier at this position, never comes back.
        QTRY_COMPARE_WITH_TIMEOUT(panel()->channelVoltageLabels.at(0)->text(),
                                  QStringLiteral("2.31 B"), 5000);
        QCOMPARE(shown("firmwareValue"), QStringLiteral("7"));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }

    // Over the serial line with polling stopped: before any group's button, writes go to
    // address 1; polling stays stopped; the next Start reads the value back.
    void serialWriteWhileStopped()
    {
        setUp(scenario());
        // Switches the window to the serial channel and selects the simulator's pseudo-terminal in
        // the port box.
        w->Com_Activate();
        w->ui->cmb_com->addItem(sim->ptyLink());
        w->ui->cmb_com->setCurrentIndex(w->ui->cmb_com->count() - 1);
        testsupport::ModalAnswerer boxes;

        // No group panel has been opened yet, so the write targets address 1.
        enter(panel(), SensorParameterWriter::StopBits, QStringLiteral("2"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("pty slave 1 fn 06 write 267 = 2")), 1,
                                  3000);
        QVERIFY(!w->pollTimer->isActive());
        QVERIFY(!w->pollWasActive);
        // A write while stopped starts no polling: no function 03 request appears in the log at
        // all.
        QCOMPARE(logCount(QStringLiteral("fn 03")), 0);

        // Starting polling and opening group 1 lets the next cycle read the written stop bits
        // back.
        startStop("Стоп");
        openPanel(1);
        QTRY_COMPARE_WITH_TIMEOUT(shown("stopBitsValue"), QStringLiteral("2"), 5000);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }

    // A write asks first, naming the device, the parameter, its value now and the new one, with
    // "Нет" as the default: refused, nothing goes out; confirmed, it goes out and its result is
    // filed in the journal.
    void writeIsAskedFirst_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("refused") << false;
        QTest::newRow("confirmed") << true;
    }
    void writeIsAskedFirst()
    {
        QFETCH(bool, agree);
        runningRig();
        // Removes the automatic yes answer from setUp, so the real confirmation box is shown.
        w->sensorWriter->setQuestion(nullptr);
        struct Note
        {
            int group;
            QString text;
        };
        QVector<Note> notes;
        QObject context;
        // Records the group and text of each journal entry; the context object disconnects when
        // the test ends.
        connect(w.get(), &MainWindow::journalNoted, &context,
                [&](int group, int, const QString& text, bool) {
                    notes.append({group, text});
                });
        const QString old = shown("baudValue");
        QVERIFY(!old.isEmpty());
        const int writes = logCount(QStringLiteral("fn 06"));
        QString question;
        QString defaultButton;
        // Handles the next QMessageBox. It captures the question and the default button's text,
        // then clicks "Да" or "Нет" according to the row.
        testsupport::onNextModal<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == (agree ? QStringLiteral("Да") : QStringLiteral("Нет")))
                    b->click();
        });
        enter(panel(), SensorParameterWriter::Speed, QStringLiteral("38400"))->click();
        // The box is modal, so the handler has already run by the time click() returns.
        QCOMPARE(defaultButton, QStringLiteral("Нет"));
        for (const QString& part :
             {QStringLiteral("адресом 2"), QStringLiteral("Скорость"),
              QStringLiteral("Сейчас: ") + old, QStringLiteral("Новое значение: 38400")})
            QVERIFY2(question.contains(part), qPrintable(question));
        const QString write = QStringLiteral("slave 2 fn 06 write 265 = 38400");
        if (agree) {
            QTRY_COMPARE_WITH_TIMEOUT(logCount(write), 1, 3000);
            QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 1, 3000);
            QCOMPARE(notes.at(0).group, 2);
            // The journal line quotes the value shown before the write and the new value.
            QCOMPARE(notes.at(0).text,
                     QStringLiteral("Запись в датчик с адресом 2: Скорость, %1 → 38400: выполнена")
                         .arg(old));
        } else {
            // Polling was never halted; two more passes and still no write.
            QVERIFY(w->pollTimer->isActive() || w->socketPollActive);
            const int passes = logCount(QStringLiteral("slave 1 fn 03 read 0..124"));
            QTRY_VERIFY_WITH_TIMEOUT(
                logCount(QStringLiteral("slave 1 fn 03 read 0..124")) >= passes + 2, 5000);
            QCOMPARE(logCount(QStringLiteral("fn 06")), writes);
            QVERIFY(notes.isEmpty());
        }
    }

    // A channel that fails is reported, never passed as a write that went out.
    void failedWriteIsReported_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("serial port that does not open") << false;
        QTest::newRow("gateway refusing the connection") << true;
    }
    void failedWriteIsReported()
    {
        QFETCH(bool, tcp);
        setUp(scenario());
        QString channel;
        if (tcp) {
            // The port is free once the server closes, so a connection to it is refused.
            QTcpServer closed; // a port of 127.0.0.1 where nobody listens any more
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            w->presetGateway(QStringLiteral("127.0.0.1"), port);
            channel = QStringLiteral("127.0.0.1:") + QString::number(port);
        } else {
            w->Com_Activate();
            // A path in the working directory that does not exist, so opening the serial port
            // fails.
            channel = dir->file(QStringLiteral("no-such-port"));
            w->ui->cmb_com->addItem(channel);
            w->ui->cmb_com->setCurrentIndex(w->ui->cmb_com->count() - 1);
        }
        QSignalSpy written(w->sensorWriter, &SensorParameterWriter::written);
        testsupport::ModalAnswerer boxes;

        enter(panel(), SensorParameterWriter::Speed, QStringLiteral("9600"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.texts.contains(writeFailed + channel), 5000);
        const QString app = QCoreApplication::applicationName();
        // The serial case shows two boxes, the first titled "Error", while the TCP case shows one
        // titled with the application's name.
        QCOMPARE(boxes.titles, tcp ? QStringList{app} : QStringList({"Error", app}));
        QCOMPARE(written.count(), tcp ? 1 : 0); // the socket took it, the connection failed
        // Polling is not resumed after a failed write.
        QVERIFY(!w->pollTimer->isActive());
    }

    // Two writes held for the gateway connection each get their line in the journal: done
    // once the connection stands and they go out, failed when the connection they waited for
    // is dropped (the poll cycle redials a silent gateway) before the next frame goes out.
    void heldWritesAreEachJournalled_data()
    {
        QTest::addColumn<bool>("redialled");
        QTest::newRow("connection made") << false;
        QTest::newRow("redialled before the connection") << true;
    }
    void heldWritesAreEachJournalled()
    {
        QFETCH(bool, redialled);
        // Polling is never started here, so the gateway connection is not yet made when the sends
        // fall due.
        setUp(scenario());
        openPanel(2);
        testsupport::ModalAnswerer boxes;
        QSignalSpy audit(w->sensorWriter, &SensorParameterWriter::audit);
        using P = SensorParameterWriter;
        QStringList expected;
        // The expected lines are built before sending, because they quote the value the panel
        // shows now.
        for (const auto& [p, input] : {std::make_pair(P::CalibrationVoltage, "3.33"),
                                       std::make_pair(P::TemperatureCorrection, "-4")}) {
            enter(panel(), p, QString::fromLatin1(input));
            expected << QStringLiteral("Запись в датчик с адресом 2: %1, %2 → %3: %4")
                            .arg(P::parameterName(p), P::currentText(p, *panel()),
                                 QString::fromLatin1(input),
                                 redialled ? QStringLiteral("не выполнена")
                                           : QStringLiteral("выполнена"));
        }
        // Both deferred sends fall due before the gateway connection stands.
        w->sensorWriter->send(P::CalibrationVoltage);
        w->sensorWriter->send(P::TemperatureCorrection);
        if (redialled) {
            // Counts frames that actually leave on the link after the redial.
            QSignalSpy frames(w->link, &ModbusLink::frameWritten);
            w->link->redial();
            // The next poll frame goes out on the new connection.
            QCOMPARE(w->link->send("\x01\x03\x00\x00\x00\x7D\x85\xEB", 8), qint64(8));
            QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 5000);
            // Dropping the awaited connection reports the failure once, naming the link's channel.
            QCOMPARE(boxes.texts, QStringList{writeFailed + w->link->channelName()});
        }
        QTRY_COMPARE_WITH_TIMEOUT(audit.count(), 2, 5000);
        QStringList texts;
        for (const QList<QVariant>& args : audit) {
            // Each audit signal carries the group first, then the journal text.
            QCOMPARE(args.at(0).toInt(), 2);
            texts << args.at(1).toString();
        }
        QCOMPARE(texts, expected);
    }

    void channelAndParityTexts_data()
    {
        QTest::addColumn<int>("voltage");
        QTest::addColumn<int>("temperature");
        QTest::addColumn<QString>("voltageText");
        QTest::addColumn<QString>("temperatureText");
        // Voltage is given in hundredths of a volt and temperature in tenths of a degree. A
        // temperature word of 2550 shows "-". A zero voltage shows "-" only together with that
        // temperature: with 250 it shows "0.00 B".
        QTest::newRow("no sensor") << 0 << 2550 << "-"
                                   << "-";
        QTest::newRow("zero volts") << 0 << 250 << "0.00 B"
                                    << "25.0 °C";
        QTest::newRow("no temperature") << 1300 << 2550 << "13.00 B"
                                        << "-";
        QTest::newRow("plain") << 1205 << 253 << "12.05 B"
                               << "25.3 °C";
        // 65535 is read as unsigned, giving 655.35 V and 6553.5 °C.
        QTest::newRow("unsigned") << 65535 << 65535 << "655.35 B"
                                  << "6553.5 °C";
    }
    void channelAndParityTexts()
    {
        QFETCH(int, voltage);
        QFETCH(int, temperature);
        QFETCH(QString, voltageText);
        QFETCH(QString, temperatureText);
        QCOMPARE(Modbus_Setting_Widget::channelVoltageText(quint16(voltage), quint16(temperature)),
                 voltageText);
        QCOMPARE(Modbus_Setting_Widget::channelTemperatureText(quint16(temperature)),
                 temperatureText);
        QCOMPARE(Modbus_Setting_Widget::parityText("2"), QStringLiteral("Even"));
        // A parity code outside the known ones yields a null string.
        QVERIFY(Modbus_Setting_Widget::parityText("3").isNull());
    }
};

// Creates a full widget application, since the tests open a real main window and message boxes.
QTEST_MAIN(TestSensorService)
#include "tst_sensorservice.moc"
