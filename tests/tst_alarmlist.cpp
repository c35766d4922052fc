// The alarm list page: its rows through an alarm's life, confirmation of the selected alarm,
// shelving from the list, and the window's page, silence button and key.
#include "alarm/alarmannunciator.h"
#include "alarm/alarmlistmodel.h"
#include "alarm/alarmlistwidget.h"
#include "alarm/audiosignals.h"
#include "alarm/shelvedialog.h"
#include "app/mainwindow.h"
#include "config/globalsettings.h"
#include "model/battery.h"
#include "model/mkpgroup.h"
#include "support/alarmtable.h"
#include "support/modaldialogs.h"
#include "support/testsupport.h"
#include "ui_mainwindow.h"
#include "widgets/alarmsummarywidget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>

#include <QtTest>

namespace {

// Group 1 holds the four cells of row 0 at 12 V and 25 °C; the annunciator runs on a clock of
// the test's own.
struct Rig : testsupport::AlarmTable
{
    Rig()
        : AlarmTable([](int msd, int mkp) { return msd == 0 && mkp < 4 ? 1 : 0; }, 12.0, 25.0,
                     1000000)
    {
    }

    // Cell `mkp` of group 1 placed d off the group's average in one quantity (the other one
    // kept); then the alarm step of the group, as the polling cycle runs it.
    void place(int mkp, double d, bool voltage)
    {
        const auto get = voltage ? &Battery::getVolt : &Battery::getTemperature;
        double others = 0;
        for (int i = 0; i < 4; ++i)
            if (i != mkp)
                others += (batteries[0][i].*get)();
        Battery& b = batteries[0][mkp];
        if (voltage)
            b.setVolt((4 * d + others) / 3);
        else
            b.setTemperature((4 * d + others) / 3);
        for (int i = 0; i < 4; ++i)
            alarms.runAlarmStep(&batteries[0][i]);
    }

    // One step of a scenario: "V1 1.25" places cell 1 1.25 V off, "T1 4.5" 4.5 degrees off,
    // "ok1" puts it back at rest, "confirm1V" confirms one
    // alarm, "shelve1T 60", "shelveCell1 60" shelve for seconds, "wait 30" lets time pass,
    // "silence", "confirmAll".
    void run(const QString& step)
    {
        clockMs += 2000;
        const QStringList w = step.split(' ');
        const QString op = w.at(0);
        const double arg = w.size() > 1 ? w.at(1).toDouble() : 0;
        const auto cell = [&op](int at) { return op.mid(at, 1).toInt(); };
        const auto key = [&](int at) {
            return AlarmKey{cell(at),
                            op.endsWith('V') ? AlarmQuantity::Voltage : AlarmQuantity::Temperature};
        };
        if (op.startsWith('V'))
            place(cell(1), arg, true);
        else if (op.startsWith('T'))
            place(cell(1), arg, false);
        else if (op.startsWith(QLatin1String("ok"))) {
            batteries[0][cell(2)].setVolt(12.0);
            batteries[0][cell(2)].setTemperature(25.0);
            for (int i = 0; i < 4; ++i)
                alarms.runAlarmStep(&batteries[0][i]);
        } else if (op.startsWith(QLatin1String("confirmAll")))
            alarms.confirmAlarms();
        else if (op.startsWith(QLatin1String("confirm")))
            QVERIFY(alarms.confirmAlarm(key(7)));
        else if (op.startsWith(QLatin1String("shelveCell")))
            QVERIFY(alarms.shelveCell(cell(10), qint64(arg * 1000), QStringLiteral("работы")));
        else if (op.startsWith(QLatin1String("shelve")))
            QVERIFY(alarms.shelve(key(6), qint64(arg * 1000), QStringLiteral("работы")));
        else if (op == QLatin1String("wait")) {
            clockMs += qint64(arg * 1000);
            alarms.expireShelving();
        } else if (op == QLatin1String("silence"))
            alarms.silence();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
};

// The model's rows as "cell quantity severity state".
QStringList rowsOf(const AlarmListModel& m)
{
    QStringList rows;
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList cells;
        for (int c : {AlarmListModel::CellColumn, AlarmListModel::QuantityColumn,
                      AlarmListModel::SeverityColumn, AlarmListModel::StateColumn})
            cells << m.data(m.index(r, c)).toString();
        rows << cells.join(QLatin1Char(' '));
    }
    return rows;
}

} // namespace

