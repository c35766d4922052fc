// The whole monitoring road against the device simulator: a real main window polls the
// simulator through its TCP gateway on 127.0.0.1 and over its pseudo-terminal, with the
// simulator pacing its answers at the line speed.
#include "alarm/alarmannunciator.h"
#include "alarm/audiosignals.h"
#include "app/commandline.h"
#include "app/globals.h"
#include "app/mainwindow.h"
#include "config/groupssettingswindow.h"
#include "fieldbus/pollcycle.h"
#include "fieldbus/tcp_ip_setting_widget.h"
#include "journal/journal.h"
#include "model/mkpgroup.h"
#include "support/devsimprocess.h"
#include "support/testsupport.h"
#include "ui_groupssettingswindow.h"
#include "ui_mainwindow.h"
#include "widgets/mkpwidget.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <clocale>
#include <memory>

Q_DECLARE_METATYPE(Battery*)

namespace {

// Group 1: MSD 0, MKP 0..3 at device 1; group 2 (optional): MSD 1, MKP 0..3 at device 2.
QByteArray settingsXml(bool twoGroups)
{
    QByteArray xml = "<!DOCTYPE settings>\n<settings>\n <mode>true</mode>\n";
    for (int mkp = 0; mkp < 4; ++mkp) {
        xml += " <group_id msd=\"0\" mkp=\"" + QByteArray::number(mkp) + "\">1</group_id>\n";
        if (twoGroups)
            xml += " <group_id msd=\"1\" mkp=\"" + QByteArray::number(mkp) + "\">2</group_id>\n";
    }
    xml += " <ModbusAddr1>1</ModbusAddr1>\n <ModbusAddr2>2</ModbusAddr2>\n</settings>\n";
    return xml;
}

// Device 1: four cells at 2.20 V / 25.0 degC, cell 1 at 2.25 V; `extra1` adds lines to it.
QByteArray scenario(const QByteArray& extra1 = {}, const QByteArray& extra2 = {})
{
    return "[device 1]\nchannels = 4\nvoltage = 2.20\ntemperature = 25.0\nch 1 = 2.25 25.5\n" +
           extra1 + "\n[device 2]\nchannels = 4\nvoltage = 2.10\ntemperature = 24.0\n" + extra2 +
           "\n";
}

const QString okText = QStringLiteral("обмен по modbus: ок");

// One group at device 1, the channel stored as the gateway at 127.0.0.1:port, a serial port
// the operator once chose, and polling at start-up when asked.
QByteArray storedGatewayXml(quint16 port, bool autoStart)
{
    QByteArray xml = settingsXml(false);
    xml.chop(int(qstrlen("</settings>\n")));
    xml += " <com_port>ttyUSB7</com_port>\n <Channel>tcp</Channel>\n"
           " <GatewayHost>127.0.0.1</GatewayHost>\n <GatewayPort>" +
           QByteArray::number(port) + "</GatewayPort>\n";
    if (autoStart)
        xml += " <AutoStart>true</AutoStart>\n";
    return xml + "</settings>\n";
}

// A port on 127.0.0.1 where nothing listens (just now).
quint16 unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

class TestPollingDevSim : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::WorkDir> dir;
    // Declared before the window, so the window (and its port) goes first.
    std::unique_ptr<testsupport::DevSimProcess> sim;
    std::unique_ptr<MainWindow> w;

    QString status() const { return w->statusMessageLabel->text(); }
    QString statusStyle() const { return w->ui->statusBar->styleSheet(); }
    Battery& bat(int msd, int mkp) { return w->battery(msd, mkp); }
    // Exact, unlike the volts (QTRY compares exactly).
    int centivolts(int msd, int mkp) { return qRound(bat(msd, mkp).getVolt() * 100); }
    QString tileText(int msd, int mkp, const char* label)
    {
        auto* l = bat(msd, mkp).getMKPWidget()->findChild<QLabel*>(QLatin1String(label));
        return l ? l->text() : QString();
    }

