// The battery tile: value texts, the picture for each state, the tooltip, and which tiles
// follow the animations.

#include "app/globals.h"
#include "config/groupssettingswindow.h"
#include "model/battery.h"
#include "model/mkpgroup.h"
#include "support/testsupport.h"
#include "ui_mkpwidget.h"
#include "widgets/mkpwidget.h"

#include <QLabel>
#include <QMovie>
#include <QScopeGuard>
#include <QtTest>

#include <clocale>
#include <memory>

Q_DECLARE_METATYPE(MKPState)

namespace {

const QPoint bodyPixel(5 + 2, 30); // on the coloured band left of the value panel

int distance(QRgb a, QRgb b)
{
    return qMax(qAbs(qRed(a) - qRed(b)),
                qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
}

QRgb over(QRgb picture, QRgb background, double opacity)
{
    const auto mix = [&](int p, int b) { return int(p * opacity + b * (1 - opacity) + 0.5); };
    return qRgb(mix(qRed(picture), qRed(background)), mix(qGreen(picture), qGreen(background)),
                mix(qBlue(picture), qBlue(background)));
}

// Counts paint events of the watched tiles.
class PaintCounter : public QObject
{
public:
    QHash<QObject*, int> counts;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++counts[o];
        return false;
    }
};

} // namespace

class TestMKPWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { qDeleteAll(groups); }
    void init();
    void cleanup();

    void valueTexts();
    void picture_data();
    void picture();
    void blankTileHidesValues();
    void onlyAnimatedTilesFollowFrames();
    void toolTip_data();
    void toolTip();
    void toolTipWithoutSettings();

private:
    std::unique_ptr<testsupport::WorkDir> workDir;
    std::unique_ptr<QWidget> grid;
    QList<MKPGroup*> groups;
};

void TestMKPWidget::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    workDir.reset(new testsupport::WorkDir);
    MKPWidget::initGraphics();
    QVERIFY(!MKPWidget::batt_red.isNull());
    QCOMPARE(MKPWidget::batt_red.size(), QSize(70, 60));
    QVERIFY(MKPWidget::batt_red_gif->isValid());
    QCOMPARE(MKPWidget::batt_red_gif->frameCount(), 6);
    QCOMPARE(MKPWidget::batt_yellow_gif->frameCount(), 6);
    QCOMPARE(MKPWidget::batt_red_gif->state(), QMovie::Running);
    // Still frames make the pictures comparable; frame 3 is a faded one.
    for (QMovie* m : {MKPWidget::batt_red_gif, MKPWidget::batt_yellow_gif}) {
        m->setPaused(true);
        QVERIFY(m->jumpToFrame(3));
    }
    for (int id = 0; id <= 8; ++id)
        groups.append(new MKPGroup(id));
}

void TestMKPWidget::init()
{
    mbModeActive = false;
    grid.reset(new QWidget);
    grid->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
}

void TestMKPWidget::cleanup()
{
    grid.reset();
    for (MKPGroup* g : qAsConst(groups))
        g->clearGroup();
}

void TestMKPWidget::valueTexts()
{
    MKPWidget tile(grid.get());
    tile.setWorkState(Off);
    QCOMPARE(tile.ui->lb_voltage->text(), QStringLiteral("--,-- B"));
    QCOMPARE(tile.ui->lb_temperature->text(), QStringLiteral("--,- °C"));
    QCOMPARE(tile.ui->lb_mb->text(), QStringLiteral("-/-"));
    QCOMPARE(tile.size(), QSize(80, 65));

    tile.setVoltage(12.3456);
    tile.setTemperature(25.04);
    QCOMPARE(tile.ui->lb_voltage->text(), QStringLiteral("12.35 B"));
    QCOMPARE(tile.ui->lb_temperature->text(), QStringLiteral("25.0 °C"));
    tile.setTemperature(-12.06);
    QCOMPARE(tile.ui->lb_temperature->text(), QStringLiteral("-12.1 °C"));
    // Other states keep the values.
    tile.setWorkState(Emergency);
    QCOMPARE(tile.ui->lb_voltage->text(), QStringLiteral("12.35 B"));
    // A value too long for the buffer is cut, never written past it.
    tile.setVoltage(1e20);
    QCOMPARE(tile.ui->lb_voltage->text(), QStringLiteral("1000000000000 B"));
}

