// The device-data mode end to end: the real main window (offscreen) polls the 16 simulated
// data-collection modules over a pseudo-terminal.
#include "alarm/alarmannunciator.h"
#include "alarm/audiosignals.h"
#include "app/globals.h"
#include "app/mainwindow.h"
#include "config/groupssettingswindow.h"
#include "fieldbus/tcp_ip_setting_widget.h"
#include "model/mkpgroup.h"
#include "support/devsimprocess.h"
#include "support/testsupport.h"
#include "ui_groupssettingswindow.h"
#include "ui_mainwindow.h"
#include "widgets/groupcontainerwidget.h"
#include "widgets/mkpgroupvolt.h"
#include "widgets/mkpwidget.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <clocale>
#include <memory>

namespace {

// MSD 4 forms group 1; everything else is in no group.
const char settingsXml[] = "<!DOCTYPE settings>\n<settings>\n <mode>false</mode>\n"
                           " <group_id msd=\"4\" mkp=\"0\">1</group_id>\n"
                           " <group_id msd=\"4\" mkp=\"1\">1</group_id>\n"
                           " <group_id msd=\"4\" mkp=\"2\">1</group_id>\n"
                           " <group_id msd=\"4\" mkp=\"3\">1</group_id>\n"
                           "</settings>\n";

const char scenario[] = "[msd 0]\n"
                        "mkp 0 = 2.31 -20.5\n"
                        "mkp 1 = 12.0 30.0\n"
                        "[msd 1]\n"
                        "scale = 12\n"
                        "voltage = 2.5\n"
                        "[msd 2]\n"
                        "silent = yes\n"
                        "[msd 3]\n"
                        "bad-checksum = 1\n";

// Finds the child QLabel with the given object name inside the battery's tile widget; returns an
// empty string when no child has that name, so the callers' checks fail instead of dereferencing
// null.
QString tileText(const Battery& b, const char* label)
{
    const auto* l = b.getMKPWidget()->findChild<QLabel*>(QLatin1String(label));
    return l ? l->text() : QString();
}

// True only when every battery of the row is turned off; an empty row counts as off.
bool rowOff(const QList<Battery>& row)
{
    for (const Battery& b : row)
        if (!b.isTurnedOff())
            return false;
    return true;
}

} // namespace

// init() builds a fresh work directory, simulator and main window for each test and cleanup()
// tears them down, so no test sees the previous one's port, scenario or window state.
class TestDeviceDataMode : public QObject
{
    Q_OBJECT
    std::unique_ptr<testsupport::WorkDir> dir;
    std::unique_ptr<testsupport::DevSimProcess> sim;
    std::unique_ptr<MainWindow> w;
    // Path of a symlink inside the work directory that points at the simulator's pseudo-terminal;
    // this path, not the simulator's own, is what the COM combo box offers.
    QString port;

    // The same button starts or stops the exchange depending on whether the worker is running.
    void press() { w->ui->pb_stop_start->click(); }
    // QVERIFY inside a helper returns only from the helper, so a failure here is recorded but the
    // calling test goes on.
    void startExchange()
    {
        press();
        QVERIFY(w->workerRunning);
        QCOMPARE(w->ui->pb_stop_start->text(), QStringLiteral("Стоп"));
    }
    // Returns null when the TCP/IP settings widget has no group box of that name, which is why
    // every caller guards the result with an if.
    QGroupBox* box(const char* name) const
    {
        return w->tcpIpSettingWidget->findChild<QGroupBox*>(QLatin1String(name));
    }

private slots:
    // C numeric locale so C-library number formatting and parsing in this process use a dot as the
    // decimal separator, as the expected strings such as "2.31" do.
    void initTestCase()
    {
        Q_INIT_RESOURCE(images);
        std::setlocale(LC_NUMERIC, "C");
    }