    // Window with the given groups and a simulator with the given scenario and line options.
    void setUp(bool twoGroups, const QByteArray& scn, const QStringList& options)
    {
        QVERIFY(testsupport::writeFile("settings.xml", settingsXml(twoGroups)));
        sim.reset(new testsupport::DevSimProcess);
        QVERIFY2(sim->start(scn, options), qPrintable(sim->log()));
        w.reset(new MainWindow);
        mw = w.get();
        QVERIFY(mbModeActive);
        QCOMPARE(mbDevsAddrs, twoGroups ? QList<int>({1, 2}) : QList<int>({1}));
    }
    void useGateway() { w->presetGateway(QStringLiteral("127.0.0.1"), sim->tcpPort()); }
    void useSerial(const QString& baud)
    {
        w->ui->cmb_com->addItem(sim->ptyLink());
        w->ui->cmb_com->setCurrentIndex(w->ui->cmb_com->count() - 1);
        // The line as applied settings hold it (the page's selectors take effect on Apply).
        w->globalSettings.setBaudRate(baud.toInt());
        w->globalSettings.setParityIndex(0);
        w->globalSettings.setStopBits(1);
    }
    void start()
    {
        QCOMPARE(w->ui->pb_stop_start->text(), QStringLiteral("Старт"));
        w->ui->pb_stop_start->click();
        QCOMPARE(w->ui->pb_stop_start->text(), QStringLiteral("Стоп"));
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(images);
        qRegisterMetaType<Battery*>();
        std::setlocale(LC_NUMERIC, "C");
        QLoggingCategory::setFilterRules(QStringLiteral("tavrix.poll=false"));
    }
    void init() { dir.reset(new testsupport::WorkDir); }
    void cleanup()
    {
        w.reset();
        mw = nullptr;
        sim.reset();
        dir.reset();
    }