void TestMKPWidget::picture_data()
{
    QTest::addColumn<MKPState>("state");
    QTest::addColumn<int>("group"); // -1: no group at all
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QString>("picture");

    QTest::newRow("off") << Off << 1 << false << true << false << "grey";
    QTest::newRow("normal") << Normal << 1 << false << true << false << "green";
    QTest::newRow("warning confirmed") << Warning << 2 << true << true << false << "yellow";
    QTest::newRow("warning blinking") << Warning << 2 << false << true << false << "yellow gif";
    QTest::newRow("emergency confirmed") << Emergency << 6 << true << true << false << "red";
    QTest::newRow("emergency blinking") << Emergency << 6 << false << true << false << "red gif";
    QTest::newRow("group 7 blinking") << Emergency << 7 << false << true << false << "red gif";
    QTest::newRow("no group emergency") << Emergency << -1 << false << true << false << "green";
    QTest::newRow("group 0 emergency") << Emergency << 0 << false << true << false << "green";
    QTest::newRow("group 0 warning") << Warning << 0 << false << true << false << "green";
    QTest::newRow("no group off") << Off << -1 << false << true << false << "grey";
    QTest::newRow("state 4") << MKPState(4) << 1 << false << true << false << "none";
    QTest::newRow("hidden without group") << Normal << 0 << false << true << true << "none";
    QTest::newRow("hide keeps grouped") << Normal << 3 << false << true << true << "green";
    QTest::newRow("disabled") << Emergency << 1 << true << false << false << "red";
    QTest::newRow("disabled blinking") << Emergency << 1 << false << false << false << "red gif";
}

void TestMKPWidget::picture()
{
    QFETCH(MKPState, state);
    QFETCH(int, group);
    QFETCH(bool, confirmed);
    QFETCH(bool, enabled);
    QFETCH(bool, hide);
    QFETCH(QString, picture);

    MKPWidget tile(grid.get());
    tile.setGroup(group < 0 ? nullptr : groups[group]);
    tile.setWorkState(state);
    tile.setIsConfirmed(confirmed);
    tile.enableElement(enabled);
    tile.hideIfWithoutGroup(hide);
    const QImage shot = tile.grab().toImage();
    const QRgb background = enabled ? qRgb(255, 255, 255) : qRgb(165, 165, 165);
    QCOMPARE(shot.pixel(1, 1), background);

    const QPoint p = bodyPixel - QPoint(5, 0);
    const QHash<QString, QRgb> pictures = {
        {"grey", MKPWidget::batt_grey.pixel(p)},
        {"green", MKPWidget::batt_green.pixel(p)},
        {"yellow", MKPWidget::batt_yellow.pixel(p)},
        {"red", MKPWidget::batt_red.pixel(p)},
        {"yellow gif", MKPWidget::batt_yellow_gif->currentImage().pixel(p)},
        {"red gif", MKPWidget::batt_red_gif->currentImage().pixel(p)},
        {"none", background},
    };
    // The faded frame differs plainly from the steady picture.
    QVERIFY(distance(pictures["red gif"], pictures["red"]) > 60);
    const QRgb expected = over(pictures[picture], background, enabled ? 1.0 : 0.4);
    const QRgb seen = shot.pixel(bodyPixel);
    QVERIFY2(distance(seen, expected) <= 3,
             qPrintable(QStringLiteral("pixel %1 expected %2")
                            .arg(QColor(seen).name(), QColor(expected).name())));
}

void TestMKPWidget::blankTileHidesValues()
{
    MKPWidget tile(grid.get());
    grid->show();
    tile.setWorkState(Normal);
    tile.hideIfWithoutGroup(true);
    QVERIFY(tile.ui->lb_voltage->isHidden());
    QVERIFY(tile.ui->lb_temperature->isHidden());
    tile.setGroup(groups[2]);
    QVERIFY(!tile.ui->lb_voltage->isHidden());
    tile.setGroup(groups[0]);
    QVERIFY(tile.ui->lb_temperature->isHidden());

    // The group label follows the operating mode at the next painting.
    mbModeActive = true;
    tile.grab();
    QVERIFY(!tile.ui->lb_mb->isHidden());
    mbModeActive = false;
    tile.grab();
    QVERIFY(tile.ui->lb_mb->isHidden());
}

void TestMKPWidget::onlyAnimatedTilesFollowFrames()
{
    // red blinking, yellow blinking, red confirmed, normal, red without a group
    MKPWidget* tiles[5];
    PaintCounter counter;
    for (int i = 0; i < 5; ++i) {
        tiles[i] = new MKPWidget(grid.get());
        tiles[i]->move(i * 80, 0);
        tiles[i]->setGroup(i == 4 ? nullptr : groups[1]);
        tiles[i]->setWorkState(i == 1 ? Warning : i == 3 ? Normal : Emergency);
        tiles[i]->setIsConfirmed(i == 2);
        tiles[i]->installEventFilter(&counter);
    }
    QCOMPARE(tiles[0]->currentMovie(), MKPWidget::batt_red_gif);
    QCOMPARE(tiles[1]->currentMovie(), MKPWidget::batt_yellow_gif);
    for (int i = 2; i < 5; ++i)
        QCOMPARE(tiles[i]->currentMovie(), nullptr);
    grid->resize(400, 65);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    QTRY_VERIFY(counter.counts.value(tiles[3]) > 0);
    counter.counts.clear();

    QVERIFY(MKPWidget::batt_red_gif->jumpToNextFrame());
    QTRY_COMPARE(counter.counts.value(tiles[0]), 1);
    QVERIFY(MKPWidget::batt_yellow_gif->jumpToNextFrame());
    QTRY_COMPARE(counter.counts.value(tiles[1]), 1);
    QCoreApplication::processEvents();
    for (int i = 2; i < 5; ++i)
        QCOMPARE(counter.counts.value(tiles[i]), 0);

    // Confirming stops following; a new alarm follows again.
    tiles[0]->setIsConfirmed(true);
    QCOMPARE(tiles[0]->currentMovie(), nullptr);
    QCoreApplication::processEvents();
    counter.counts.clear();
    MKPWidget::batt_red_gif->jumpToNextFrame();
    QCoreApplication::processEvents();
    QCOMPARE(counter.counts.value(tiles[0]), 0);
    tiles[3]->setWorkState(Emergency);
    QCOMPARE(tiles[3]->currentMovie(), MKPWidget::batt_red_gif);
}

