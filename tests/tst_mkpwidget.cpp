// The battery tile: value texts, the picture for each state and blink phase, the badge of an
// unconfirmed alarm, the no-data look, the tooltip, which tiles follow the blink, and that
// unchanged values cost no repaint.

#include "app/globals.h"
#include "config/groupssettingswindow.h"
#include "model/battery.h"
#include "model/mkpgroup.h"
#include "support/testsupport.h"
#include "widgets/blinkclock.h"
#include "widgets/mkpwidget.h"

#include <QHelpEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QtTest>

#include <clocale>
#include <functional>
#include <memory>

// This registers MKPState with the meta-type system, so QTest::addColumn and QFETCH can carry it
// in data rows.
Q_DECLARE_METATYPE(MKPState)

namespace {

// The 70-pixel battery picture is drawn 5 pixels in from the left of the 80-pixel tile. That is
// why plain() subtracts QPoint(5, 0) to look up a picture pixel.
const QPoint bodyPixel(5 + 2, 30);          // on the coloured band left of the value panel
const QPoint innerPixel(5 + 8, 45);         // inside the body, clear of the texts
// The badge pixel comes to x = 5 + 70 − 7 + 4 = 72, y = 7.
const QPoint badgePixel(5 + 70 - 7 + 4, 7); // on the alarm badge's disc, beside its "!"
// This is the full-width band from y 15 to 54, where value texts or a no-data reason are drawn.
const QRect valueArea(0, 15, 80, 40);
// This is the strip from x 10 to 69 and y 5 to 14, where the position text goes.
const QRect positionArea(10, 5, 60, 10);

int distance(QRgb a, QRgb b)
{
    // Gives the largest per-channel difference. For example, (10,20,30) against (13,20,25) gives
    // 5.
    return qMax(qAbs(qRed(a) - qRed(b)),
                qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
}

QRgb over(QRgb picture, QRgb background, double opacity)
{
    // Blends picture over background and rounds to nearest. For example, black at opacity 0.4 over
    // grey 165 gives int(0 + 99 + 0.5) = 99.
    const auto mix = [&](int p, int b) { return int(p * opacity + b * (1 - opacity) + 0.5); };
    return qRgb(mix(qRed(picture), qRed(background)), mix(qGreen(picture), qGreen(background)),
                mix(qBlue(picture), qBlue(background)));
}

// Pixels of the area that differ by more than a faint shade between two pictures, in grey.
int greyDifference(const QImage& a, const QImage& b, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40)
                ++n;
    return n;
}

// Pixels dark enough to be text on any picture.
int darkPixels(const QImage& shot, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(shot.pixel(x, y)) < 100)
                ++n;
    return n;
}

void holdPhase(bool strong)
{
    BlinkClock* clock = BlinkClock::instance();
    // This relies on one step() switching the phase, so at most one step is needed to reach the
    // wanted phase.
    if (clock->strongPhase() != strong)
        clock->step();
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
        // Returning false lets the paint go on, so counting does not change what is drawn.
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
    void batteryDrivesTile();
    void picture_data();
    void picture();
    void blinkNeverWeakerThanSteady();
    void looksTellApartInGrey();
    void blankTileHidesValues();
    void positionText();
    void onlyAlarmTilesFollowBlink();
    void unchangedValuesCostNoRepaint();
    void toolTip_data();
    void toolTip();
    void toolTipWithoutSettings();

private:
    // Tiles are parented to grid, so cleanup deletes them when it resets grid.
    MKPWidget* makeTile(MKPState state, int group, bool confirmed, const QString& noData = {});

    std::unique_ptr<testsupport::WorkDir> workDir;
    // This is the white parent window. A tile's corner pixel (1,1) shows its white unless the tile
    // is disabled.
    std::unique_ptr<QWidget> grid;
    // These hold groups 0 to 8, with the index equal to the id. They are created once, emptied
    // after each test and deleted in cleanupTestCase.
    QList<MKPGroup*> groups;
};

