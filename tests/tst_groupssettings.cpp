// The groups settings page: list items, moving batteries, validation, Apply and the file.

#include "app/globals.h"
#include "config/batterylistwidgetitem.h"
#include "config/globalsettings.h"
#include "config/groupssettingswindow.h"
#include "model/battery.h"
#include "model/mkpgroup.h"
#include "support/testsupport.h"
#include "ui_groupssettingswindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The model as the main window holds it, with the page bound to it. groupOf gives the
// starting group id of a battery index 0..127.
struct Installation
{
    // Builds nine groups with ids 0 to 8 and 128 batteries laid out as 16 MSD rows of 8 MKP each,
    // so battery id = msd * 8 + mkp (msd 12, mkp 3 gives id 99). The default groupOf puts every
    // battery in group 0. Each group id is written both to the settings store and to the group
    // object, so the page sees the same grouping from either side.
    explicit Installation(const std::function<int(int)>& groupOf = [](int) { return 0; })
    {
        // The store keeps a pointer to the thresholds member, which is declared before settings
        // and so outlives it.
        settings.setMKPSettings(&thresholds);
        settings.setDefaultSettings();
        for (int id = 0; id <= 8; ++id)
            groups.append(new MKPGroup(id));
        for (int msd = 0; msd < 16; ++msd) {
            batteries.append(QList<Battery>());
            for (int mkp = 0; mkp < 8; ++mkp)
                batteries.last().append(Battery(msd * 8 + mkp, msd, mkp));
        }
        // Pointers to batteries are taken only in this second pass, after every append is done, so
        // no later append to the lists can move a battery that a group already points to.
        for (QList<Battery>& row : batteries)
            for (Battery& b : row) {
                const int g = groupOf(b.getID());
                settings.setGroupId(b.getMSD(), b.getMKP(), g);
                groups[g]->addBattery(&b);
            }
        // The page is bound to the store, the battery table and the group list before
        // loadSettings, which fills the lists and fields from them.
        page.setGlobalSettings(&settings);
        page.setBatteries(&batteries);
        page.setGroups(&groups);
        page.loadSettings();
    }
    // The groups are owned here and deleted here, while the batteries are plain values in the
    // nested list.
    ~Installation() { qDeleteAll(groups); }

    // Maps a battery id back to its row and column; id 127 gives batteries[15][7].
    Battery& battery(int id) { return batteries[id / 8][id % 8]; }

    MKPSettings thresholds;
    GlobalSettings settings;
    QList<MKPGroup*> groups;
    QList<QList<Battery>> batteries;
    GroupsSettingsWindow page;
};

// Answers every modal message box that appears, recording its title and text.
class BoxAnswerer : public QObject
{
public:
    // Polls every 5 ms for a modal message box. A modal box runs its own event loop, so the timer
    // keeps firing while the page code waits on it. Each box found is recorded and closed with Ok,
    // so a box without an Ok button is not handled here.
    BoxAnswerer()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            titles << box->windowTitle();
            texts << box->text();
            buttonCounts << box->buttons().size();
            // Clicking Ok closes the box and lets the call that opened it return, so the test code
            // after the Apply call goes on running.
            box->button(QMessageBox::Ok)->click();
        });
        timer.start();
    }
    QStringList titles;
    QStringList texts;
    // Counts the buttons of each box; the tests expect 1, a plain error box with Ok only.
    QList<int> buttonCounts;

private:
    QTimer timer;
};

// Returns the visible item texts in row order, for comparing the list's text order with its sorted
// order.
QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Returns the battery ids in row order. Every item is cast to BatteryListWidgetItem, so this is
// only used on lists the page fills with such items.
QList<int> ids(const QListWidget* list)
{
    QList<int> out;
    for (int i = 0; i < list->count(); ++i)
        out << static_cast<const BatteryListWidgetItem*>(list->item(i))->batteryId;
    return out;
}

// Clears the selection first so rows selected by an earlier step do not also move; each row index
// must exist in the list.
void selectRows(QListWidget* list, const QList<int>& rows)
{
    list->clearSelection();
    for (int r : rows)
        list->item(r)->setSelected(true);
}

// Expected error texts, compared whole against the text of each message box.
const char* const positive = "Значения должны быть положительными!";
const char* const lower = "Значение для предупреждения должно быть ниже значения для аварии!";
const char* const journal = "Размер журнала не может быть меньше 1Мб!";
const char* const tooLarge = "Пороги не могут быть больше 100 В (100000 мВ) и 100 °C!";
const char* const inside = "Предел предупреждения должен лежать внутри предела аварии!";
const char* const notNumbers = "Пределы должны быть числами; пустое поле отключает предел!";

// The six limit fields: warning low, high, temperature; emergency low, high, temperature.
QList<QLineEdit*> limitEdits(GroupsSettingsWindow& page)
{
    return {page.lineEdit_warnAbsVoltLow,   page.lineEdit_warnAbsVoltHigh,
            page.lineEdit_warnAbsTempHigh,  page.lineEdit_crashAbsVoltLow,
            page.lineEdit_crashAbsVoltHigh, page.lineEdit_crashAbsTempHigh};
}

} // namespace

