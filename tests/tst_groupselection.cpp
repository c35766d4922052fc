// Group selection and display filters of the main window: greying and blanking tiles, scrolling
// the deviations page to a group, the row labels and Modbus-only fields of each mode, and what
// applying the settings page does to states and charts.
#include "app/globals.h"
#include "app/mainwindow.h"
#include "config/batterylistwidgetitem.h"
#include "config/groupssettingswindow.h"
#include "model/mkpgroup.h"
#include "support/testsupport.h"
#include "ui_groupssettingswindow.h"
#include "widgets/derivcontainerwidget.h"
#include "widgets/groupcontainerwidget.h"
#include "widgets/mkpgrouptemp.h"
#include "widgets/mkpgroupvolt.h"
#include "widgets/mkpwidget.h"
#include "widgets/resizablescrollarea.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// Each test gets a fresh work directory and a shown MainWindow whose 128 batteries are regrouped
// by groupOf.
class TestGroupSelection : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void choosingGroupGreysOthers();
    void hideCheckBoxReachesEveryTile();
    void scrollsToChosenGroup_data();
    void scrollsToChosenGroup();
    void widthWishReachesPage();
    void modeLabelsAndFields_data();
    void modeLabelsAndFields();
    void applyClearsOnlyMovedCells();

private:
    // Looks a widget up by object name among the window's descendants. Q_ASSERT stops a debug
    // build when the name is missing.
    template <typename T> T* child(const char* name)
    {
        T* w = window->findChild<T*>(QLatin1String(name));
        Q_ASSERT(w);
        return w;
    }
    // Group of the battery at table position k: 20 cells in each of groups 1..6, the last 8 in
    // no group.
    static int groupOf(int k) { return k < 120 ? k / 20 + 1 : 0; }

    std::unique_ptr<testsupport::WorkDir> dir;
    std::unique_ptr<MainWindow> window;
};