void TestMKPWidget::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    workDir.reset(new testsupport::WorkDir);
    // This loads the shared battery pictures into static members that the tiles and the checks
    // below both read.
    MKPWidget::initGraphics();
    QVERIFY(!MKPWidget::batt_red.isNull());
    QCOMPARE(MKPWidget::batt_red.size(), QSize(70, 60));
    // The blink takes the animation's timing: six frames of 100 ms, half of it bright.
    QCOMPARE(BlinkClock::instance()->halfPeriod(), 300);
    // Still pictures make the phases comparable.
    BlinkClock::instance()->setHeld(true);
    for (int id = 0; id <= 8; ++id)
        groups.append(new MKPGroup(id));
}

void TestMKPWidget::init()
{
    // Some tests set this global, so each test starts in device mode again.
    mbModeActive = false;
    grid.reset(new QWidget);
    QPalette white = grid->palette();
    white.setColor(QPalette::Window, Qt::white);
    grid->setPalette(white);
    grid->setAutoFillBackground(true);
    // Every test starts in the weak (bright) phase unless it asks for another.
    holdPhase(false);
}

void TestMKPWidget::cleanup()
{
    grid.reset();
    // Batteries added in a test are often stack objects, so each group is emptied so that it holds
    // none of them afterwards.
    for (MKPGroup* g : qAsConst(groups))
        g->clearGroup();
}

MKPWidget* TestMKPWidget::makeTile(MKPState state, int group, bool confirmed, const QString& noData)
{
    auto* tile = new MKPWidget(grid.get());
    // A group of −1 gives no group at all. Index 0 gives group 0, which the tests treat
    // differently from having no group.
    tile->setGroup(group < 0 ? nullptr : groups[group]);
    // Every tile made here shows 12.5 V and 25 °C, so only state, group, confirmation and no-data
    // vary between tiles.
    tile->setVoltage(12.5);
    tile->setTemperature(25.0);
    tile->setWorkState(state);
    tile->setIsConfirmed(confirmed);
    tile->setNoData(noData);
    return tile;
}

void TestMKPWidget::valueTexts()
{
    MKPWidget tile(grid.get());
    tile.setWorkState(Off);
    QCOMPARE(tile.voltageText(), QStringLiteral("--.-- B"));
    QCOMPARE(tile.temperatureText(), QStringLiteral("--.- °C"));
    QCOMPARE(tile.positionText(), QStringLiteral("-/-"));
    QCOMPARE(tile.size(), QSize(80, 65));

    tile.setVoltage(12.3456);
    tile.setTemperature(25.04);
    // Voltage keeps two decimals and temperature one, rounded: 12.3456 → 12.35, 25.04 → 25.0,
    // −12.06 → −12.1.
    QCOMPARE(tile.voltageText(), QStringLiteral("12.35 B"));
    QCOMPARE(tile.temperatureText(), QStringLiteral("25.0 °C"));
    tile.setTemperature(-12.06);
    QCOMPARE(tile.temperatureText(), QStringLiteral("-12.1 °C"));
    // Other states keep the values.
    tile.setWorkState(Emergency);
    QCOMPARE(tile.voltageText(), QStringLiteral("12.35 B"));
    // A value too long for the buffer is cut, never written past it.
    tile.setVoltage(1e20);
    QCOMPARE(tile.voltageText(), QStringLiteral("1000000000000 B"));
    // The form's labels carry the same texts for code that reads them by name.
    QCOMPARE(tile.findChild<QLabel*>("lb_voltage")->text(), QStringLiteral("1000000000000 B"));
    QCOMPARE(tile.findChild<QLabel*>("lb_temperature")->text(), QStringLiteral("-12.1 °C"));
}