class TestAlarmList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(images); }

    void states_data();
    void states();
    void quietPollChangesNothing();
    void enterConfirmsSelected();
    void shelveFromTheList();
    void shelvingNote();
    void windowPageAndSilence();
};

void TestAlarmList::states_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("sound");

    const QString warnSound = QStringLiteral("warning.wav");
    const QString crashSound = QStringLiteral("crash.wav");
    QTest::newRow("raise") << QStringList{"V1 1.25"}
                           << QStringList{"2 (1/2) Напряжение Предупреждение не подтверждена"}
                           << warnSound;
    QTest::newRow("raise to emergency")
        << QStringList{"V1 1.25", "V1 1.35"}
        << QStringList{"2 (1/2) Напряжение Авария не подтверждена"} << crashSound;
    QTest::newRow("confirm one of two")
        << QStringList{"V1 1.25", "T2 4.5", "confirm1V"}
        << QStringList{"2 (1/2) Напряжение Предупреждение подтверждена",
                       "3 (1/3) Температура Предупреждение не подтверждена"}
        << warnSound;
    QTest::newRow("return unconfirmed")
        << QStringList{"V1 1.25", "ok1"}
        << QStringList{"2 (1/2) Напряжение Предупреждение вернулась"} << QString();
    QTest::newRow("returned, then confirmed: gone")
        << QStringList{"V1 1.25", "ok1", "confirm1V"} << QStringList{} << QString();
    QTest::newRow("confirmed, then returned: gone")
        << QStringList{"V1 1.25", "confirm1V", "ok1"} << QStringList{} << QString();
    QTest::newRow("shelve") << QStringList{"T2 4.5", "shelve2T 60"}
                            << QStringList{"3 (1/3) Температура Предупреждение отложена"}
                            << QString();
    QTest::newRow("shelving expires")
        << QStringList{"T2 4.5", "shelve2T 60", "wait 60"}
        << QStringList{"3 (1/3) Температура Предупреждение не подтверждена"} << warnSound;
    QTest::newRow("shelved cell, both quantities")
        << QStringList{"V2 1.25", "shelveCell2 60", "T2 4.5"}
        << QStringList{"3 (1/3) Напряжение Предупреждение отложена",
                       "3 (1/3) Температура Предупреждение отложена"}
        << QString();
    QTest::newRow("silence keeps it unconfirmed")
        << QStringList{"V1 1.25", "silence"}
        << QStringList{"2 (1/2) Напряжение Предупреждение не подтверждена"} << QString();
    QTest::newRow("silence, then a new alarm sounds")
        << QStringList{"V1 1.25", "silence", "T3 4.5"}
        << QStringList{"2 (1/2) Напряжение Предупреждение не подтверждена",
                       "4 (1/4) Температура Предупреждение не подтверждена"}
        << warnSound;
    QTest::newRow("confirm all") << QStringList{"V1 1.25", "T3 4.5", "confirmAll"}
                                 << QStringList{"2 (1/2) Напряжение Предупреждение подтверждена",
                                                "4 (1/4) Температура Предупреждение подтверждена"}
                                 << QString();
}

// The list after a table of events, and the sound that goes with it.
void TestAlarmList::states()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, rows);
    QFETCH(QString, sound);
    Rig rig;
    AlarmListModel model(&rig.alarms);
    for (const QString& step : steps)
        rig.run(step);
    QCOMPARE(rowsOf(model), rows);
    QCOMPARE(rig.audio.currentSound(), sound);
}