class TestGroupsSettings : public QObject
{
    Q_OBJECT

private slots:
    // A new WorkDir for every test function. The tests that check settings.xml expect it to be
    // absent when they start. mbModeActive is global, so it is reset to Modbus naming after
    // itemText switches it off.
    void init()
    {
        workDir.reset(new testsupport::WorkDir);
        mbModeActive = true;
    }
    void cleanup() { workDir.reset(); }

    void itemText_data();
    void itemText();
    void listsKeepBatteryOrder();
    void formAsOperatorSeesIt();
    void validation_data();
    void validation();
    void movesSeveralItemsAtOnce();
    void applyRegroupsAndSaves();
    void emptyGroupsAreNotPolled();
    void saveFailureIsReported();
    void cancelDiscardsPendingEdit();
    void freeFunctions();
    void freeFunctionsReadTheStore();
    void absoluteLimits_data();
    void absoluteLimits();
    void autoStartSwitch();
    void unchangedApplyKeepsFileBytes();
    void loadReportShownWithoutBlocking();
    void fullDiskApplyIsReported();

private:
    std::unique_ptr<testsupport::WorkDir> workDir;
};

// Modbus names number batteries id + 1 in three digits: msd 12, mkp 2 is id 98, shown as 099, and
// msd 12, mkp 3 is id 99, shown as 100. Device names show the MSD as is and the MKP plus one, both
// in two digits: 3:4 becomes 03 and 05.
void TestGroupsSettings::itemText_data()
{
    QTest::addColumn<bool>("modbus");
    QTest::addColumn<int>("msd");
    QTest::addColumn<int>("mkp");
    QTest::addColumn<QString>("text");
    QTest::newRow("first") << true << 0 << 0 << "Батарея 001";
    QTest::newRow("n=8") << true << 1 << 0 << "Батарея 009";
    QTest::newRow("n=9") << true << 1 << 1 << "Батарея 010";
    QTest::newRow("n=98") << true << 12 << 2 << "Батарея 099";
    QTest::newRow("n=99") << true << 12 << 3 << "Батарея 100";
    QTest::newRow("last") << true << 15 << 7 << "Батарея 128";
    QTest::newRow("device 3:4") << false << 3 << 4 << "МСД 03 - МКП 05";
    QTest::newRow("device 12:7") << false << 12 << 7 << "МСД 12 - МКП 08";
    QTest::newRow("device 0:0") << false << 0 << 0 << "МСД 00 - МКП 01";
}

void TestGroupsSettings::itemText()
{
    QFETCH(bool, modbus);
    QFETCH(int, msd);
    QFETCH(int, mkp);
    mbModeActive = modbus;
    QListWidget list;
    // The item inserts itself into the list passed to it and keeps the item type it is given, here
    // 1001.
    auto* item = new BatteryListWidgetItem(msd * 8 + mkp, msd, mkp, &list, 1001);
    QCOMPARE(list.count(), 1);
    QCOMPARE(item->type(), 1001);
    QTEST(item->text(), "text");
    QCOMPARE(item->msd, msd);
    QCOMPARE(item->mkp, mkp);
}

// Batteries in groups 0, 7 and 8, none of which is an operator group, land in the channel list. So
// does everything in group 8 even after clearGroup. Battery 9, which is also in group 2, shows
// only in group 2. The channel list stays in id order, with 127 rows.
void TestGroupsSettings::listsKeepBatteryOrder()
{
    for (bool modbus : {true, false}) {
        mbModeActive = modbus;
        // 0, 7 and 8 are no operator group: those batteries are listed as channels.
        Installation inst([](int id) { return id % 3 == 0 ? 0 : id % 3 == 1 ? 7 : 8; });
        // The groups are changed directly after construction, so loadSettings is called again to
        // refill the lists.
        inst.groups[8]->clearGroup();
        inst.groups[2]->addBattery(&inst.battery(9));
        inst.page.loadSettings();
        const QListWidget* channels = inst.page.ui->listWidget_channels;
        QCOMPARE(channels->count(), 127);
        QList<int> expected;
        for (int id = 0; id < 128; ++id)
            if (id != 9)
                expected << id;
        QCOMPARE(ids(channels), expected);
        QCOMPARE(ids(inst.page.ui->listWidget_group2), QList<int>{9});
    }
}