void TestMKPWidget::batteryDrivesTile()
{
    MKPWidget tile(grid.get());
    Battery bat(5, 0, 5);
    // bat lives on the stack, and the guard empties group 2 on every way out of the test,
    // including a failed check.
    const auto leaveGroups = qScopeGuard([this] { groups[2]->clearGroup(); });
    bat.setVolt(2.2);
    bat.setState(Emergency);
    // Attaching the tile copies the battery's current voltage and state onto it at once.
    bat.setMKPWidget(&tile);
    QCOMPARE(tile.voltageText(), QStringLiteral("2.20 B"));
    QCOMPARE(tile.getWorkState(), Emergency);

    groups[2]->addBattery(&bat);
    // Only in a group does an unconfirmed emergency make the tile blink.
    QVERIFY(tile.isBlinking()); // the group reached the tile
    bat.setIsConfirmed(true);
    QVERIFY(tile.isConfirmed());
    QVERIFY(!tile.isBlinking());

    // Switched off: placeholders; a value arriving while still off replaces its placeholder.
    bat.setTurnedOff(true);
    QCOMPARE(tile.voltageText(), QStringLiteral("--.-- B"));
    bat.setTemperature(21.5);
    // While switched off, a new temperature replaces its own placeholder, but the voltage keeps
    // its placeholder.
    QCOMPARE(tile.temperatureText(), QStringLiteral("21.5 °C"));
    QCOMPARE(tile.voltageText(), QStringLiteral("--.-- B"));

    // Clearing an already switched-off battery still ends on the placeholders.
    bat.clear();
    QCOMPARE(tile.voltageText(), QStringLiteral("--.-- B"));
    QCOMPARE(tile.temperatureText(), QStringLiteral("--.- °C"));
    QVERIFY(!tile.isConfirmed());
}

void TestMKPWidget::picture_data()
{
    QTest::addColumn<MKPState>("state");
    QTest::addColumn<int>("group"); // -1: no group at all
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<bool>("strong"); // phase of the blink
    QTest::addColumn<QString>("picture");
    // The badge is "black" for an unconfirmed alarm that blinks and "white" for a confirmed one.
    // "none" covers every other tile, including alarms in group 0 or in no group, which look like
    // a normal green tile.
    QTest::addColumn<QString>("badge"); // none, black (unconfirmed), white (confirmed)

    QTest::newRow("off") << Off << 1 << false << true << false << false << "grey"
                         << "none";
    QTest::newRow("normal") << Normal << 1 << false << true << false << false << "green"
                            << "none";
    QTest::newRow("warning confirmed") << Warning << 2 << true << true << false << true << "yellow"
                                       << "white";
    QTest::newRow("warning bright") << Warning << 2 << false << true << false << false << "yellow"
                                    << "black";
    QTest::newRow("warning strong") << Warning << 2 << false << true << false << true << "strong"
                                    << "black";
    QTest::newRow("emergency confirmed") << Emergency << 6 << true << true << false << true << "red"
                                         << "white";
    QTest::newRow("emergency bright") << Emergency << 6 << false << true << false << false << "red"
                                      << "black";
    QTest::newRow("emergency strong")
        << Emergency << 6 << false << true << false << true << "strong"
        << "black";
    QTest::newRow("group 7 blinking") << Emergency << 7 << false << true << false << false << "red"
                                      << "black";
    QTest::newRow("no group emergency")
        << Emergency << -1 << false << true << false << true << "green"
        << "none";
    QTest::newRow("group 0 emergency")
        << Emergency << 0 << false << true << false << false << "green"
        << "none";
    QTest::newRow("group 0 warning") << Warning << 0 << false << true << false << true << "green"
                                     << "none";
    QTest::newRow("no group off") << Off << -1 << false << true << false << false << "grey"
                                  << "none";
    // State 4 is not one of the named states, so no battery picture is drawn and only the
    // background shows.
    QTest::newRow("state 4") << MKPState(4) << 1 << false << true << false << false << "none"
                             << "none";
    // A tile in group 0 that is hidden becomes blank. A tile in group 3 with the same flag still
    // shows its picture.
    QTest::newRow("hidden without group") << Normal << 0 << false << true << true << false << "none"
                                          << "none";
    QTest::newRow("hide keeps grouped") << Normal << 3 << false << true << true << false << "green"
                                        << "none";
    QTest::newRow("disabled") << Emergency << 1 << true << false << false << false << "red"
                              << "white";
    QTest::newRow("disabled blinking")
        << Emergency << 1 << false << false << false << false << "red"
        << "black";
}