// A poll step that changes nothing costs no reset and no repaint of the list.
void TestAlarmList::quietPollChangesNothing()
{
    Rig rig;
    AlarmListModel model(&rig.alarms);
    rig.run(QStringLiteral("V1 1.25"));
    rig.run(QStringLiteral("T2 4.5"));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 4; ++i)
        rig.alarms.runAlarmStep(&rig.batteries[0][i]);
    model.refresh();
    QCOMPARE(resets.count(), 0);
    QCOMPARE(changes.count(), 0);

    // One alarm confirmed: one row repainted, none rebuilt.
    QVERIFY(rig.alarms.confirmAlarm({2, AlarmQuantity::Temperature}));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 1);
}

// Enter on the list confirms the selected alarm only; the selection stays on it.
void TestAlarmList::enterConfirmsSelected()
{
    Rig rig;
    AlarmListWidget page(&rig.alarms);
    page.resize(900, 400);
    page.show();
    rig.run(QStringLiteral("V1 1.25"));
    rig.run(QStringLiteral("T2 4.5"));
    rig.clockMs += 500;
    QCOMPARE(page.model()->rowCount(), 2);
    QVERIFY(!page.confirmButton->isEnabled()); // nothing selected
    page.select({2, AlarmQuantity::Temperature});
    QVERIFY(page.confirmButton->isEnabled());
    page.view()->setFocus();
    QTest::keyClick(page.view(), Qt::Key_Return);
    QCOMPARE(page.model()->statusAt(1), AlarmStatus::ConfirmedActive);
    QCOMPARE(page.model()->statusAt(0), AlarmStatus::UnconfirmedActive);
    QCOMPARE(page.selectedKey(), (AlarmKey{2, AlarmQuantity::Temperature}));
    QVERIFY(!page.confirmButton->isEnabled());

    // A row above it goes away: the selection follows the alarm, not the row number.
    rig.run(QStringLiteral("ok1"));
    QVERIFY(rig.alarms.confirmAlarm({1, AlarmQuantity::Voltage}));
    QCOMPARE(page.model()->rowCount(), 1);
    QCOMPARE(page.selectedKey(), (AlarmKey{2, AlarmQuantity::Temperature}));
}

// "Отложить…": the reason is required; the whole cell is shelved for the chosen time; "Вернуть"
// lifts it.
void TestAlarmList::shelveFromTheList()
{
    Rig rig;
    AlarmListWidget page(&rig.alarms);
    page.show();
    rig.run(QStringLiteral("V1 1.25"));
    rig.run(QStringLiteral("T1 4.5"));
    page.select({1, AlarmQuantity::Voltage});
    bool okWithoutReason = true;
    testsupport::onNextModal<ShelveDialog>([&](ShelveDialog* d) {
        okWithoutReason = d->buttons->button(QDialogButtonBox::Ok)->isEnabled();
        d->allOfCell->setChecked(true);
        d->duration->setCurrentIndex(d->duration->findText(QStringLiteral("2 ч")));
        d->reasonEdit->setText(QStringLiteral("замена датчика"));
        d->buttons->button(QDialogButtonBox::Ok)->click();
    });
    page.shelveButton->click();
    QVERIFY(!okWithoutReason);
    const QVector<AlarmShelving> shelf = rig.alarms.registry().shelvings();
    QCOMPARE(shelf.size(), 1);
    QVERIFY(shelf.at(0).wholeCell);
    QCOMPARE(shelf.at(0).battery, 1);
    QCOMPARE(shelf.at(0).untilMs, rig.clockMs + 2 * 3600 * 1000);
    QCOMPARE(shelf.at(0).reason, QStringLiteral("замена датчика"));
    QCOMPARE(page.model()->statusAt(0), AlarmStatus::Shelved);
    QCOMPARE(page.model()->statusAt(1), AlarmStatus::Shelved);
    QVERIFY(!rig.audio.isPlaying());
    QVERIFY(page.unshelveButton->isEnabled());

    page.unshelveButton->click();
    QVERIFY(rig.alarms.registry().shelvings().isEmpty());
    QCOMPARE(page.model()->statusAt(0), AlarmStatus::UnconfirmedActive);
    QCOMPARE(rig.audio.currentSound(), QStringLiteral("warning.wav"));
}