void TestGroupsSettings::formAsOperatorSeesIt()
{
    // A page with no store shows its built-in values: device addresses 1, 2, 3, 1, 1, 1 and first
    // channels 0, 0, 0, 4, 5, 6 for groups 1 to 6.
    GroupsSettingsWindow page;
    Ui::GroupsSettingsWindow* ui = page.ui;
    QCOMPARE(page.size(), QSize(934, 658));
    const int addresses[] = {1, 2, 3, 1, 1, 1};
    const int channels[] = {0, 0, 0, 4, 5, 6};
    for (int n = 1; n <= 6; ++n) {
        QCOMPARE(get_sb_group_value_v(n), addresses[n - 1]);
        QCOMPARE(get_sb_dat_value_v(n), channels[n - 1]);
        auto* address = page.findChild<QSpinBox*>(QStringLiteral("sb_group%1").arg(n));
        QVERIFY(address);
        QCOMPARE(address->minimum(), 1);
        QCOMPARE(address->maximum(), 247);
        QCOMPARE(address->toolTip(), QStringLiteral("адрес устройства Modbus"));
        auto* channel = page.findChild<QSpinBox*>(QStringLiteral("sb_d%1").arg(n));
        QCOMPARE(channel->maximum(), 127);
        // Groups 4 to 6 sit on the right of the channel list, so their arrows point the other way
        // from those of groups 1 to 3.
        const bool right = n > 3;
        const auto text = [&](const char* name) {
            return page.findChild<QPushButton*>(QString::fromLatin1(name) + QString::number(n))
                ->text();
        };
        QCOMPARE(text("pbInGroup"), right ? QStringLiteral(">") : QStringLiteral("<"));
        QCOMPARE(text("pbOutGroup"), right ? QStringLiteral("<") : QStringLiteral(">"));
        QCOMPARE(text("pbOutAllGroup"), right ? QStringLiteral("<<") : QStringLiteral(">>"));
        QCOMPARE(page.sensorSettingsButton(n)->width(), 30);
        QCOMPARE(page.sensorSettingsLabel(n)->text(), QStringLiteral("Настройки:"));
    }
    // List 0 is included here along with the six group lists.
    for (int n = 0; n <= 6; ++n) {
        QCOMPARE(page.groupList(n)->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(page.groupList(n)->isSortingEnabled());
    }
    for (QLineEdit* e : {ui->lineEdit_warnUpperThreshold, ui->lineEdit_warnLowerThreshold,
                         ui->lineEdit_warnTempThreshold, ui->lineEdit_crashUpperThreshold,
                         ui->lineEdit_crashLowerThreshold, ui->lineEdit_crashTempThreshold})
        QVERIFY(e->maximumWidth() <= 60);
    // The journal size validator allows 0 to 100 with at most two decimals, so 12.5 passes and
    // 1.234 fails on its third decimal.
    const auto* v = qobject_cast<const QDoubleValidator*>(ui->lineEdit_journalSize->validator());
    QVERIFY(v);
    QCOMPARE(v->bottom(), 0.0);
    QCOMPARE(v->top(), 100.0);
    QCOMPARE(v->decimals(), 2);
    QString s = QStringLiteral("12.5");
    int pos = 0;
    QCOMPARE(v->validate(s, pos), QValidator::Acceptable);
    s = QStringLiteral("1.234");
    QCOMPARE(v->validate(s, pos), QValidator::Invalid);
    QVERIFY(!ui->checkBox_warnSound->isChecked());
    QVERIFY(ui->checkBox_crashSound->isChecked());
    QCOMPARE(page.cbBaudRate->currentText(), QStringLiteral("19200"));
    QCOMPARE(page.cbParity->currentText(), QStringLiteral("Нечетно (Odd)"));
    QCOMPARE(page.cbStopBits->currentText(), QStringLiteral("1"));
    // The two radio buttons are exclusive; switching the mode either way leaves exactly one
    // checked.
    page.ui_setModeModbus(false);
    QVERIFY(!page.rbModeModbus->isChecked());
    QVERIFY(page.rbModeTavrix->isChecked());
    page.ui_setModeModbus(true);
    QVERIFY(page.rbModeModbus->isChecked());
    QVERIFY(!page.rbModeTavrix->isChecked());
}

void TestGroupsSettings::validation_data()
{
    // warning upper, lower, temp; emergency upper, lower, temp; journal size
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("message");
    const QString none;
    // Thresholds are entered in mV and stored in V: 1200 becomes 1.2. A decimal comma is accepted
    // as well as a point.
    QTest::newRow("valid") << QStringList{"1200", "1200", "4", "1300", "1300", "5", "1"} << none;
    QTest::newRow("decimal comma")
        << QStringList{"1200", "1200", "4,5", "1300", "1300", "5,5", "1,5"} << none;
    // An empty field, text and a negative number all break the positive rule.
    QTest::newRow("empty field") << QStringList{"1200", "", "4", "1300", "1300", "5", "2"}
                                 << positive;
    QTest::newRow("text") << QStringList{"1200", "1200", "4", "abc", "1300", "5", "2"} << positive;
    QTest::newRow("negative") << QStringList{"1200", "1200", "-4", "1300", "1300", "5", "2"}
                              << positive;
    // The warning value must be strictly below the emergency value, so equal temperatures of 5 and
    // 5 fail just as a warning above the emergency does.
    QTest::newRow("equal temp") << QStringList{"1200", "1200", "5", "1300", "1300", "5", "2"}
                                << lower;
    QTest::newRow("low above") << QStringList{"1200", "1400", "4", "1300", "1300", "5", "2"}
                               << lower;
    QTest::newRow("high equal") << QStringList{"1300", "1200", "4", "1300", "1300", "5", "2"}
                                << lower;
    QTest::newRow("threshold above 100 V")
        << QStringList{"1200", "1200", "4", "1e308", "1300", "5", "2"} << tooLarge;
    // A journal size below 1 MB is refused; 1 and 1,5 pass.
    QTest::newRow("journal 0.5") << QStringList{"1200", "1200", "4", "1300", "1300", "5", "0.5"}
                                 << journal;
    // The first broken rule is reported, in the order positive, lower, journal.
    QTest::newRow("all three") << QStringList{"0", "1400", "4", "1300", "1300", "5", "0.5"}
                               << positive;
    QTest::newRow("lower and journal")
        << QStringList{"1200", "1400", "4", "1300", "1300", "5", "0.5"} << lower;
}

void TestGroupsSettings::validation()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    Installation inst;
    Ui::GroupsSettingsWindow* ui = inst.page.ui;
    QLineEdit* const edits[] = {ui->lineEdit_warnUpperThreshold,  ui->lineEdit_warnLowerThreshold,
                                ui->lineEdit_warnTempThreshold,   ui->lineEdit_crashUpperThreshold,
                                ui->lineEdit_crashLowerThreshold, ui->lineEdit_crashTempThreshold,
                                ui->lineEdit_journalSize};
    // Fills the seven fields in the same order as the data columns.
    for (int i = 0; i < 7; ++i)
        edits[i]->setText(fields.at(i));
    // A pending group edit that a failed Apply must not take over.
    selectRows(ui->listWidget_channels, {0});
    // Moves battery 0 into group 1 and clears the warning sound as well. A successful Apply has to
    // carry both into the model, and a refused one has to carry neither.
    inst.page.on_pbInGroup1_clicked();
    ui->checkBox_warnSound->setChecked(false);

    QSignalSpy changed(&inst.page, &GroupsSettingsWindow::groupsChanged);
    BoxAnswerer boxes;
    inst.page.on_pushButton_apply_clicked();
    // settingsApplied is true only when no rule was broken.
    QCOMPARE(inst.page.settingsApplied, message.isEmpty());

    if (message.isEmpty()) {
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(inst.battery(0).getGroupId(), 1);
        QVERIFY(!inst.settings.warningAlarmActive());
        QCOMPARE(inst.thresholds.voltLowWarningThreshold, 1.2);
        QCOMPARE(inst.thresholds.voltHighEmergencyThreshold, 1.3);
        // The journal size stored is the same number readNumber gets from the field, so 1,5 is
        // compared with its parsed value.
        QCOMPARE(inst.settings.getJournalSize(), GroupsSettingsWindow::readNumber(fields[6]));
        return;
    }
    // A refused Apply shows exactly one error box with the first broken rule and a single button.
    // It changes neither the model, the store, the thresholds nor the file.
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Ошибка!")});
    QCOMPARE(boxes.buttonCounts, QList<int>{1});
    QCOMPARE(changed.count(), 0);
    QCOMPARE(inst.battery(0).getGroupId(), 0);
    QVERIFY(inst.settings.warningAlarmActive());
    QCOMPARE(inst.thresholds.tempWarningThreshold, MKPSettings().tempWarningThreshold);
    QCOMPARE(inst.settings.getJournalSize(), GlobalSettings().getJournalSize());
    QVERIFY(!QFile::exists(QStringLiteral("settings.xml")));
    // The page keeps the operator's edit.
    QCOMPARE(ids(ui->listWidget_group1), QList<int>{0});
    QCOMPARE(edits[6]->text(), fields.at(6));
}