void TestMKPWidget::picture()
{
    QFETCH(MKPState, state);
    QFETCH(int, group);
    QFETCH(bool, confirmed);
    QFETCH(bool, enabled);
    QFETCH(bool, hide);
    QFETCH(bool, strong);
    QFETCH(QString, picture);
    QFETCH(QString, badge);

    holdPhase(strong);
    MKPWidget* tile = makeTile(state, group, confirmed);
    tile->enableElement(enabled);
    tile->hideIfWithoutGroup(hide);
    const QImage shot = tile->grab().toImage();
    // A disabled tile shows grey 165 instead of white, and its picture is drawn faded to 40 % over
    // that grey.
    const QRgb background = enabled ? qRgb(255, 255, 255) : qRgb(165, 165, 165);
    QCOMPARE(shot.pixel(1, 1), background);

    // What the plain picture has at a point of the tile.
    const auto plain = [&](const QPoint& at) {
        // This maps a tile pixel to the picture's own coordinates, then blends the chosen picture
        // over the background the way the tile fades it.
        const QPoint p = at - QPoint(5, 0);
        const QHash<QString, QRgb> pictures = {
            {"grey", MKPWidget::batt_grey.pixel(p)},
            {"green", MKPWidget::batt_green.pixel(p)},
            {"yellow", MKPWidget::batt_yellow.pixel(p)},
            {"red", MKPWidget::batt_red.pixel(p)},
            {"none", background},
        };
        return over(pictures[picture], background, enabled ? 1.0 : 0.4);
    };
    if (picture == QLatin1String("strong")) {
        // The strong phase: plainly darker and more saturated than the steady picture.
        const QImage& steady = state == Warning ? MKPWidget::batt_yellow : MKPWidget::batt_red;
        const QColor inside(shot.pixel(innerPixel));
        const QColor steadyInside(steady.pixel(innerPixel - QPoint(5, 0)));
        QVERIFY(distance(inside.rgb(), steadyInside.rgb()) > 30);
        QVERIFY(inside.hsvSaturation() > steadyInside.hsvSaturation());
        QVERIFY(qGray(inside.rgb()) < qGray(steadyInside.rgb()));
    } else {
        const QRgb seen = shot.pixel(bodyPixel);
        // A tolerance of 3 per channel allows for rounding in the blend and in the painting.
        QVERIFY2(distance(seen, plain(bodyPixel)) <= 3,
                 qPrintable(QStringLiteral("pixel %1 expected %2")
                                .arg(QColor(seen).name(), QColor(plain(bodyPixel)).name())));
    }
    // The badge tells an alarm, and an unconfirmed one from a confirmed one, in a still
    // picture and in grey (faded with the rest of a greyed tile).
    const QRgb atBadge = shot.pixel(badgePixel);
    if (badge == QLatin1String("none"))
        QVERIFY(distance(atBadge, plain(badgePixel)) <= 3);
    else if (badge == QLatin1String("black"))
        QVERIFY(distance(atBadge, over(qRgb(0, 0, 0), background, enabled ? 1.0 : 0.4)) <= 3);
    else
        QVERIFY(distance(atBadge, over(qRgb(255, 255, 255), background, enabled ? 1.0 : 0.4)) <= 3);
    // A tile blinks exactly in the rows that expect the black badge of an unconfirmed alarm.
    QCOMPARE(tile->isBlinking(), badge == QLatin1String("black"));
}