    // settings.xml is written into the fresh work directory before the main window is constructed;
    // the simulator speaks the device-data protocol with TCP disabled, and its log is shown if it
    // fails to start.
    void init()
    {
        dir.reset(new testsupport::WorkDir);
        QVERIFY(testsupport::writeFile("settings.xml", settingsXml));
        sim.reset(new testsupport::DevSimProcess);
        QVERIFY2(sim->start(scenario, {QStringLiteral("--protocol"), QStringLiteral("devicedata"),
                                       QStringLiteral("--no-tcp")}),
                 qPrintable(sim->log()));
        // A name of our own: the serial port's lock file is named after the link, and other
        // tests may hold the simulator's default link name at the same time.
        port = dir->file(QStringLiteral("ttyMSD%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(QFile::link(sim->ptyLink(), port));

        w.reset(new MainWindow);
        // settingsXml sets the mode to false, so the window must come up outside Modbus mode.
        QVERIFY(!mbModeActive);
        // A short poll period lets QTRY_ waits see several poll cycles within their timeout.
        w->worker.setPeriod(150);
        w->ui->cmb_com->addItem(port);
        w->ui->cmb_com->setCurrentText(port);
    }

    // The window goes first so it no longer polls the port when the simulator and its link vanish;
    // the directory holding the link goes last.
    void cleanup()
    {
        w.reset();
        sim.reset();
        dir.reset();
    }

    void valuesReachTiles()
    {
        startExchange();
        // While the exchange runs, the port choice and the group settings are locked.
        QVERIFY(!w->ui->cmb_com->isEnabled());
        QVERIFY(!w->groupsSettingsWindow->ui->groupBox->isEnabled());

        const auto& bat = w->batteries;
        // QTRY_ waits for the first poll cycle; the asserts after it read values from that same
        // cycle.
        QTRY_COMPARE(bat[0][0].getVolt(), 2.31);
        QCOMPARE(bat[0][0].getTemperature(), -20.5);
        QCOMPARE(bat[0][1].getVolt(), 12.0);
        QCOMPARE(bat[0][1].getTemperature(), 30.0);
        QVERIFY(tileText(bat[0][0], "lb_voltage").startsWith(QLatin1String("2.31")));
        QVERIFY(tileText(bat[0][0], "lb_temperature").startsWith(QLatin1String("-20.5")));
        for (int k = 0; k < 8; ++k) {
            // Module 1 encodes 2.5 V with scale code 12 and the window must decode it back to 2.5
            // V.
            QCOMPARE(bat[1][k].getVolt(), 2.5); // scale code 12
            // Module 15 has no section in the scenario, so it answers with the simulator's default
            // 2.2 V and 25.0 °C and stays on.
            QCOMPARE(bat[15][k].getVolt(), 2.2);
            QCOMPARE(bat[15][k].getTemperature(), 25.0);
            QVERIFY(!bat[15][k].isTurnedOff());
        }
        // Silent, and answering with a wrong checksum: both switched off.
        QVERIFY(rowOff(bat[2]));
        QVERIFY(rowOff(bat[3]));
        // The simulator's log proves it really sent bad checksums, so row 3 is off because its
        // answers were rejected, not because it was silent.
        QVERIFY(sim->logCount(QStringLiteral("msd 3 -> bad checksum")) > 0);
        for (int k = 0; k < 8; ++k)
            QCOMPARE(bat[2][k].getState(), Off);

        // A module falling silent switches its eight cells off; one coming back switches on.
        QVERIFY(sim->rewriteScenario("[msd 0]\nsilent = yes\n"));
        QTRY_VERIFY(rowOff(bat[0]));
        QTRY_VERIFY(!rowOff(bat[2]));
        QTRY_VERIFY(!rowOff(bat[3]));
        // Module 2 comes back with the default voltage, not with a stale value.
        QCOMPARE(bat[2][0].getVolt(), 2.2);
    }

    // A module that falls silent ends its cells' alarms, as a silent Modbus group does.
    // A module falling silent is an alarm of its own: the emergency of its cell is not ended
    // as if it had recovered, it waits, stale, for values; they decide when they come back.
    void silentModuleIsAnAlarmAndKeepsTheEmergency()
    {
        // Only cell 0 of module 4 is changed; at 4.2 V it is expected to reach Emergency under the
        // default settings.
        QVERIFY(sim->rewriteScenario("[msd 4]\nmkp 0 = 4.2 25\n"));
        QList<QPair<Battery*, bool>> journal; // battery, isStarted
        connect(w.get(), &MainWindow::addJournalEvent, this,
                [&journal](Battery* b, bool started, bool, bool) {
                    journal.append({b, started});
                });
        QList<QPair<Battery*, bool>> comm; // battery, started
        // Every communication change must carry NoLink as its source; only unconfirmed changes are
        // recorded, so the counts below ignore confirmations.
        connect(w->alarms, &AlarmAnnunciator::communicationChanged, this,
                [&comm](Battery* b, bool started, bool confirmed, AlarmSource why) {
                    QCOMPARE(why, AlarmSource::NoLink);
                    if (!confirmed)
                        comm.append({b, started});
                });
        QSignalSpy crash(w.get(), &MainWindow::startCrashSound);
        startExchange();
        Battery& b = w->batteries[4][0];
        QTRY_COMPARE(b.getState(), Emergency);
        QVERIFY(crash.count() >= 1);
        // Exactly one journal event marks the start of the emergency.
        QCOMPARE(journal.count(), 1);
        QCOMPARE(journal.at(0).first, &b);
        QCOMPARE(journal.at(0).second, true);

        QVERIFY(sim->rewriteScenario("[msd 4]\nsilent = yes\n"));
        // Silence sets NoLink data loss and turns the cell off, but its Emergency state and the
        // journal stay as they were: no end event is written.
        QTRY_COMPARE(b.dataLoss(), DataLoss::NoLink);
        QVERIFY(b.isTurnedOff());
        QCOMPARE(b.getState(), Emergency); // stale, not ended
        QCOMPARE(journal.count(), 1);
        // One communication alarm start for each of the four cells that settingsXml puts in group
        // 1, the tested cell first.
        QCOMPARE(comm.size(), 4); // the four cells of group 1
        QCOMPARE(comm.at(0), qMakePair(&b, true));
        QVERIFY(b.getMKPWidget()->isBlinking());
        QCOMPARE(b.getMKPWidget()->noDataReason(), QStringLiteral("НЕТ СВЯЗИ"));
        QCOMPARE(w->audio->currentSound(), QStringLiteral("crash.wav"));
        // With group 1 silent its averages are shown as dashes.
        QVERIFY2(w->ui->rb_1_group->text().contains(QStringLiteral("Ucp=-- B, Tcp=-- °C")),
                 qPrintable(w->ui->rb_1_group->text()));

        // Values again, normal now: the communication alarm and the emergency both end.
        QVERIFY(sim->rewriteScenario("[msd 4]\n"));
        QTRY_COMPARE(b.dataLoss(), DataLoss::None);
        QTRY_COMPARE(b.getState(), Normal);
        // Four more communication events, the ends, the first for the tested cell; the journal
        // gets the emergency's end as its second entry.
        QCOMPARE(comm.size(), 8);
        QCOMPARE(comm.at(4), qMakePair(&b, false));
        QCOMPARE(journal.count(), 2);
        QCOMPARE(journal.at(1).first, &b);
        QCOMPARE(journal.at(1).second, false);
        QVERIFY(b.getMKPWidget()->noDataReason().isEmpty());
        QVERIFY(w->ui->rb_1_group->text().contains(QLatin1String("Ucp=2.20 B")));
    }

    void stopWaitsAndClears()
    {
        startExchange();
        // Six containers map to groups 1..6, hence the index i + 1.
        QCOMPARE(w->containers.size(), 6);
        for (int i = 0; i < 6; ++i) {
            QVERIFY(w->containers[i]->voltChart()->valuesShown());
            QVERIFY(!w->groups[i + 1]->ignoresAverageValues());
        }
        QTRY_COMPARE(w->batteries[0][0].getVolt(), 2.31);
        // Group 1 is the four cells of module 4 at the default 2.2 V, so their average is 2.2.
        QTRY_COMPARE(w->groups[1]->getAverageVoltage(), 2.2); // MSD 4, cells 1..4
        press();
        // waitFor(0) succeeds only if the worker thread has already finished, which shows that
        // Stop blocked until it did.
        QVERIFY(w->worker.waitFor(0)); // Stop has waited for the thread
        QVERIFY(!w->workerRunning);
        QCOMPARE(w->ui->pb_stop_start->text(), QStringLiteral("Старт"));
        // Stopping resets every battery to Off with 0 V and clears its turned-off flag.
        for (const QList<Battery>& row : w->batteries)
            for (const Battery& b : row) {
                QCOMPARE(b.getState(), Off);
                QCOMPARE(b.getVolt(), 0.0);
                QVERIFY(!b.isTurnedOff());
            }
        for (int i = 0; i < 6; ++i) {
            QVERIFY(!w->containers[i]->voltChart()->valuesShown());
            QVERIFY(w->groups[i + 1]->ignoresAverageValues());
        }
        QVERIFY(w->ui->cmb_com->isEnabled());
        QVERIFY(w->groupsSettingsWindow->ui->groupBox->isEnabled());
        if (QGroupBox* com = box("comBox"))
            QVERIFY(com->isEnabled());

        // Data still queued when Stop came are dropped.
        DevicesGuiData late;
        for (int i = 0; i < 16; ++i) {
            late.msds[i].msd = uint32_t(i);
            late.msds[i].hasData = i != 5;
            for (MKPValues& v : late.msds[i].values)
                v = {7.5, 40.0};
        }
        QVERIFY(QMetaObject::invokeMethod(w.get(), "dataArrivedHandler", Qt::QueuedConnection,
                                          Q_ARG(DevicesGuiData, late)));
        // Delivers the queued call now, so the checks below run after the handler.
        QCoreApplication::sendPostedEvents(w.get());
        for (const QList<Battery>& row : w->batteries)
            for (const Battery& b : row) {
                QCOMPARE(b.getVolt(), 0.0);
                QVERIFY(!b.isTurnedOff());
            }

        // And the mode starts again on the same port.
        startExchange();
        QTRY_COMPARE(w->batteries[0][0].getVolt(), 2.31);
    }

    void recordsOutOfRangeOrSilent()
    {
        // Calls the handler directly in this thread; workerRunning is set by hand because the
        // handler drops records when it is false, and reset at the end.
        w->workerRunning = true; // as if started; no thread needed to hand records in
        DevicesGuiData d;
        for (int i = 0; i < 16; ++i) {
            d.msds[i].msd = 16; // no such module
            d.msds[i].hasData = true;
            for (MKPValues& v : d.msds[i].values)
                v = {9.0, 9.0};
        }
        // Rows are chosen by the record's msd field, not by its index: record 3 names module 7, so
        // only row 7 is turned off, and every record naming module 16 is skipped.
        d.msds[3].msd = 7;
        d.msds[3].hasData = false;
        w->dataArrivedHandler(d);
        for (int msd = 0; msd < 16; ++msd)
            for (const Battery& b : w->batteries[msd]) {
                QCOMPARE(b.getVolt(), 0.0);
                QCOMPARE(b.isTurnedOff(), msd == 7);
            }
        w->workerRunning = false;
    }

    void startWithoutPortRefuses()
    {
        w->ui->cmb_com->clear();
        // ModalAnswerer records the title and text of each modal dialog; exactly one error dialog
        // mentioning the COM port is expected, and nothing stays locked.
        testsupport::ModalAnswerer answerer;
        press();
        QCOMPARE(answerer.titles, QStringList{QStringLiteral("Error")});
        QVERIFY(answerer.texts.value(0).contains(QStringLiteral("COM-порт")));
        QVERIFY(!w->workerRunning);
        QCOMPARE(w->ui->pb_stop_start->text(), QStringLiteral("Старт"));
        QVERIFY(w->ui->cmb_com->isEnabled());
        QVERIFY(w->groupsSettingsWindow->ui->groupBox->isEnabled());
        if (QGroupBox* com = box("comBox"))
            QVERIFY(com->isEnabled());
    }

    void portFailureShownInStatusBar()
    {
        // A port path that does not exist: starting still succeeds, and the failure appears later
        // in the status bar with the path and with row 0 off.
        const QString missing = dir->file(QStringLiteral("ttyNONE"));
        w->ui->cmb_com->addItem(missing);
        w->ui->cmb_com->setCurrentText(missing);
        startExchange();
        QTRY_VERIFY(w->statusMiddleLabel->text().contains(QStringLiteral("Ошибка обмена с МСД")));
        QVERIFY(w->statusMiddleLabel->text().contains(missing));
        QTRY_VERIFY(rowOff(w->batteries[0]));

        // The simulator vanishing under a running exchange is reported the same way.
        press();
        w->ui->cmb_com->setCurrentText(port);
        startExchange();
        QTRY_COMPARE(w->batteries[0][0].getVolt(), 2.31);
        QVERIFY(w->statusMiddleLabel->text().isEmpty());
        // Stopping the simulator mid-exchange yields the same message and turns off even the last
        // module.
        sim->stop();
        QTRY_VERIFY(w->statusMiddleLabel->text().contains(QStringLiteral("Ошибка обмена с МСД")));
        QTRY_VERIFY(rowOff(w->batteries[15]));
    }

    void modeSwitchBothWays()
    {
        GroupsSettingsWindow* page = w->groupsSettingsWindow;
        // The Modbus action sets the global mode flag, shows the status labels and the six sensor
        // settings buttons, enables the serial line settings and renames the module labels.
        w->on_action_Modbus_triggered();
        QVERIFY(mbModeActive);
        QVERIFY(page->rbModeModbus->isChecked());
        QVERIFY(!page->rbModeTavrix->isChecked());
        QVERIFY(!w->statusMessageLabel->isHidden());
        QVERIFY(!w->statusWarningLabel->isHidden());
        for (int n = 1; n <= 6; ++n) {
            QVERIFY(!page->sensorSettingsButton(n)->isHidden());
            QVERIFY(!page->sensorSettingsLabel(n)->isHidden());
        }
        QVERIFY(page->cbBaudRate->isEnabled() && page->lbParity->isEnabled());
        QCOMPARE(msd_label[1]->text(), QStringLiteral("№ 8"));
        if (QGroupBox* ethernet = box("ethernetBox"))
            QVERIFY(ethernet->isEnabled());

        // Back to the device-data mode: the Modbus and TCP/IP flags are cleared, the Modbus-only
        // widgets are hidden or disabled, and the Ethernet box is unchecked in favour of the COM
        // box.
        w->on_action_Tavrix_triggered();
        QVERIFY(!mbModeActive);
        QVERIFY(!TCP_IP_Mode);
        QVERIFY(page->rbModeTavrix->isChecked());
        QVERIFY(w->statusMessageLabel->isHidden());
        QVERIFY(w->statusWarningLabel->isHidden());
        for (int n = 1; n <= 6; ++n) {
            QVERIFY(page->sensorSettingsButton(n)->isHidden());
            QVERIFY(page->sensorSettingsLabel(n)->isHidden());
        }
        QWidget* const line[] = {page->lbBaudRate, page->cbBaudRate, page->lbParity,
                                 page->cbParity,   page->lbStopBits, page->cbStopBits};
        for (QWidget* wd : line)
            QVERIFY(!wd->isEnabled());
        QCOMPARE(msd_label[1]->text(), QStringLiteral("МСД №1"));
        // The group list shows module 4's first cell, which settingsXml puts in group 1.
        QCOMPARE(page->ui->listWidget_group1->item(0)->text(), QStringLiteral("МСД 04 - МКП 01"));
        if (QGroupBox* ethernet = box("ethernetBox")) {
            QVERIFY(!ethernet->isEnabled());
            QVERIFY(!ethernet->isChecked());
            QVERIFY(box("comBox")->isChecked());
        }

        // The mode stays while the exchange runs, even when the Modbus mode is asked for.
        startExchange();
        // A Modbus request while the exchange runs is refused and the mode stays unchanged.
        w->on_action_Modbus_triggered();
        QVERIFY(!mbModeActive);
        QVERIFY(page->rbModeTavrix->isChecked());
        press();
        QVERIFY(!w->workerRunning);
    }
};

QTEST_MAIN(TestDeviceDataMode)
#include "tst_devicedatamode.moc"