void TestGroupsSettings::movesSeveralItemsAtOnce()
{
    // Group 2 starts with batteries 0 to 7; the other 120 are channels.
    Installation inst([](int id) { return id < 8 ? 2 : 0; });
    Ui::GroupsSettingsWindow* ui = inst.page.ui;

    // Rows 0, 3 and 5 are batteries 0, 3 and 5. Moving them out leaves 1, 2, 4, 6, 7 in the group
    // and 123 channels.
    selectRows(ui->listWidget_group2, {0, 3, 5});
    inst.page.on_pbOutGroup2_clicked();
    QCOMPARE(ids(ui->listWidget_group2), (QList<int>{1, 2, 4, 6, 7}));
    QCOMPARE(ui->listWidget_channels->count(), 123);
    QList<int> channelIds = ids(ui->listWidget_channels);
    // Moved items are sorted into place among the channels rather than appended. Names are
    // zero-padded, so sorting by text gives id order: 0, 3, 5, 8.
    QCOMPARE(channelIds.mid(0, 4), (QList<int>{0, 3, 5, 8}));
    QStringList sorted = texts(ui->listWidget_channels);
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(texts(ui->listWidget_channels), sorted);

    // Channel rows 1 and 2 are now batteries 3 and 5.
    selectRows(ui->listWidget_channels, {1, 2});
    inst.page.on_pbInGroup5_clicked();
    QCOMPARE(ids(ui->listWidget_group5), (QList<int>{3, 5}));

    // Moving all out of group 2 returns its 5 remaining batteries: 121 + 5 = 126 channels.
    inst.page.on_pbOutAllGroup2_clicked();
    QCOMPARE(ui->listWidget_group2->count(), 0);
    QCOMPARE(ui->listWidget_channels->count(), 126);

    // Nothing reaches the model before Apply.
    QCOMPARE(inst.battery(3).getGroupId(), 2);
    QCOMPARE(inst.groups[2]->getSize(), 8);
    QCOMPARE(inst.groups[5]->getSize(), 0);
}