void TestMKPWidget::blinkNeverWeakerThanSteady()
{
    // Neither phase of a blinking alarm is paler than the confirmed picture, and neither
    // looks like a normal tile.
    const QImage normal = makeTile(Normal, 1, false)->grab().toImage();
    for (MKPState state : {Warning, Emergency}) {
        const QImage steady = makeTile(state, 1, true)->grab().toImage();
        for (bool strong : {false, true}) {
            holdPhase(strong);
            const QImage shot = makeTile(state, 1, false)->grab().toImage();
            const QColor body(shot.pixel(bodyPixel));
            const QColor steadyBody(steady.pixel(bodyPixel));
            QVERIFY(body.hsvSaturation() >= steadyBody.hsvSaturation());
            QVERIFY(qGray(body.rgb()) <= qGray(steadyBody.rgb()));
            // More than 100 pixels must differ in grey from a normal tile, so a blinking tile is
            // never taken for a normal one in either phase.
            QVERIFY(greyDifference(shot, normal, shot.rect()) > 100);
        }
    }
}

void TestMKPWidget::looksTellApartInGrey()
{
    struct Look
    {
        const char* name;
        MKPState state;
        int group;
        bool confirmed;
        bool strong;
        const char* noData;
    };
    const Look looks[] = {
        {"off", Off, 1, true, false, ""},
        {"normal", Normal, 1, true, false, ""},
        {"warning confirmed", Warning, 1, true, false, ""},
        {"warning unconfirmed, bright", Warning, 1, false, false, ""},
        {"warning unconfirmed, strong", Warning, 1, false, true, ""},
        {"emergency confirmed", Emergency, 1, true, false, ""},
        {"emergency unconfirmed, bright", Emergency, 1, false, false, ""},
        {"emergency unconfirmed, strong", Emergency, 1, false, true, ""},
        {"no data confirmed", Normal, 1, true, false, "НЕТ СВЯЗИ"},
        {"no data unconfirmed, bright", Normal, 1, false, false, "НЕТ СВЯЗИ"},
        {"no data unconfirmed, strong", Normal, 1, false, true, "НЕТ СВЯЗИ"},
        {"no group, off", Off, 0, true, false, ""},
        {"no group", Emergency, 0, false, false, ""},
    };
    QList<QImage> shots;
    for (const Look& look : looks) {
        holdPhase(look.strong);
        shots << makeTile(look.state, look.group, look.confirmed, QString::fromUtf8(look.noData))
                     ->grab()
                     .toImage();
    }
    // There are 13 looks, so the nested loops compare 78 pairs. In each name, the look earlier in
    // the table comes first.
    const int count = int(sizeof looks / sizeof looks[0]);
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const QString pair = QStringLiteral("%1 / %2").arg(looks[i].name, looks[j].name);
            const int differing = greyDifference(shots[i], shots[j], shots[i].rect());
            // A cell in no group looks like a normal one, as it always has; the same picture
            // without a group is grey like an unevaluated cell.
            const bool same = pair == QLatin1String("normal / no group") ||
                              pair == QLatin1String("off / no group, off");
            if (same)
                QVERIFY2(differing == 0, qPrintable(pair));
            else
                QVERIFY2(differing >= 40, qPrintable(pair + ": " + QString::number(differing)));
        }
    }
    // No data shows its reason, not stale values.
    MKPWidget* tile = makeTile(Normal, 1, true, QStringLiteral("НЕТ СВЯЗИ"));
    QCOMPARE(tile->noDataReason(), QStringLiteral("НЕТ СВЯЗИ"));
    const QImage withReason = tile->grab().toImage();
    tile->setNoData(QString());
    // Clearing the reason changes more than 40 pixels of the value area back to the values, and
    // the stored voltage survived underneath.
    QVERIFY(greyDifference(withReason, tile->grab().toImage(), valueArea) > 40);
    QCOMPARE(tile->voltageText(), QStringLiteral("12.50 B"));
}