    void valuesAlarmsConfirmationAndStopOverTcp()
    {
        setUp(true, scenario(), {"--pace", "--baud", "38400", "--parity", "N"});
        useGateway();
        QVERIFY(TCP_IP_Mode);
        QSignalSpy journal(w.get(), &MainWindow::addJournalEvent);
        start();
        QVERIFY(!w->tcpIpSettingWidget->ethernetBox->isEnabled());
        QVERIFY(!w->tcpIpSettingWidget->comBox->isEnabled());
        QVERIFY(!w->ui->cmb_com->isEnabledTo(w->tcpIpSettingWidget->comBox));
        QVERIFY(!w->groupsSettingsWindow->ui->groupBox->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(centivolts(1, 3), 210, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            w->ui->rb_2_group->text().contains(QLatin1String("Ucp=2.10 B, Tcp=24.0")), 5000);
        QCOMPARE(status(), okText);
        QCOMPARE(statusStyle(), QStringLiteral("color: green"));
        QCOMPARE(bat(0, 1).getVolt(), 2.25);
        QCOMPARE(bat(0, 1).getTemperature(), 25.5);
        QCOMPARE(tileText(0, 1, "lb_voltage"), QStringLiteral("2.25 B"));
        QCOMPARE(tileText(0, 1, "lb_mb"), QStringLiteral("1/2"));
        QCOMPARE(tileText(1, 3, "lb_mb"), QStringLiteral("2/4"));
        QCOMPARE(bat(0, 0).getState(), Normal);
        QVERIFY(w->ui->rb_1_group->text().contains(QLatin1String("Ucp=2.21 B")));
        QCOMPARE(journal.count(), 0);
        QVERIFY(!w->audio->isPlaying());

        // Cell 2 rises 1.225 V above its group's average: a warning, journalled and sounding.
        QVERIFY(sim->rewriteScenario(scenario("ch 2 = 3.85 25.0\n")));
        QTRY_COMPARE_WITH_TIMEOUT(bat(0, 2).getState(), Warning, 5000);
        QCOMPARE(journal.count(), 1);
        QCOMPARE(journal.at(0).at(0).value<Battery*>(), &bat(0, 2));
        QCOMPARE(journal.at(0).at(1).toBool(), true);  // started
        QCOMPARE(journal.at(0).at(2).toBool(), false); // not a confirmation
        QCOMPARE(w->audio->currentSound(), QStringLiteral("warning.wav"));
        QVERIFY(!bat(0, 2).getIsConfirmed());

        // Further up: an emergency, and the crash sound replaces the warning.
        QVERIFY(sim->rewriteScenario(scenario("ch 2 = 4.10 25.0\n")));
        QTRY_COMPARE_WITH_TIMEOUT(bat(0, 2).getState(), Emergency, 5000);
        QCOMPARE(journal.count(), 2);
        QCOMPARE(w->audio->currentSound(), QStringLiteral("crash.wav"));

        // "Подтвердить аварии": one confirmation event, silence, the alarm stays.
        // The operator has had the alarm before their eyes for more than a second.
        w->alarms->setClock([] { return QDateTime::currentMSecsSinceEpoch() + 2000; });
        w->ui->pb_confirm_crashes->click();
        QCOMPARE(journal.count(), 3);
        QCOMPARE(journal.at(2).at(2).toBool(), true);
        QVERIFY(!w->audio->isPlaying());
        QVERIFY(bat(0, 2).getIsConfirmed());
        // Two more passes of the group: confirmed, so no new sound and no new event.
        const int passes = sim->logCount(QStringLiteral("slave 1 fn 03 read 250..267"));
        QTRY_VERIFY_WITH_TIMEOUT(
            sim->logCount(QStringLiteral("slave 1 fn 03 read 250..267")) >= passes + 2, 5000);
        QCOMPARE(bat(0, 2).getState(), Emergency);
        QVERIFY(!w->audio->isPlaying());
        QCOMPARE(journal.count(), 3);

        // Stop: no data shown, channel closed, controls back, silent.
        w->ui->pb_stop_start->click();
        QCOMPARE(w->ui->pb_stop_start->text(), QStringLiteral("Старт"));
        for (int mkp = 0; mkp < 4; ++mkp) {
            QCOMPARE(bat(0, mkp).getState(), Off);
            QCOMPARE(bat(1, mkp).getState(), Off);
        }
        QVERIFY(!w->pollTimer->isActive());
        QVERIFY(!w->socketPollActive);
        QCOMPARE(w->socket->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(w->pollCycle->silentGroups().empty());
        QCOMPARE(status(), QStringLiteral("Опрос остановлен")); // not the last "ок"
        QVERIFY(w->tcpIpSettingWidget->ethernetBox->isEnabled());
        QVERIFY(w->ui->cmb_com->isEnabledTo(w->tcpIpSettingWidget->comBox));
        QVERIFY(w->groupsSettingsWindow->ui->groupBox->isEnabled());
        QVERIFY(w->ui->rb_1_group->text().contains(QLatin1String("Ucp=0.00 B")));
    }

    void demonstrationShowsAlarmsAtOnce()
    {
        // What tools/run.sh starts: its settings and its scenario.
        QProcess make;
        make.start(QStringLiteral("bash"),
                   {QStringLiteral(TAVRIX_SOURCE_DIR "/tools/demo/make_settings.sh")});
        QVERIFY(make.waitForFinished(10000));
        QVERIFY(testsupport::writeFile("settings.xml", make.readAllStandardOutput()));
        sim.reset(new testsupport::DevSimProcess);
        QVERIFY2(sim->start(testsupport::readFile(TAVRIX_SOURCE_DIR "/tools/demo/demo.scn"),
                            {"--pace", "--baud", "19200", "--parity", "O"}),
                 qPrintable(sim->log()));
        w.reset(new MainWindow);
        mw = w.get();
        QCOMPARE(mbDevsAddrs, QList<int>({1, 2, 3, 4, 5, 6}));
        QCOMPARE(w->groups[6]->getSize(), 21);
        // AutoStart: polling begins by itself, on the run's gateway (as --gateway gives it).
        useGateway();
        QTRY_COMPARE(w->ui->pb_stop_start->text(), QStringLiteral("Стоп"));
        QVERIFY(w->socketPollActive);
        // Group 1's cell 4 (MSD 0, MKP 3) is out of line, group 3's cell 11 (MSD 6, MKP 4) far.
        QTRY_COMPARE_WITH_TIMEOUT(bat(0, 3).getState(), Warning, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(bat(6, 4).getState(), Emergency, 5000);
        QCOMPARE(w->audio->currentSound(), QStringLiteral("crash.wav"));
        QCOMPARE(tileText(6, 4, "lb_mb"), QStringLiteral("3/11"));
        // Group 5's missing sensor (its cell 10: place 93, MSD 11, MKP 5) is an alarm too.
        QTRY_COMPARE_WITH_TIMEOUT(bat(11, 5).dataLoss(), DataLoss::NoSensor, 8000);
        QCOMPARE(w->mkpSettings.absolute.tempWarnHigh, 32.0);
    }

    // A whole group warming up together never leaves its own average: only the installation's
    // absolute limit catches it, with the states, sounds and journal lines of any alarm.
    void groupWarmingUpCaughtByTheAbsoluteLimit()
    {
        QByteArray xml = settingsXml(false);
        xml.chop(int(qstrlen("</settings>\n")));
        xml += " <TempAbsWarnHigh>30</TempAbsWarnHigh>\n <TempAbsCrashHigh>35</TempAbsCrashHigh>\n"
               "</settings>\n";
        sim.reset(new testsupport::DevSimProcess);
        QVERIFY2(sim->start(scenario(), {"--pace", "--baud", "38400", "--parity", "N"}),
                 qPrintable(sim->log()));
        QVERIFY(testsupport::writeFile("settings.xml", xml));
        w.reset(new MainWindow);
        mw = w.get();
        useGateway();
        QSignalSpy journal(w.get(), &MainWindow::addJournalEvent);
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 5000);
        QCOMPARE(bat(0, 0).getState(), Normal);

        QVERIFY(sim->rewriteScenario(scenario("ch 0-3 = 2.20 31.0\n")));
        for (int mkp = 0; mkp < 4; ++mkp)
            QTRY_COMPARE_WITH_TIMEOUT(bat(0, mkp).getState(), Warning, 5000);
        QCOMPARE(journal.count(), 4);
        const AlarmEntry* e = w->alarms->registry().find({0, AlarmQuantity::Temperature});
        QVERIFY(e && e->active);
        QCOMPARE(e->source, AlarmSource::Absolute);
        QCOMPARE(w->audio->currentSound(), QStringLiteral("warning.wav"));

        QVERIFY(sim->rewriteScenario(scenario("ch 0-3 = 2.20 36.0\n")));
        for (int mkp = 0; mkp < 4; ++mkp)
            QTRY_COMPARE_WITH_TIMEOUT(bat(0, mkp).getState(), Emergency, 5000);
        QCOMPARE(w->audio->currentSound(), QStringLiteral("crash.wav"));
        QCOMPARE(journal.count(), 8);
    }

    void silentDeviceTurnsRedAndBack_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("silent") << QByteArray("silent = yes\n");
        QTest::newRow("exception") << QByteArray("exception = 4\n");
    }
    // A device falling silent is an alarm of its cells: a communication alarm each, sounding,
    // journalled as "Нет связи" when it starts, is confirmed and ends; the warning one of them
    // had stays (its state unknown meanwhile) and is judged again when values come back.
    void silentDeviceTurnsRedAndBack()
    {
        QFETCH(QByteArray, fault);
        const QByteArray warm = "ch 3 = 3.80 24.0\n"; // 1.275 V above group 2's average
        setUp(true, scenario({}, warm), {"--pace", "--baud", "38400", "--parity", "N"});
        useGateway();
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 5000);
        Battery& cell = bat(1, 3);
        QTRY_COMPARE_WITH_TIMEOUT(cell.getState(), Warning, 5000);
        w->alarms->setClock([] { return QDateTime::currentMSecsSinceEpoch() + 2000; });
        w->ui->pb_confirm_crashes->click();
        QVERIFY(!w->audio->isPlaying());
        const auto commLines = [this](bool started, bool confirmed) {
            int n = 0;
            for (const Event& e : w->journal->getEvents())
                n += e.kind() == EventKind::Communication && e.getGroupId() == 2 &&
                     e.getIsStarted() == started && e.getIsConfirmed() == confirmed &&
                     e.text() == QStringLiteral("Нет связи");
            return n;
        };

        QVERIFY(sim->rewriteScenario(scenario({}, fault)));
        const QString silent = QStringLiteral("Нет ответа от modbus: адрес {2 } / группа {2 }");
        QTRY_COMPARE_WITH_TIMEOUT(status(), silent, 8000);
        QCOMPARE(statusStyle(), QStringLiteral("color: red"));
        for (int mkp = 0; mkp < 4; ++mkp) {
            QCOMPARE(bat(1, mkp).dataLoss(), DataLoss::NoLink);
            QCOMPARE(bat(1, mkp).getMKPWidget()->noDataReason(), QStringLiteral("НЕТ СВЯЗИ"));
            QVERIFY(bat(1, mkp).getMKPWidget()->isBlinking());
        }
        QCOMPARE(cell.getState(), Warning); // not ended
        const AlarmEntry* warning = w->alarms->registry().find({11, AlarmQuantity::Voltage});
        QVERIFY(warning && warning->active && warning->stale);
        QCOMPARE(w->audio->currentSound(), QStringLiteral("warning.wav"));
        QVERIFY(w->ui->rb_2_group->text().contains(QStringLiteral("Ucp=-- B, Tcp=-- °C")));
        QTRY_COMPARE_WITH_TIMEOUT(commLines(true, false), 4, 2000);
        // Group 1 goes on being read meanwhile.
        QVERIFY(sim->rewriteScenario(scenario("ch 3 = 2.30 25.0\n", fault)));
        QTRY_COMPARE_WITH_TIMEOUT(centivolts(0, 3), 230, 5000);
        QCOMPARE(status(), silent);

        // Confirmed: one line per cell, silence, steady tiles; still no data. (The operator has
        // had the alarms before their eyes for a second.)
        w->alarms->setClock([] { return QDateTime::currentMSecsSinceEpoch() + 4000; });
        w->ui->pb_confirm_crashes->click();
        QTRY_COMPARE_WITH_TIMEOUT(commLines(true, true), 4, 2000);
        QVERIFY(!w->audio->isPlaying());
        QVERIFY(!cell.getMKPWidget()->isBlinking());
        QCOMPARE(cell.dataLoss(), DataLoss::NoLink);

        // Values again, the cell still warm: the data are back, the warning goes on unchanged.
        QSignalSpy alarmLines(w.get(), &MainWindow::addJournalEvent);
        QVERIFY(sim->rewriteScenario(scenario({}, warm)));
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 8000);
        QCOMPARE(statusStyle(), QStringLiteral("color: green"));
        QTRY_COMPARE_WITH_TIMEOUT(commLines(false, false), 4, 2000);
        QCOMPARE(cell.dataLoss(), DataLoss::None);
        QVERIFY(cell.getMKPWidget()->noDataReason().isEmpty());
        QCOMPARE(cell.getState(), Warning);
        QCOMPARE(alarmLines.count(), 0);
        QVERIFY(w->ui->rb_2_group->text().contains(QStringLiteral("Ucp=2.5")));