void TestGroupSelection::init()
{
    dir = std::make_unique<testsupport::WorkDir>();
    window = std::make_unique<MainWindow>();
    // Sets the global mw to this window. cleanup clears it before the window is destroyed.
    mw = window.get();
    // Empties every group first, so only the assignments below are in force.
    for (MKPGroup* g : qAsConst(window->groups))
        g->clearGroup();
    int k = 0;
    for (QList<Battery>& row : window->batteries)
        for (Battery& b : row) {
            window->groups[groupOf(k)]->addBattery(&b);
            // Voltages cycle through 12.00..12.06 and temperatures through 25.0..25.4, so
            // neighbouring tiles carry different values.
            b.setVolt(12.0 + 0.01 * (k % 7));
            b.setTemperature(25.0 + 0.1 * (k % 5));
            ++k;
        }
    window->show();
    // Waits until the window is on screen, so later height and scroll checks use laid-out sizes.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestGroupSelection::cleanup()
{
    mw = nullptr;
    window.reset();
    dir.reset();
}

void TestGroupSelection::choosingGroupGreysOthers()
{
    // Group 3 holds table positions 40..59, and only those tiles must stay enabled.
    child<QRadioButton>("rb_3_group")->click();
    int k = 0;
    for (QList<Battery>& row : window->batteries)
        for (Battery& b : row) {
            QCOMPARE(b.getMKPWidget()->isElementEnabled(), groupOf(k) == 3);
            ++k;
        }

    // Choosing no group unchecks rb_3_group and enables every tile again.
    child<QRadioButton>("rb_no_group")->click();
    QVERIFY(!child<QRadioButton>("rb_3_group")->isChecked());
    for (QList<Battery>& row : window->batteries)
        for (Battery& b : row)
            QVERIFY(b.getMKPWidget()->isElementEnabled());
}

// Every tile learns the flag; a tile blanks itself only while its battery has no group.
void TestGroupSelection::hideCheckBoxReachesEveryTile()
{
    auto* box = child<QCheckBox>("chb_selection");
    // Two clicks check the box and then clear it, and each tile must follow both times.
    for (bool checked : {true, false}) {
        box->click();
        QCOMPARE(box->isChecked(), checked);
        for (QList<Battery>& row : window->batteries)
            for (Battery& b : row)
                QCOMPARE(b.getMKPWidget()->hidesWithoutGroup(), checked);
    }
}

void TestGroupSelection::scrollsToChosenGroup_data()
{
    QTest::addColumn<bool>("fromValuesPage");
    QTest::newRow("deviations page shown") << false;
    QTest::newRow("chosen on the values page, then the deviations page") << true;
}

void TestGroupSelection::scrollsToChosenGroup()
{
    QFETCH(bool, fromValuesPage);
    auto* area = child<ResizableScrollArea>("deriv_container_scroll");
    if (!fromValuesPage)
        child<QRadioButton>("rb_divergences")->click();

    child<QRadioButton>("rb_4_group")->click();
    if (fromValuesPage)
        child<QRadioButton>("rb_divergences")->click();
    // The expected scroll value is the heights of the first three containers plus one spacing
    // after each, which is where container four starts.
    const int spacing = window->chartsLayout->spacing();
    int offset = 0;
    for (int i = 0; i < 3; ++i)
        offset += window->containers[i]->height() + spacing;
    QVERIFY(offset >= 3 * 380);
    QCOMPARE(area->verticalScrollBar()->value(), offset);

    // Group 1 starts at the top, so the scroll value returns to 0.
    child<QRadioButton>("rb_1_group")->click();
    QCOMPARE(area->verticalScrollBar()->value(), 0);

    // The last group can be brought up to the top edge too.
    child<QRadioButton>("rb_6_group")->click();
    // Group 6 starts after containers 3 and 4 as well, so their heights and two more spacings are
    // added.
    offset += window->containers[3]->height() + window->containers[4]->height() + 2 * spacing;
    QCOMPARE(area->verticalScrollBar()->value(), offset);
}

void TestGroupSelection::widthWishReachesPage()
{
    auto* area = child<ResizableScrollArea>("deriv_container_scroll");
    child<QRadioButton>("rb_divergences")->click();
    // 70 cells in group 1, in view: bars 10 wide, the cursor ends at 150 + 70 * 14.
    for (MKPGroup* g : qAsConst(window->groups))
        g->clearGroup();
    for (int k = 0; k < 70; ++k)
        window->groups[1]->addBattery(&window->batteries[k / 8][k % 8]);
    for (GroupContainerWidget* c : qAsConst(window->containers))
        c->showValues(true);
    // The cursor ends at 150 + 70 × 14 = 1130, and 100 more gives 1230 as the width the page asks
    // for.
    const int wanted = 150 + 70 * 14 + 100;
    // QTRY_COMPARE polls because the layout applies the new width after the events are processed.
    QTRY_COMPARE(area->content()->minimumSizeHint().width(), wanted);
    QTRY_COMPARE(area->content()->width(), wanted);
    QTRY_VERIFY(area->horizontalScrollBar()->maximum() > 0);
    // The page keeps its place in the window, its vertical scroll bar in view.
    QWidget* stack = area->parentWidget();
    // The scroll area must still fill its parent, so the page grows inside it instead of widening
    // the window.
    QTRY_COMPARE(area->geometry(), stack->rect());
}

void TestGroupSelection::modeLabelsAndFields_data()
{
    QTest::addColumn<bool>("modbus");
    QTest::addColumn<QStringList>("labels");
    QStringList modbus, devices;
    // Modbus rows are labelled by first channel (0, 8, ... 120). Device-data rows are labelled by
    // device number 0..15.
    for (int i = 0; i < 16; ++i) {
        modbus << QStringLiteral("№ %1").arg(i * 8);
        devices << QStringLiteral("МСД №%1").arg(i);
    }
    QTest::newRow("Modbus") << true << modbus;
    QTest::newRow("device data") << false << devices;
}

void TestGroupSelection::modeLabelsAndFields()
{
    QFETCH(bool, modbus);
    QFETCH(QStringList, labels);

    // The per-group fields of the settings page, made here if the page does not have them.
    QList<QWidget*> fields;
    for (const char* prefix : {"sb_group", "sb_d", "lb_adr", "lb_dat"})
        for (int g = 1; g <= 6; ++g) {
            const QString name = QLatin1String(prefix) + QString::number(g);
            QWidget* w = window->groupsSettingsWindow->findChild<QWidget*>(name);
            // Creates a missing field under the expected name, so the visibility check works
            // whether or not the page already has it.
            if (!w) {
                w = prefix[0] == 's' ? static_cast<QWidget*>(new QSpinBox)
                                     : static_cast<QWidget*>(new QLabel);
                w->setParent(window->groupsSettingsWindow);
                w->setObjectName(name);
            }
            // Each field starts in the opposite state from the expected one, so the later check
            // shows that setMbMenu changed it.
            w->setVisible(!modbus);
            fields << w;
        }
    window->statusMessageLabel->setVisible(!modbus);
    window->statusWarningLabel->setVisible(!modbus);

    // The global mode flag is set before setMbMenu builds the labels for that mode.
    mbModeActive = modbus;
    setMbMenu(modbus);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(msd_label[i]->text(), labels[i]);
    for (QWidget* w : qAsConst(fields))
        QVERIFY2(w->isHidden() == !modbus, qPrintable(w->objectName()));
    QCOMPARE(window->statusMessageLabel->isHidden(), !modbus);
    QCOMPARE(window->statusWarningLabel->isHidden(), !modbus);
}

// Applying the settings page (even unchanged) and then choosing a group used to blank every
// tile until its group was polled again: only a cell that changed group loses its state.
void TestGroupSelection::applyClearsOnlyMovedCells()
{
    int k = 0;
    for (QList<Battery>& row : window->batteries)
        for (Battery& b : row)
            window->globalSettings.setGroupId(b.getMSD(), b.getMKP(), groupOf(k++));
    GroupsSettingsWindow* page = window->groupsSettingsWindow;
    // The page reads its lists from those settings before any apply.
    page->loadSettings();
    const auto evaluate = [this] {
        for (QList<Battery>& row : window->batteries)
            for (Battery& b : row)
                if (b.getGroupId() != 0)
                    b.updateState();
    };
    // A grouped cell counts as kept when its state is Normal and its voltage text does not start
    // with "--". except leaves one cell out of the check.
    const auto statesKept = [this](const Battery* except) {
        for (QList<Battery>& row : window->batteries)
            for (Battery& b : row)
                if (b.getGroupId() != 0 && &b != except) {
                    if (b.getState() != Normal)
                        return false;
                    if (b.getMKPWidget()->voltageText().startsWith(QLatin1String("--")))
                        return false;
                }
        return true;
    };
    evaluate();
    QVERIFY(statesKept(nullptr));

    // Apply with nothing changed must leave every state and tile value in place.
    page->on_pushButton_apply_clicked();
    QVERIFY(page->settingsApplied);
    QVERIFY(statesKept(nullptr));
    // Buttons 1..6 choose each group in turn, and no choice may blank any tile.
    for (int g = 1; g <= 6; ++g) {
        window->groupButtons->button(g)->click();
        QVERIFY2(statesKept(nullptr), qPrintable(QString::number(g)));
    }
    QCOMPARE(window->containers.size(), 6);
    for (GroupContainerWidget* c : qAsConst(window->containers)) {
        QVERIFY(c->voltChart()->valuesShown());
        QVERIFY(c->tempChart()->valuesShown());
    }

    // Cell 1 of group 1 moves to group 2: it alone shows no state until evaluated there.
    Battery& moved = window->batteries[0][0];
    // Selects only battery items whose id matches, skipping any other items in the list.
    const auto selectCell = [](QListWidget* list, int id) {
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->type() == BatteryListWidgetItem::ItemType &&
                static_cast<BatteryListWidgetItem*>(list->item(i))->batteryId == id)
                list->item(i)->setSelected(true);
    };
    // Takes the cell out of group 1 onto the channel list, then moves it from there into group 2.
    selectCell(page->groupList(1), moved.getID());
    page->on_pbOutGroup1_clicked();
    selectCell(page->ui->listWidget_channels, moved.getID());
    page->on_pbInGroup2_clicked();
    page->on_pushButton_apply_clicked();
    QCOMPARE(moved.getGroupId(), 2);
    // The moved cell shows Off until it is evaluated in its new group.
    QCOMPARE(moved.getState(), Off);
    QVERIFY(statesKept(&moved));
    window->groupButtons->button(1)->click();
    QVERIFY(statesKept(&moved));
    moved.updateState();
    // One evaluation brings it back to Normal.
    QCOMPARE(moved.getState(), Normal);
}

// Builds a full application, since the test shows widgets.
QTEST_MAIN(TestGroupSelection)
#include "tst_groupselection.moc"