void TestMKPWidget::blankTileHidesValues()
{
    MKPWidget tile(grid.get());
    tile.setWorkState(Normal);
    tile.setVoltage(12.5);
    tile.hideIfWithoutGroup(true);
    // With no group ever set and hiding on, nothing dark is drawn anywhere on the tile.
    QCOMPARE(darkPixels(tile.grab().toImage(), tile.rect()), 0);
    tile.setGroup(groups[2]);
    QVERIFY(darkPixels(tile.grab().toImage(), valueArea) > 20);
    tile.setGroup(groups[0]);
    // Group 0 counts as no group, so the values disappear again.
    QCOMPARE(darkPixels(tile.grab().toImage(), valueArea), 0);
}

void TestMKPWidget::positionText()
{
    MKPWidget tile(grid.get());
    tile.setGroup(groups[3]);
    tile.setWorkState(Normal);
    const QImage before = tile.grab().toImage();
    tile.setPositionText(QStringLiteral("3/11"));
    QCOMPARE(tile.positionText(), QStringLiteral("3/11"));
    // Text and label update in either mode. Only drawing depends on mbModeActive.
    QCOMPARE(tile.findChild<QLabel*>("lb_mb")->text(), QStringLiteral("3/11"));
    // Drawn in the Modbus mode only, on blank tiles too.
    QCOMPARE(greyDifference(before, tile.grab().toImage(), positionArea), 0);
    mbModeActive = true;
    // The text is drawn in Modbus mode, and the test checks it is still drawn on a blank tile in
    // group 0.
    QVERIFY(greyDifference(before, tile.grab().toImage(), positionArea) > 10);
    tile.setGroup(groups[0]);
    tile.hideIfWithoutGroup(true);
    const QImage blankWithText = tile.grab().toImage();
    mbModeActive = false;
    QVERIFY(greyDifference(blankWithText, tile.grab().toImage(), positionArea) > 10);
}

void TestMKPWidget::onlyAlarmTilesFollowBlink()
{
    // red blinking, yellow blinking, red confirmed, normal, red without a group, no data, no
    // data in no group (no alarm there)
    MKPWidget* tiles[7];
    PaintCounter counter;
    for (int i = 0; i < 7; ++i) {
        // Tile i gets the mix described in the comment above: index 1 is a warning, indexes 3, 5
        // and 6 are normal, and the rest are emergencies. Index 4 has no group, index 6 is in
        // group 0, only index 2 is confirmed, and 5 and 6 lack data.
        tiles[i] = makeTile(i == 1                       ? Warning
                            : i == 3 || i == 5 || i == 6 ? Normal
                                                         : Emergency,
                            i == 4   ? -1
                            : i == 6 ? 0
                                     : 1,
                            i == 2, i >= 5 ? QStringLiteral("НЕТ СВЯЗИ") : QString());
        tiles[i]->move(i * 80, 0);
        tiles[i]->installEventFilter(&counter);
    }
    BlinkClock* clock = BlinkClock::instance();
    // Three tiles follow the clock: 0, 1 and 5. Tile 5 is an unconfirmed no-data tile in a group,
    // while tile 6, the same in group 0, does not follow.
    QCOMPARE(clock->followers(), 3);
    // The seven tiles are placed 80 px apart, 7 × 80 = 560, so each one is exposed and paints.
    grid->resize(560, 65);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    // The test waits until the first exposure has painted, so those paints are cleared before
    // counting starts.
    QTRY_VERIFY(counter.counts.value(tiles[3]) > 0);
    counter.counts.clear();

    clock->step();
    for (int i : {0, 1, 5})
        QTRY_COMPARE(counter.counts.value(tiles[i]), 1);
    QCoreApplication::processEvents();
    for (int i : {2, 3, 4, 6})
        QCOMPARE(counter.counts.value(tiles[i]), 0);

    // Confirming stops following; a new alarm follows again; a deleted tile lets go.
    tiles[0]->setIsConfirmed(true);
    QCOMPARE(clock->followers(), 2);
    // Confirming schedules a repaint of its own, so it is flushed before the counts are cleared
    // and the next step is measured.
    QCoreApplication::processEvents();
    counter.counts.clear();
    clock->step();
    QCoreApplication::processEvents();
    QCOMPARE(counter.counts.value(tiles[0]), 0);
    tiles[3]->setWorkState(Emergency);
    QCOMPARE(clock->followers(), 3);
    delete tiles[1];
    // Deleting a following tile takes it off the clock's count.
    QCOMPARE(clock->followers(), 2);

    // The clock runs by itself, at its own pace, while some tile follows it.
    clock->setHalfPeriod(20);
    clock->setHeld(false);
    // The guard puts back the held clock and the 300 ms half period, so later tests again see
    // still pictures.
    const auto restore = qScopeGuard([clock] {
        clock->setHeld(true);
        clock->setHalfPeriod(300);
    });
    counter.counts.clear();
    // With a 20 ms half period and no step() calls, two paints of tile 3 show that the clock
    // advances by itself.
    QTRY_VERIFY(counter.counts.value(tiles[3]) >= 2);
}