void TestGroupsSettings::applyRegroupsAndSaves()
{
    // Group 1 starts with batteries 0 to 3; channels hold 4 to 127.
    Installation inst([](int id) { return id < 4 ? 1 : 0; });
    Ui::GroupsSettingsWindow* ui = inst.page.ui;
    // These setters write the store and the page at once. The address changes of groups 1, 2 and 4
    // therefore reach the store before Apply and do not appear in the journal notes below; the
    // spin box edit of group 3 does.
    set_sb_group_value(1, 11);
    set_sb_group_value(2, 22);
    set_sb_group_value(4, 44);
    set_sb_dat_value(4, 7);
    // Batteries 4, 5 into group 2; 127 into group 4; battery 0 back out of group 1.
    selectRows(ui->listWidget_channels, {0, 1});
    inst.page.on_pbInGroup2_clicked();
    selectRows(ui->listWidget_channels, {ui->listWidget_channels->count() - 1});
    inst.page.on_pbInGroup4_clicked();
    selectRows(ui->listWidget_group1, {0});
    inst.page.on_pbOutGroup1_clicked();
    ui->lineEdit_warnTempThreshold->setText(QStringLiteral("3.5"));
    ui->lineEdit_crashLowerThreshold->setText(QStringLiteral("1500"));
    inst.page.cbBaudRate->setCurrentText(QStringLiteral("9600"));
    inst.page.ui->sb_group3->setValue(33); // as the operator edits it

    QSignalSpy changed(&inst.page, &GroupsSettingsWindow::groupsChanged);
    QSignalSpy noted(&inst.page, &GroupsSettingsWindow::settingsChangeNoted);
    BoxAnswerer boxes;
    inst.page.on_pushButton_apply_clicked();
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(changed.count(), 1);
    // What changed goes to the journal, old → new, one line per area.
    QStringList notes;
    // Each note is an area index and a text. Index 0 is the thresholds, and indexes 1 to 6 are
    // groups. Batteries are numbered id + 1, so battery 0 is No 1 and battery 127 is No 128.
    for (const QList<QVariant>& n : noted)
        notes << n.at(0).toString() + QLatin1Char(' ') + n.at(1).toString();
    QCOMPARE(
        notes,
        QStringList({"0 Пороги отклонения изменены: авария U-, В 1.3 → 1.5; "
                     "предупреждение T, °С 4 → 3.5",
                     "1 Группа 1 изменена: убраны № 1", "2 Группа 2 изменена: добавлены № 5, № 6",
                     "3 Группа 3 изменена: адрес 3 → 33", "4 Группа 4 изменена: добавлены № 128"}));

    // After Apply, battery 0 is back in group 0, 1 to 3 stay in group 1, and 4, 5 are in group 2.
    // Store and batteries agree.
    const int expected[] = {0, 1, 1, 1, 2, 2};
    for (int id = 0; id < 6; ++id) {
        QCOMPARE(inst.battery(id).getGroupId(), expected[id]);
        QCOMPARE(inst.settings.getGroupId(0, id), expected[id]);
    }
    QCOMPARE(inst.battery(127).getGroup(), inst.groups[4]);
    // 128 minus 3 in group 1, 2 in group 2 and 1 in group 4 leaves 122 in group 0.
    QCOMPARE(inst.groups[0]->getSize(), 122);
    QCOMPARE(inst.groups[1]->getSize(), 3);
    QCOMPARE(inst.groups[4]->getSize(), 1);
    // Only groups that hold batteries are polled: 1, 2 and 4. Group 3 has address 33 but is empty,
    // so it is left out.
    QCOMPARE(mbDevsAddrs, (QList<int>{11, 22, 44}));

    // A separate store reads the file back, to show that the saved file carries what Apply put in
    // force.
    GlobalSettings reread;
    MKPSettings rereadThresholds;
    reread.setMKPSettings(&rereadThresholds);
    QVERIFY(reread.loadSettings(QStringLiteral("settings.xml")));
    QCOMPARE(reread.getGroupId(0, 4), 2);
    QCOMPARE(reread.getGroupId(15, 7), 4);
    QCOMPARE(reread.getGroupId(0, 0), 0);
    QCOMPARE(reread.getMbAddressByGroup(1), 11);
    QCOMPARE(reread.getMbDatByGroup(4), 7);
    QCOMPARE(reread.GetBaudRate(), QStringLiteral("9600"));
    QCOMPARE(rereadThresholds.tempWarningThreshold, 3.5);
    QCOMPARE(rereadThresholds.voltLowEmergencyThreshold, 1.5);
}

void TestGroupsSettings::emptyGroupsAreNotPolled()
{
    Installation inst([](int id) { return id < 8 ? 3 : 0; });
    // Emptying the only populated group leaves no device address to poll, and all 128 batteries
    // fall back to group 0.
    inst.page.on_pbOutAllGroup3_clicked();
    inst.page.on_pushButton_apply_clicked();
    QCOMPARE(mbDevsAddrs, QList<int>());
    QCOMPARE(inst.groups[3]->getSize(), 0);
    QCOMPARE(inst.groups[0]->getSize(), 128);
}