void TestAlarmList::shelvingNote()
{
    AlarmShelving s;
    s.battery = 52;
    s.quantity = AlarmQuantity::Temperature;
    s.untilMs = QDateTime(QDate(2026, 3, 1), QTime(14, 5)).toMSecsSinceEpoch();
    s.reason = QStringLiteral("замена датчика");
    QCOMPARE(AlarmListModel::shelvingNote(s, true),
             QStringLiteral("Отложено до 14:05 01.03.2026 (температура): замена датчика"));
    s.wholeCell = true;
    QCOMPARE(AlarmListModel::shelvingNote(s, false),
             QStringLiteral("Откладывание снято (все аварии ячейки)"));
    QCOMPARE(AlarmListModel::cellName(3, 11, 52), QStringLiteral("53 (3/11)"));
}

// The window: "Аварии" after the other page buttons opens the list; "Заглушить" and F9 stop the
// sound without confirming.
void TestAlarmList::windowPageAndSilence()
{
    testsupport::WorkDir dir;
    QVERIFY(testsupport::writeFile(dir.file("settings.xml"),
                                   "<settings><mode>true</mode>"
                                   "<group_id msd=\"0\" mkp=\"0\">1</group_id>"
                                   "<group_id msd=\"0\" mkp=\"1\">1</group_id>"
                                   "<group_id msd=\"0\" mkp=\"2\">1</group_id></settings>"));
    MainWindow w;
    w.resize(1166, 557);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    qint64 clockMs = 0;
    w.alarms->setClock([&clockMs] { return clockMs; });
    w.updateBatteriesState();
    w.battery(0, 1).setVolt(12.0);
    w.battery(0, 2).setVolt(12.0);
    w.battery(0, 0).setVolt(12.0 + 1.25 * 3 / 2);
    w.updateBatteriesState();
    QCOMPARE(w.audio->currentSound(), QStringLiteral("warning.wav"));

    QCOMPARE(w.rb_alarms->text(), QStringLiteral("Аварии"));
    QVERIFY(w.rb_alarms->isVisible());
    // Last of the page buttons in the top bar.
    QVERIFY(w.rb_alarms->x() > w.ui->rb_settings->x());
    w.rb_alarms->click();
    QCOMPARE(w.ui->stacked_widget->currentWidget(), w.alarmListWidget);
    w.ui->rb_values->click();
    // The alarm summary of the top bar opens the list.
    auto* summaryPart = w.alarmSummary->findChild<QPushButton*>();
    QVERIFY(summaryPart);
    summaryPart->click();
    QCOMPARE(w.ui->stacked_widget->currentWidget(), w.alarmListWidget);
    QVERIFY(w.rb_alarms->isChecked());
    QCOMPARE(w.alarmListWidget->model()->rowCount(), 1);

    QCOMPARE(w.pb_silence->text(), QStringLiteral("Заглушить"));
    QVERIFY(w.pb_silence->y() > w.ui->pb_confirm_crashes->y());
    w.pb_silence->click();
    QVERIFY(!w.audio->isPlaying());
    QCOMPARE(w.alarmListWidget->model()->statusAt(0), AlarmStatus::UnconfirmedActive);

    // A new alarm sounds again; the key silences it too.
    clockMs += 2000;
    w.battery(0, 1).setTemperature(4.5 * 3 / 2); // the others read 0 °C
    w.updateBatteriesState();
    QCOMPARE(w.audio->currentSound(), QStringLiteral("warning.wav"));
    QTest::keyClick(&w, Qt::Key_F9);
    QVERIFY(!w.audio->isPlaying());
    QCOMPARE(w.alarmListWidget->model()->rowCount(), 2);
}

QTEST_MAIN(TestAlarmList)
#include "tst_alarmlist.moc"
