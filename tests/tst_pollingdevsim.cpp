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
        useGateway();
        start();
        // Group 1's cell 4 (MSD 0, MKP 3) is out of line, group 3's cell 11 (MSD 6, MKP 4) far.
        QTRY_COMPARE_WITH_TIMEOUT(bat(0, 3).getState(), Warning, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(bat(6, 4).getState(), Emergency, 5000);
        QCOMPARE(w->audio->currentSound(), QStringLiteral("crash.wav"));
        QCOMPARE(tileText(6, 4, "lb_mb"), QStringLiteral("3/11"));
    }

    void silentDeviceTurnsRedAndBack_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("silent") << QByteArray("silent = yes\n");
        QTest::newRow("exception") << QByteArray("exception = 4\n");
    }
    void silentDeviceTurnsRedAndBack()
    {
        QFETCH(QByteArray, fault);
        setUp(true, scenario(), {"--pace", "--baud", "38400", "--parity", "N"});
        useGateway();
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 5000);
        QVERIFY(!bat(1, 0).isTurnedOff());

        QVERIFY(sim->rewriteScenario(scenario({}, fault)));
        const QString silent = QStringLiteral("Нет ответа от modbus: адрес {2 } / группа {2 }");
        QTRY_COMPARE_WITH_TIMEOUT(status(), silent, 8000);
        QCOMPARE(statusStyle(), QStringLiteral("color: red"));
        for (int mkp = 0; mkp < 4; ++mkp) {
            QVERIFY(bat(1, mkp).isTurnedOff());
            QCOMPARE(bat(1, mkp).getState(), Off);
        }
        // Group 1 goes on being read meanwhile.
        QVERIFY(sim->rewriteScenario(scenario("ch 3 = 2.30 25.0\n", fault)));
        QTRY_COMPARE_WITH_TIMEOUT(centivolts(0, 3), 230, 5000);
        QCOMPARE(status(), silent);

        QVERIFY(sim->rewriteScenario(scenario()));
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 8000);
        QCOMPARE(statusStyle(), QStringLiteral("color: green"));
        QVERIFY(!bat(1, 0).isTurnedOff());
        QCOMPARE(bat(1, 0).getState(), Normal);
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
        QVERIFY(bat(0, 1).isTurnedOff());

        QVERIFY2(sim->start(scenario("ch 1 = 2.35 25.5\n"), line), qPrintable(sim->log()));
        QTRY_COMPARE_WITH_TIMEOUT(centivolts(0, 1), 235, 8000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), okText, 8000);
        QVERIFY(w->serial->isOpen());
        // At most the one report of the lost port (a vanished pseudo-terminal reads as a read
        // error, a vanished device as a resource error).
        QVERIFY2(boxes.titles.isEmpty() || boxes.titles == QStringList({"Critical Error"}),
                 qPrintable(boxes.titles.join(',')));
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