void TestGroupsSettings::saveFailureIsReported()
{
    Installation inst([](int id) { return id == 0 ? 6 : 0; });
    set_sb_group_value(6, 66);
    // A directory with the settings file's name makes the write fail.
    QVERIFY(QDir().mkdir(QStringLiteral("settings.xml"))); // the file cannot be replaced
    BoxAnswerer boxes;
    inst.page.on_pushButton_apply_clicked();
    // The failure is reported once, naming the file, but the model and the polled addresses still
    // take the new values.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts[0].contains(QStringLiteral("settings.xml")));
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Ошибка!")});
    // The new settings are in force for this run.
    QCOMPARE(mbDevsAddrs, QList<int>{66});
    QCOMPARE(inst.battery(0).getGroupId(), 6);
}

void TestGroupsSettings::cancelDiscardsPendingEdit()
{
    Installation inst([](int id) { return id < 2 ? 4 : 0; });
    Ui::GroupsSettingsWindow* ui = inst.page.ui;
    // Cancel reloads the page from the store, so both the moved batteries and the edited field
    // return. The other fields show the defaults: 5 and 1200.
    inst.page.on_pbOutAllGroup4_clicked();
    ui->lineEdit_crashTempThreshold->setText(QStringLiteral("99"));
    inst.page.on_pushButton_cancel_clicked();
    QCOMPARE(ids(ui->listWidget_group4), (QList<int>{0, 1}));
    QCOMPARE(ui->listWidget_channels->count(), 126);
    QCOMPARE(ui->lineEdit_crashTempThreshold->text(), QStringLiteral("5"));
    QCOMPARE(ui->lineEdit_warnUpperThreshold->text(), QStringLiteral("1200"));
}

void TestGroupsSettings::freeFunctions()
{
    {
        GroupsSettingsWindow page;
        // Group numbers outside 1 to 6 read as "error" or -1, and the setters do nothing for them.
        for (int n : {0, 7, -1}) {
            QCOMPARE(get_sb_group_value(n), QStringLiteral("error"));
            QCOMPARE(get_sb_group_value_v(n), -1);
            QCOMPARE(get_sb_dat_value(n), QStringLiteral("error"));
            QCOMPARE(get_sb_dat_value_v(n), -1);
            set_sb_group_value(n, 5); // ignored
            set_sb_dat_value(n, 5);
        }
        // 200 and 100 are within the spin box ranges of 1 to 247 and 0 to 127, so they are kept as
        // given.
        set_sb_group_value(6, 200);
        set_sb_dat_value(6, 100);
        QCOMPARE(get_sb_group_value(6), QStringLiteral("200"));
        QCOMPARE(get_sb_dat_value_v(6), 100);
        QCOMPARE(get_sb_group_value_v(5), 1);
    }
    // Destroying the page clears ssw, after which the getters report "error" and the setters do
    // nothing.
    QCOMPARE(ssw, nullptr);
    QCOMPARE(get_sb_group_value(1), QStringLiteral("error"));
    QCOMPARE(get_sb_dat_value(1), QStringLiteral("error"));
    set_sb_group_value(1, 3); // no page: nothing happens
}

// Everything that reads a group's device address or first channel reads the store; setting
// one through the free functions sets the store and the page alike.
void TestGroupsSettings::freeFunctionsReadTheStore()
{
    Installation inst([](int id) { return id < 8 ? 2 : 0; });
    // Values set on the store show through the free functions at once, and on the page after
    // loadSettings.
    inst.settings.setDeviceAddress(2, 42);
    inst.settings.setFirstChannel(2, 9);
    QCOMPARE(get_sb_group_value_v(2), 42);
    QCOMPARE(get_sb_group_value(2), QStringLiteral("42"));
    QCOMPARE(get_sb_dat_value_v(2), 9);
    inst.page.loadSettings();
    QCOMPARE(inst.page.ui->sb_group2->value(), 42);
    QCOMPARE(inst.page.ui->sb_d2->value(), 9);

    // 300 is above the address maximum of 247, so both the store and the spin box get 247.
    set_sb_group_value(3, 300); // clamped as the spin box does
    QCOMPARE(inst.settings.deviceAddress(3), 247);
    QCOMPARE(inst.page.ui->sb_group3->value(), 247);
    set_sb_dat_value(3, 12);
    QCOMPARE(inst.settings.firstChannel(3), 12);

    // An edit of the page reaches the store on Apply only.
    inst.page.ui->sb_group2->setValue(43);
    QCOMPARE(get_sb_group_value_v(2), 42);
    inst.page.set_mbDevAddrs();
    QCOMPARE(mbDevsAddrs, QList<int>{42});
    inst.page.on_pushButton_apply_clicked();
    QCOMPARE(get_sb_group_value_v(2), 43);
    QCOMPARE(mbDevsAddrs, QList<int>{43});
}