void TestMKPWidget::unchangedValuesCostNoRepaint()
{
    MKPWidget* tile = makeTile(Emergency, 2, true);
    tile->setPositionText(QStringLiteral("2/1"));
    PaintCounter counter;
    tile->installEventFilter(&counter);
    grid->resize(80, 65);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    QTRY_VERIFY(counter.counts.value(tile) > 0);

    // Each call sets a value the tile already has. Voltage and temperature come from makeTile, and
    // the group, position and confirmation come from the lines above.
    const QList<QPair<const char*, std::function<void()>>> unchanged = {
        {"voltage", [tile] { tile->setVoltage(12.5); }},
        {"temperature", [tile] { tile->setTemperature(25.0); }},
        {"state", [tile] { tile->setWorkState(Emergency); }},
        {"confirmation", [tile] { tile->setIsConfirmed(true); }},
        {"group", [this, tile] { tile->setGroup(groups[2]); }},
        {"enabled", [tile] { tile->enableElement(true); }},
        {"hide", [tile] { tile->hideIfWithoutGroup(false); }},
        {"position", [tile] { tile->setPositionText(QStringLiteral("2/1")); }},
        {"no data", [tile] { tile->setNoData(QString()); }},
        {"identity",
         [tile] {
             tile->setMSD(1);
             tile->setMKP(2);
             tile->setSerialNumOfBatt(3);
         }},
    };
    for (const auto& call : unchanged) {
        // Pending paints are flushed before counting, and events are delivered after the call, so
        // any update the call schedules would be counted.
        QCoreApplication::processEvents();
        counter.counts.clear();
        call.second();
        QCoreApplication::processEvents();
        QVERIFY2(counter.counts.value(tile) == 0, call.first);
    }
    // A change is painted.
    tile->setVoltage(12.6);
    // A real change gives exactly one paint.
    QTRY_COMPARE(counter.counts.value(tile), 1);
}