        // And back to normal: the warning ends like any other.
        QVERIFY(sim->rewriteScenario(scenario()));
        QTRY_COMPARE_WITH_TIMEOUT(cell.getState(), Normal, 5000);
        QCOMPARE(alarmLines.count(), 1);
        QCOMPARE(alarmLines.at(0).at(1).toBool(), false);
        QCOMPARE(bat(1, 0).getState(), Normal);
    }

    // A channel that reports no sensor is an alarm of its cell, not a grey tile.
    void missingSensor()
    {
        setUp(false, scenario(), {"--pace", "--baud", "38400", "--parity", "N"});
        useGateway();
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 5000);
        QVERIFY(sim->rewriteScenario(scenario("ch 2 = none\n")));
        QTRY_COMPARE_WITH_TIMEOUT(bat(0, 2).dataLoss(), DataLoss::NoSensor, 5000);
        QCOMPARE(bat(0, 2).getMKPWidget()->noDataReason(), QStringLiteral("НЕТ ДАТЧИКА"));
        QCOMPARE(w->audio->currentSound(), QStringLiteral("warning.wav"));
        QCOMPARE(status(), okText); // the device answers
        // Out of the average: 2.20, 2.25, 2.20 for the other three.
        QTRY_VERIFY_WITH_TIMEOUT(w->ui->rb_1_group->text().contains(QStringLiteral("Ucp=2.22 B")),
                                 5000);
        const auto noSensorLine = [this](bool started) {
            for (const Event& e : w->journal->getEvents())
                if (e.kind() == EventKind::Communication && e.getBatN() == 3 &&
                    e.getIsStarted() == started && e.text() == QStringLiteral("Нет датчика"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(noSensorLine(true), 2000);

        QVERIFY(sim->rewriteScenario(scenario()));
        QTRY_COMPARE_WITH_TIMEOUT(bat(0, 2).dataLoss(), DataLoss::None, 5000);
        QCOMPARE(bat(0, 2).getState(), Normal);
        QTRY_VERIFY_WITH_TIMEOUT(noSensorLine(false), 2000);
        QVERIFY(!w->audio->isPlaying()); // nothing active is left to sound
    }

    void gatewayDroppingTheConnection()
    {
        setUp(false, scenario("drop-tcp = 2\n"), {"--pace", "--baud", "38400", "--parity", "N"});
        useGateway();
        start();
        QTRY_COMPARE_WITH_TIMEOUT(centivolts(0, 1), 225, 5000);
        QVERIFY(sim->rewriteScenario(scenario("drop-tcp = 2\nch 1 = 2.35 25.5\n")));
        QTRY_COMPARE_WITH_TIMEOUT(centivolts(0, 1), 235, 8000);
        QVERIFY(sim->logCount(QStringLiteral("connection dropped")) >= 2);
        QCOMPARE(status(), okText);
    }

    // The gateway goes away altogether (the demonstration's first-use report): the cells are
    // without data, an alarm that sounds, until it is back on the same port.
    void gatewayGoneAndBack()
    {
        const QStringList line{"--pace", "--baud", "38400", "--parity", "N"};
        setUp(false, scenario(), line);
        useGateway();
        testsupport::ModalAnswerer boxes;
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 5000);
        const quint16 port = sim->tcpPort();

        sim->stop();
        QTRY_COMPARE_WITH_TIMEOUT(bat(0, 1).dataLoss(), DataLoss::NoLink, 8000);
        QCOMPARE(status(), QStringLiteral("Нет ответа от modbus: адрес {1 } / группа {1 }"));
        QCOMPARE(w->audio->currentSound(), QStringLiteral("warning.wav"));
        QCOMPARE(bat(0, 1).getMKPWidget()->noDataReason(), QStringLiteral("НЕТ СВЯЗИ"));

        QVERIFY2(sim->start(scenario("ch 1 = 2.35 25.5\n"),
                            line + QStringList{"--tcp-port", QString::number(port)}),
                 qPrintable(sim->log()));
        QTRY_COMPARE_WITH_TIMEOUT(centivolts(0, 1), 235, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 8000);
        QCOMPARE(bat(0, 1).dataLoss(), DataLoss::None);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }

    void serialLine_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::newRow("2400") << QStringLiteral("2400");
        QTest::newRow("38400") << QStringLiteral("38400");
    }
    void serialLine()
    {
        QFETCH(QString, baud);
        setUp(false, scenario(), {"--pace", "--baud", baud, "--parity", "N"});
        useSerial(baud);
        QVERIFY(!TCP_IP_Mode);
        testsupport::ModalAnswerer boxes;
        start();
        QVERIFY(w->serial->isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 8000);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        QCOMPARE(bat(0, 1).getVolt(), 2.25);
        QCOMPARE(tileText(0, 1, "lb_mb"), QStringLiteral("1/2"));
        // Even at 2400 baud, where an answer takes over a second on the wire, the answers
        // arrive within their wait: with a fixed 400 ms every request would go out four times
        // and the group would turn silent. One repeat is tolerated: on a loaded machine (the
        // sanitizer build runs tests side by side) the simulator's paced answer may be late.
        // The first request of the next pass may already be out when the status turns "ок".
        const int passes = sim->logCount(QStringLiteral("read 250..267"));
        QVERIFY(passes >= 1 && passes <= 2);
        QVERIFY(sim->logCount(QStringLiteral("read 0..124")) <= passes + 2);

        w->ui->pb_stop_start->click();
        QVERIFY(!w->serial->isOpen());
        QVERIFY(!w->serialPollActive);
    }

    // The far end of the serial line goes away (the simulator ends, its pseudo-terminal with
    // it) and comes back under the same name: the group turns silent, the port is closed, and
    // it is opened again without the operator (and without a message per attempt).
    void serialPortLostAndBack()
    {
        const QStringList line{"--pace", "--baud", "38400", "--parity", "N", "--no-tcp"};
        setUp(false, scenario(), line);
        useSerial(QStringLiteral("38400"));
        testsupport::ModalAnswerer boxes;
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 8000);
        QCOMPARE(centivolts(0, 1), 225);

        sim->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!w->serial->isOpen(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(
            status(), QStringLiteral("Нет ответа от modbus: адрес {1 } / группа {1 }"), 8000);
        QCOMPARE(bat(0, 1).dataLoss(), DataLoss::NoLink);
        QCOMPARE(w->audio->currentSound(), QStringLiteral("warning.wav"));

        QVERIFY2(sim->start(scenario("ch 1 = 2.35 25.5\n"), line), qPrintable(sim->log()));
        QTRY_COMPARE_WITH_TIMEOUT(centivolts(0, 1), 235, 8000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 8000);
        QVERIFY(w->serial->isOpen());
        QCOMPARE(bat(0, 1).dataLoss(), DataLoss::None);
        // No box to click away: the loss is an alarm of the cells.
        QVERIFY2(boxes.titles.isEmpty(), qPrintable(boxes.titles.join(',')));
    }

    // A device that always answers later than the wait: the answer to a repeated request
    // never becomes another request's registers (voltages read as temperatures raised false
    // alarms), and the device is read right, slowly.
    void lateDeviceIsNeverReadWrong()
    {
        setUp(false, scenario("delay = 450\n"), {"--baud", "38400", "--parity", "N"});
        useGateway();
        QSignalSpy journal(w.get(), &MainWindow::addJournalEvent);
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 15000);
        const QString last = QStringLiteral("slave 1 fn 03 read 250..267");
        const int passes = sim->logCount(last);
        QTRY_VERIFY_WITH_TIMEOUT(sim->logCount(last) >= passes + 4, 20000);
        QCOMPARE(status(), okText);
        QCOMPARE(journal.count(), 0);
        for (int mkp = 0; mkp < 4; ++mkp) {
            QCOMPARE(centivolts(0, mkp), mkp == 1 ? 225 : 220);
            QCOMPARE(bat(0, mkp).getTemperature(), mkp == 1 ? 25.5 : 25.0);
            QCOMPARE(bat(0, mkp).getState(), Normal);
        }
    }

    // The serial line hands on an answer in two parts (its first five bytes, then the rest):
    // an exception answer is taken as one at once, and a device that answers only so is
    // silent.
    void exceptionAnswersOverTheSerialLine()
    {
        setUp(false, scenario("exception = 4\n"),
              {"--pace", "--baud", "38400", "--parity", "N", "--no-tcp"});
        useSerial(QStringLiteral("38400"));
        mec = ModbusOk;
        start();
        QTRY_COMPARE_WITH_TIMEOUT(mec, int(ModbusExceptionAnswer), 3000);
        QCOMPARE(w->pollCycle->state(), PollCycle::State::AnswerBroken);
        QTRY_COMPARE_WITH_TIMEOUT(
            status(), QStringLiteral("Нет ответа от modbus: адрес {1 } / группа {1 }"), 8000);
    }

    void serialPortThatDoesNotOpen()
    {
        setUp(false, scenario(), {"--no-tcp"});
        w->ui->cmb_com->addItem(dir->file(QStringLiteral("no-such-port")));
        w->ui->cmb_com->setCurrentIndex(w->ui->cmb_com->count() - 1);
        testsupport::ModalAnswerer boxes;
        start();
        QCOMPARE(boxes.titles, QStringList({"Error"}));
        QVERIFY(w->pollTimer->isActive()); // polling runs all the same
        QTRY_COMPARE_WITH_TIMEOUT(
            status(), QStringLiteral("Нет ответа от modbus: адрес {1 } / группа {1 }"), 5000);
        QVERIFY(bat(0, 0).isTurnedOff());
    }

    void startWithoutBatteries()
    {
        QVERIFY(testsupport::writeFile("settings.xml",
                                       "<!DOCTYPE settings>\n<settings>\n <mode>true</mode>\n"
                                       "</settings>\n"));
        w.reset(new MainWindow);
        mw = w.get();
        QVERIFY(mbDevsAddrs.isEmpty());
        testsupport::ModalAnswerer boxes;
        w->ui->pb_stop_start->click();
        QCOMPARE(boxes.titles, QStringList({"Error"}));
        QCOMPARE(boxes.texts, QStringList({"В группы не добавлены батареи!"}));
        QCOMPARE(w->ui->pb_stop_start->text(), QStringLiteral("Старт"));
        QVERIFY(!w->pollTimer->isActive());
        QVERIFY(w->ui->cmb_com->isEnabled());
    }

    void channelChoiceIsExclusive()
    {
        w.reset(new MainWindow);
        TCP_IP_Setting_Widget* page = w->tcpIpSettingWidget;
        QVERIFY(!TCP_IP_Mode);
        QVERIFY(page->comBox->isChecked());
        QVERIFY(!page->ethernetBox->isChecked());
        QCOMPARE(page->portEdit->text(), QStringLiteral("1002"));
        QCOMPARE(page->ipEdit->text(), QStringLiteral("192.168.1.200"));
        QCOMPARE(page->comGrid->itemAtPosition(3, 1)->widget(), w->ui->cmb_com);
        QCOMPARE(page->comGrid->itemAtPosition(3, 0)->widget(), w->ui->label_6);

        page->ethernetBox->setChecked(true); // the operator's click, then its signal
        emit page->ethernetBox->clicked(true);
        QVERIFY(TCP_IP_Mode);
        QVERIFY(!page->comBox->isChecked());
        page->ethernetBox->setChecked(false); // clicking the checked box keeps it
        emit page->ethernetBox->clicked(false);
        QVERIFY(page->ethernetBox->isChecked());
        QVERIFY(TCP_IP_Mode);
        page->comBox->setChecked(true);
        emit page->comBox->clicked(true);
        QVERIFY(!TCP_IP_Mode);
        QVERIFY(!page->ethernetBox->isChecked());
    }

    // AutoStart: after a restart the stored gateway is polled without anyone pressing "Старт".
    void autoStartWithReachableGateway()
    {
        sim.reset(new testsupport::DevSimProcess);
        QVERIFY2(sim->start(scenario(), {"--pace", "--baud", "38400", "--parity", "N"}),
                 qPrintable(sim->log()));
        QVERIFY(testsupport::writeFile("settings.xml", storedGatewayXml(sim->tcpPort(), true)));
        testsupport::ModalAnswerer boxes;
        w.reset(new MainWindow);
        mw = w.get();
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->pb_stop_start->text(), QStringLiteral("Стоп"), 2000);
        QVERIFY(TCP_IP_Mode);
        QVERIFY(w->socketPollActive);
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 8000);
        QCOMPARE(centivolts(0, 1), 225);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }

    // The gateway is not there at start-up: polling runs all the same, the cells are without
    // data (an alarm, no message box), and it is tried again until the gateway appears.
    void autoStartKeepsTryingAnUnreachableGateway()
    {
        const quint16 port = unusedPort();
        QVERIFY(port != 0);
        QVERIFY(testsupport::writeFile("settings.xml", storedGatewayXml(port, true)));
        testsupport::ModalAnswerer boxes;
        w.reset(new MainWindow);
        mw = w.get();
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->pb_stop_start->text(), QStringLiteral("Стоп"), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(
            status(), QStringLiteral("Нет ответа от modbus: адрес {1 } / группа {1 }"), 8000);
        QCOMPARE(bat(0, 1).dataLoss(), DataLoss::NoLink);
        const AlarmEntry* comm = w->alarms->registry().find({1, AlarmQuantity::Communication});
        QVERIFY(comm && comm->active);
        QCOMPARE(w->audio->currentSound(), QStringLiteral("warning.wav"));

        sim.reset(new testsupport::DevSimProcess);
        QVERIFY2(sim->start(scenario(), {"--pace", "--baud", "38400", "--parity", "N", "--tcp-port",
                                         QString::number(port)}),
                 qPrintable(sim->log()));
        QTRY_COMPARE_WITH_TIMEOUT(centivolts(0, 1), 225, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 8000);
        QCOMPARE(bat(0, 1).dataLoss(), DataLoss::None);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }

    // The channel, the gateway's address and port come back at start; what the operator
    // changes is saved by Apply; --gateway holds for one run and is never saved; com_port
    // keeps the port the operator chose.
    void storedConnectionRoundTrip()
    {
        QVERIFY(testsupport::writeFile("settings.xml", storedGatewayXml(1502, false)));
        const auto saved = [] { return testsupport::readFile("settings.xml"); };
        const auto apply = [this] { w->groupsSettingsWindow->on_pushButton_apply_clicked(); };
        w.reset(new MainWindow);
        mw = w.get();
        TCP_IP_Setting_Widget* page = w->tcpIpSettingWidget;
        QVERIFY(TCP_IP_Mode);
        QVERIFY(page->ethernetBox->isChecked());
        QVERIFY(!page->comBox->isChecked());
        QCOMPARE(page->ipEdit->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(page->portEdit->text(), QStringLiteral("1502"));
        QCOMPARE(w->ui->pb_stop_start->text(), QStringLiteral("Старт")); // no AutoStart

        apply();
        QVERIFY(saved().contains("<Channel>tcp</Channel>"));
        QVERIFY(saved().contains("<GatewayHost>127.0.0.1</GatewayHost>"));
        QVERIFY(saved().contains("<GatewayPort>1502</GatewayPort>"));
        QVERIFY(saved().contains("<com_port>ttyUSB7</com_port>"));

        // The operator types another port, then chooses the serial channel.
        page->portEdit->setText(QStringLiteral("1503"));
        emit page->portEdit->textEdited(page->portEdit->text());
        apply();
        QVERIFY(saved().contains("<GatewayPort>1503</GatewayPort>"));
        page->comBox->setChecked(true);
        emit page->comBox->clicked(true);
        apply();
        QVERIFY(saved().contains("<Channel>serial</Channel>"));
        QVERIFY(saved().contains("<GatewayPort>1503</GatewayPort>"));
        QVERIFY(saved().contains("<com_port>ttyUSB7</com_port>"));

        // Restart with --gateway: this run polls there, the file keeps what was stored.
        w.reset(new MainWindow);
        mw = w.get();
        QVERIFY(!TCP_IP_Mode);
        QCOMPARE(w->tcpIpSettingWidget->portEdit->text(), QStringLiteral("1503"));
        w->presetGateway(QStringLiteral("127.0.0.1"), 1999);
        QVERIFY(TCP_IP_Mode);
        QCOMPARE(w->linkSettings().gatewayPort, quint16(1999));
        const QByteArray before = saved();
        apply();
        QCOMPARE(saved(), before);
    }

    void gatewayOption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("ipv4") << "127.0.0.1:1502" << true << "127.0.0.1" << 1502;
        QTest::newRow("name") << "gateway.local:1002" << true << "gateway.local" << 1002;
        QTest::newRow("ipv6") << "[::1]:1002" << true << "::1" << 1002;
        QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
        QTest::newRow("empty host") << ":1002" << false << "" << 0;
        QTest::newRow("port 0") << "127.0.0.1:0" << false << "" << 0;
        QTest::newRow("port too big") << "127.0.0.1:65536" << false << "" << 0;
        QTest::newRow("port text") << "127.0.0.1:abc" << false << "" << 0;
    }
    void gatewayOption()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString h;
        quint16 p = 0;
        QCOMPARE(parseGatewayOption(text, &h, &p), ok);
        QCOMPARE(h, host);
        QCOMPARE(int(p), port);
    }
};

QTEST_MAIN(TestPollingDevSim)
#include "tst_pollingdevsim.moc"