void TestGroupsSettings::absoluteLimits_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("message");
    const QString none;
    // An empty field switches that limit off. Each warning limit must lie strictly inside its
    // emergency limit, so a warning low of 10 below an emergency low of 10.5 fails, and so do
    // equal temperatures of 50 and 50.
    QTest::newRow("all empty") << QStringList{"", "", "", "", "", ""} << none;
    QTest::newRow("consistent") << QStringList{"11", "14,4", "40", "10.5", "15", "50"} << none;
    QTest::newRow("temperature only") << QStringList{"", "", "", "", "", "55"} << none;
    QTest::newRow("warning low outside")
        << QStringList{"10", "14.4", "40", "10.5", "15", "50"} << QString::fromUtf8(inside);
    QTest::newRow("temperature warning equal")
        << QStringList{"", "", "50", "", "", "50"} << QString::fromUtf8(inside);
    QTest::newRow("text") << QStringList{"abc", "", "", "", "", ""}
                          << QString::fromUtf8(notNumbers);
}

void TestGroupsSettings::absoluteLimits()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    Installation inst;
    const QList<QLineEdit*> edits = limitEdits(inst.page);
    // All six limit fields start empty.
    for (QLineEdit* e : edits)
        QVERIFY(e->text().isEmpty()); // off by default
    for (int i = 0; i < 6; ++i)
        edits[i]->setText(fields[i]);
    QSignalSpy noted(&inst.page, &GroupsSettingsWindow::settingsChangeNoted);
    BoxAnswerer boxes;
    inst.page.on_pushButton_apply_clicked();
    const AbsoluteLimits l = inst.thresholds.absolute;
    // Limits switched on are journaled; a refused Apply changed nothing.
    QCOMPARE(noted.count(), l.anyOn() ? 1 : 0);
    if (l.anyOn())
        QVERIFY(noted.at(0).at(1).toString().startsWith(QStringLiteral("Пределы изменены: ")));
    if (!message.isEmpty()) {
        QCOMPARE(boxes.texts, QStringList{message});
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("Ошибка!")});
        QVERIFY(!l.anyOn());
        QVERIFY(!QFile::exists(QStringLiteral("settings.xml")));
        return;
    }
    QCOMPARE(boxes.texts, QStringList());
    const double values[] = {l.voltWarnLow,  l.voltWarnHigh,  l.tempWarnHigh,
                             l.voltCrashLow, l.voltCrashHigh, l.tempCrashHigh};
    for (int i = 0; i < 6; ++i) {
        // A filled field is stored as readNumber parses it; an empty one leaves the limit off.
        if (fields[i].isEmpty())
            QVERIFY(!isLimitOn(values[i]));
        else
            QCOMPARE(values[i], GroupsSettingsWindow::readNumber(fields[i]));
    }
    // Saved, and shown again after a reload.
    MKPSettings rereadThresholds;
    GlobalSettings reread;
    reread.setMKPSettings(&rereadThresholds);
    QVERIFY(reread.loadSettings(QStringLiteral("settings.xml")));
    QCOMPARE(reread.loadReport(), QString());
    // The file holds an "Abs" element only when some limit is on.
    QCOMPARE(testsupport::readFile("settings.xml").contains("Abs"), l.anyOn());
    // The fields are cleared and then reloaded, to show that the values come back from the model
    // and not from what was typed. A comma entry is shown again with a point.
    for (QLineEdit* e : edits)
        e->clear();
    inst.page.loadSettings();
    for (int i = 0; i < 6; ++i)
        QCOMPARE(edits[i]->text().isEmpty(), fields[i].isEmpty());
    QCOMPARE(edits[1]->text(), fields[1] == "14,4" ? QStringLiteral("14.4") : fields[1]);
}

void TestGroupsSettings::autoStartSwitch()
{
    // Auto start is off by default. Checking it changes the store only on Apply, which also writes
    // it to the file. A later Cancel restores the applied value.
    Installation inst;
    QCOMPARE(inst.page.chb_autoStart->text(), QStringLiteral("Запускать опрос при старте"));
    QVERIFY(!inst.page.chb_autoStart->isChecked());
    inst.page.chb_autoStart->setChecked(true);
    QVERIFY(!inst.settings.autoStart()); // pending until Apply
    inst.page.on_pushButton_apply_clicked();
    QVERIFY(inst.settings.autoStart());
    QVERIFY(testsupport::readFile("settings.xml").contains(" <AutoStart>true</AutoStart>\n"));
    inst.page.chb_autoStart->setChecked(false);
    inst.page.on_pushButton_cancel_clicked();
    QVERIFY(inst.page.chb_autoStart->isChecked());
}