void TestMKPWidget::toolTip_data()
{
    QTest::addColumn<bool>("modbus");
    QTest::addColumn<int>("group"); // -1: no group
    QTest::addColumn<MKPState>("state");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("page");
    QTest::addColumn<QString>("tip");

    const QString deviations = "Напр. откл.: 0.20 B\nТемп. откл.: 0.5 °C";
    const QString placeholders = "Напр. откл.: --,-- B\nТемп. откл.: --,- °C";
    QTest::newRow("device mode") << false << 2 << Normal << 0 << true
                                 << "Группа: 2\nМСД:МКП - 3:5\n" + deviations;
    QTest::newRow("device mode, no group") << false << -1 << Normal << 0 << true
                                           << "Группа: Нет группы\nМСД:МКП - 3:5\n" + placeholders;
    QTest::newRow("device mode, off")
        << false << 2 << Off << 0 << true << "Группа: 2\nМСД:МКП - 3:5\n" + placeholders;
    QTest::newRow("modbus, group 0")
        << true << 0 << Normal << 0 << true << "Без группы\n-\n" + placeholders;
    QTest::newRow("modbus, group 7")
        << true << 7 << Normal << 0 << true << "Группа: 7\n-\n" + deviations;
    QTest::newRow("modbus, group 2")
        << true << 2 << Warning << 4 << true << "Группа: 2\nадрес=17\n№ батареи=5\n" + deviations;
    QTest::newRow("number 127") << true << 2 << Normal << 127 << true
                                << "Группа: 2\nадрес=17\n№ батареи=128\n" + deviations;
    QTest::newRow("number 128") << true << 2 << Normal << 128 << true
                                << "Группа: 2\nадрес=17\n№ батареи=-\n" + deviations;
    QTest::newRow("number -2") << true << 2 << Normal << -2 << true
                               << "Группа: 2\nадрес=17\n№ батареи=-\n" + deviations;
    QTest::newRow("no page") << true << 2 << Normal << 0 << false
                             << "Группа: 2\nадрес=-\n№ батареи=1\n" + deviations;
    QTest::newRow("modbus, no group: unchanged") << true << -1 << Normal << 0 << true << "earlier";
}

void TestMKPWidget::toolTip()
{
    QFETCH(bool, modbus);
    QFETCH(int, group);
    QFETCH(MKPState, state);
    QFETCH(int, number);
    QFETCH(bool, page);

    std::unique_ptr<GroupsSettingsWindow> settingsPage(page ? new GroupsSettingsWindow : nullptr);
    set_sb_group_value(2, 17);
    MKPSettings settings;
    // Two batteries of the group: 12.5 V / 25 °C on the tile, 12.1 V / 24 °C beside it.
    Battery bat(3 * 8 + 4, 3, 4);
    Battery other(0, 0, 0);
    MKPWidget tile(grid.get());
    tile.setToolTip(QStringLiteral("earlier"));
    const auto leaveGroups = qScopeGuard([this] {
        for (MKPGroup* g : qAsConst(groups))
            g->clearGroup();
    });
    mbModeActive = modbus;
    if (group >= 0) {
        groups[group]->addBattery(&bat);
        groups[group]->addBattery(&other);
    }
    other.setVolt(12.1);
    other.setTemperature(24.0);
    bat.setVolt(12.5);
    bat.setTemperature(25.0);
    bat.setState(state);
    bat.setMKPWidget(&tile);
    tile.setSerialNumOfBatt(number);
    bat.setSettings(&settings);
    QTEST(tile.toolTip(), "tip");
}

void TestMKPWidget::toolTipWithoutSettings()
{
    MKPWidget tile(grid.get());
    tile.setGroup(groups[1]);
    tile.setWorkState(Normal);
    tile.setVoltage(1.0);
    QCOMPARE(tile.toolTip(), QString());
}

QTEST_MAIN(TestMKPWidget)
#include "tst_mkpwidget.moc"