void TestMKPWidget::toolTip_data()
{
    QTest::addColumn<bool>("modbus");
    QTest::addColumn<int>("group"); // -1: no group
    QTest::addColumn<MKPState>("state");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("page");
    QTest::addColumn<QString>("tip");

    // The group holds 12.5 V / 25 °C and 12.1 V / 24 °C, averaging 12.3 V and 24.5 °C. The tile's
    // deviations are therefore 0.20 V and 0.5 °C. Rows that expect placeholders show them instead.
    const QString deviations = "Напр. откл.: 0.20 B\nТемп. откл.: 0.5 °C";
    const QString placeholders = "Напр. откл.: --.-- B\nТемп. откл.: --.- °C";
    QTest::newRow("device mode") << false << 2 << Normal << 0 << true
                                 << "Батарея 29 (2/1)\nГруппа: 2\nМСД:МКП - 3:5\n" + deviations;
    QTest::newRow("device mode, no group")
        << false << -1 << Normal << 0 << true
        << "Батарея 29\nГруппа: Нет группы\nМСД:МКП - 3:5\n" + placeholders;
    QTest::newRow("device mode, off")
        << false << 2 << Off << 0 << true
        << "Батарея 29 (2/1)\nГруппа: 2\nМСД:МКП - 3:5\n" + placeholders;
    QTest::newRow("modbus, group 0")
        << true << 0 << Normal << 0 << true << "Батарея 29\nБез группы\n-\n" + placeholders;
    QTest::newRow("modbus, group 7")
        << true << 7 << Normal << 0 << true << "Батарея 29\nГруппа: 7\n-\n" + deviations;
    QTest::newRow("modbus, group 2")
        << true << 2 << Warning << 4 << true
        << "Батарея 29 (2/5)\nГруппа: 2\nадрес=17\n№ батареи=5\n" + deviations;
    QTest::newRow("number 127") << true << 2 << Normal << 127 << true
                                << "Батарея 29 (2/128)\nГруппа: 2\nадрес=17\n№ батареи=128\n" +
                                       deviations;
    QTest::newRow("number 128") << true << 2 << Normal << 128 << true
                                << "Батарея 29\nГруппа: 2\nадрес=17\n№ батареи=-\n" + deviations;
    QTest::newRow("number -2") << true << 2 << Normal << -2 << true
                               << "Батарея 29\nГруппа: 2\nадрес=17\n№ батареи=-\n" + deviations;
    QTest::newRow("no page") << true << 2 << Normal << 0 << false
                             << "Батарея 29 (2/1)\nГруппа: 2\nадрес=-\n№ батареи=1\n" + deviations;
    // In Modbus mode a battery in no group leaves the earlier tooltip as it was.
    QTest::newRow("modbus, no group: unchanged") << true << -1 << Normal << 0 << true << "earlier";
}

void TestMKPWidget::toolTip()
{
    QFETCH(bool, modbus);
    QFETCH(int, group);
    QFETCH(MKPState, state);
    QFETCH(int, number);
    QFETCH(bool, page);

    // The settings page is built only for rows that need it, before set_sb_group_value is called.
    std::unique_ptr<GroupsSettingsWindow> settingsPage(page ? new GroupsSettingsWindow : nullptr);
    set_sb_group_value(2, 17);
    MKPSettings settings;
    // Two batteries of the group: 12.5 V / 25 °C on the tile, 12.1 V / 24 °C beside it.
    Battery bat(3 * 8 + 4, 3, 4);
    Battery other(0, 0, 0);
    MKPWidget tile(grid.get());
    tile.setToolTip(QStringLiteral("earlier"));
    // bat and other live on the stack, so every group is emptied on any way out of the test.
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
    // The serial number is set on the tile after the battery is attached.
    tile.setSerialNumOfBatt(number);
    bat.setSettings(&settings);
    // Built when it is about to be shown, not on every value.
    QCOMPARE(tile.toolTip(), QStringLiteral("earlier"));
    // Sending a ToolTip help event is what makes the tile build its tooltip. QTEST then compares
    // it with the row's tip column.
    QHelpEvent help(QEvent::ToolTip, QPoint(40, 30), tile.mapToGlobal(QPoint(40, 30)));
    QApplication::sendEvent(&tile, &help);
    QTEST(tile.toolTip(), "tip");
}

void TestMKPWidget::toolTipWithoutSettings()
{
    MKPWidget tile(grid.get());
    tile.setGroup(groups[1]);
    tile.setWorkState(Normal);
    tile.setVoltage(1.0);
    QHelpEvent help(QEvent::ToolTip, QPoint(40, 30), tile.mapToGlobal(QPoint(40, 30)));
    QApplication::sendEvent(&tile, &help);
    // The tile is attached to no Battery and no settings, so the help event leaves an empty
    // tooltip.
    QCOMPARE(tile.toolTip(), QString());
}

QTEST_MAIN(TestMKPWidget)
#include "tst_mkpwidget.moc"