// Applying a page that nobody changed writes the file it was loaded from, byte for byte, and
// adds none of the newer elements.
void TestGroupsSettings::unchangedApplyKeepsFileBytes()
{
    {
        // Writes a file with non-default addresses, channels, serial settings, mode and one group
        // assignment, battery 3 in group 2. The installation below is given the same grouping.
        MKPSettings t;
        GlobalSettings written;
        written.setMKPSettings(&t);
        written.setDefaultSettings();
        for (int g = 1; g <= 6; ++g) {
            written.setDeviceAddress(g, g + 20);
            written.setFirstChannel(g, g * 3);
        }
        written.setGroupId(0, 3, 2);
        written.setMode(true);
        written.SetBaudRate(QStringLiteral("9600"));
        written.SetParity(QStringLiteral("Нет"));
        written.SetStopBit(QStringLiteral("2"));
        written.setComport(QStringLiteral("ttyUSB1"));
        QVERIFY(written.saveSettings(QStringLiteral("settings.xml")));
    }
    const QByteArray before = testsupport::readFile(QStringLiteral("settings.xml"));
    Installation inst([](int id) { return id == 3 ? 2 : 0; });
    QVERIFY(inst.settings.loadSettings(QStringLiteral("settings.xml")));
    inst.page.loadSettings();
    // Group 4 was written with address 4 + 20 = 24, and parity was written as the first entry of
    // its list.
    QCOMPARE(inst.page.ui->sb_group4->value(), 24);
    QCOMPARE(inst.page.cbParity->currentIndex(), 0);
    // Sets the global mode to Modbus, the same mode written to the file.
    mbModeActive = true;
    QSignalSpy noted(&inst.page, &GroupsSettingsWindow::settingsChangeNoted);
    BoxAnswerer boxes;
    inst.page.on_pushButton_apply_clicked();
    QCOMPARE(boxes.texts, QStringList());
    // Compares the whole file byte for byte with the file as first written. An Apply with no
    // change writes no journal note.
    QCOMPARE(testsupport::readFile(QStringLiteral("settings.xml")), before);
    QCOMPARE(noted.count(), 0); // nothing changed, nothing journaled
}

void TestGroupsSettings::loadReportShownWithoutBlocking()
{
    QWidget window;
    // The empty report shows nothing, and the non-empty one shows a single box. That box is
    // created only once the event loop runs, so QTRY waits for it and later for it to go after Ok.
    GroupsSettingsWindow::showLoadReport(&window, QString());
    GroupsSettingsWindow::showLoadReport(&window, QStringLiteral("Файл настроек не прочитан"));
    // Nothing is shown before the event loop runs, and then one box that does not block it.
    QVERIFY(window.findChildren<QMessageBox*>().isEmpty());
    QTRY_COMPARE(window.findChildren<QMessageBox*>().size(), 1);
    QMessageBox* box = window.findChildren<QMessageBox*>().at(0);
    QCOMPARE(box->windowTitle(), QStringLiteral("Ошибка!"));
    QCOMPARE(box->text(), QStringLiteral("Файл настроек не прочитан"));
    QVERIFY(box->isVisible());
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(window.findChildren<QMessageBox*>().isEmpty());
}

// Apply on a full disk: the operator is told, the old file stays, and nothing of the page's
// settings is lost for this run. Needs root to mount a small file system of its own.
void TestGroupsSettings::fullDiskApplyIsReported()
{
    // Mounting needs root; without it, or if the mount fails, the test is skipped rather than
    // failed.
    if (geteuid() != 0)
        QSKIP("needs root to mount a 64 KB tmpfs");
    QVERIFY(QDir().mkdir(QStringLiteral("small")));
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0)
        QSKIP("cannot mount a tmpfs here");
    const QString outside = QDir::currentPath();
    // On leaving the test, the guard first returns to the old working directory so that the mount
    // is not kept in use, then detaches the tmpfs lazily.
    struct Unmount
    {
        QString dir;
        ~Unmount()
        {
            QDir::setCurrent(dir);
            ::umount2("small", MNT_DETACH);
        }
    } unmount{outside};
    QVERIFY(QDir::setCurrent(QStringLiteral("small")));

    // The first Apply writes a file with battery 0 in group 1 while there is still room.
    Installation inst([](int id) { return id < 8 ? 1 : 0; });
    inst.page.on_pushButton_apply_clicked();
    const QByteArray old = testsupport::readFile(QStringLiteral("settings.xml"));
    QVERIFY(old.contains("<group_id msd=\"0\" mkp=\"0\">1</group_id>"));
    QFile filler(QStringLiteral("filler"));
    // Unbuffered 4 KB writes go on until one comes up short, which leaves the small file system
    // full.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    filler.close();

    inst.page.on_pbOutAllGroup1_clicked();
    inst.page.ui->sb_group2->setValue(99);
    BoxAnswerer boxes;
    // The second Apply cannot write. It reports the file, leaves the old bytes in place and leaves
    // no extra file behind, yet the emptied group and address 99 are in force for this run.
    inst.page.on_pushButton_apply_clicked();
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Ошибка!")});
    QVERIFY(boxes.texts.at(0).contains(QStringLiteral("settings.xml")));
    QCOMPARE(testsupport::readFile(QStringLiteral("settings.xml")), old);
    QCOMPARE(QDir().entryList(QDir::Files), (QStringList{"filler", "settings.xml"}));
    QCOMPARE(inst.groups[1]->getSize(), 0); // in force for this run
    QCOMPARE(get_sb_group_value_v(2), 99);
}

// Creates the QApplication that the widgets and message boxes need, then runs every private slot,
// with init and cleanup around each one.
QTEST_MAIN(TestGroupsSettings)
#include "tst_groupssettings.moc"
