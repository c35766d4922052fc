// The operator's overview: the values page fills the window at the designed and at a full-HD
// size, the top bar and the group list stay put, and the alarm summary and group marks follow the
// alarms.
#include "alarm/alarmannunciator.h"
#include "app/globals.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "config/groupssettingswindow.h"
#include "support/testsupport.h"
#include "ui_mainwindow.h"
#include "widgets/alarmsummarywidget.h"
#include "widgets/derivcontainerwidget.h"
#include "widgets/groupcontainerwidget.h"
#include "widgets/mkpwidget.h"
#include "widgets/resizablescrollarea.h"
#include "widgets/tilegridwidget.h"

#include <QButtonGroup>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <clocale>

namespace {

// Six groups of 21 cells over the first 126 places, thresholds 0.05 / 0.1 V and 2 / 4 degC.
QByteArray sixGroups()
{
    QByteArray xml = "<!DOCTYPE settings>\n<settings>\n"
                     " <warning_alarm>true</warning_alarm>\n"
                     " <emergency_alarm>true</emergency_alarm>\n"
                     " <temp_warning_threshold>2</temp_warning_threshold>\n"
                     " <temp_emergency_threshold>4</temp_emergency_threshold>\n"
                     " <volt_low_warning_threshold>0.05</volt_low_warning_threshold>\n"
                     " <volt_low_emergency_threshold>0.1</volt_low_emergency_threshold>\n"
                     " <volt_high_warning_threshold>0.05</volt_high_warning_threshold>\n"
                     " <volt_high_emergency_threshold>0.1</volt_high_emergency_threshold>\n"
                     " <mode>true</mode>\n";
    for (int i = 0; i < 128; ++i)
        xml += QStringLiteral(" <group_id msd=\"%1\" mkp=\"%2\">%3</group_id>\n")
                   .arg(i / 8)
                   .arg(i % 8)
                   .arg(i < 126 ? i / 21 + 1 : 0)
                   .toUtf8();
    return xml + "</settings>\n";
}

// The widget's rectangle in the coordinates of `in`.
QRect rectIn(const QWidget* w, const QWidget* in)
{
    return QRect(w->mapTo(in, QPoint(0, 0)), w->size());
}

} // namespace

class TestOverview : public QObject
{
    Q_OBJECT
    std::unique_ptr<testsupport::WorkDir> dir;

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(images);
        std::setlocale(LC_NUMERIC, "C");
        startup::applyLook(); // the look the program sets up at start
    }
    void init()
    {
        dir.reset(new testsupport::WorkDir);
        QVERIFY(testsupport::writeFile("settings.xml", sixGroups()));
    }
    void cleanup() { dir.reset(); }

    void gridFillsTheWindow_data();
    void gridFillsTheWindow();
    void wheelScrollsOnlyThePage();
    void summaryAndGroupMarks();
    void arrangementChoosesBlocks();
    void pagesFitOrScrollThemselves_data();
    void pagesFitOrScrollThemselves();
};

void TestOverview::gridFillsTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<bool>("allVisible");
    QTest::addColumn<int>("minTextPx");
    QTest::newRow("full HD") << QSize(1920, 1080) << 2 << true << 12;
    QTest::newRow("designed") << QSize(1166, 557) << 1 << false << 10;
}

void TestOverview::gridFillsTheWindow()
{
    QFETCH(QSize, size);
    QFETCH(int, blocks);
    QFETCH(bool, allVisible);
    QFETCH(int, minTextPx);

    MainWindow w;
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    QCOMPARE(w.size(), size);

    QWidget* view = w.ui->mkp_scroll->viewport();
    const QRect viewRect = view->rect();
    QCOMPARE(w.tileGrid->arrangement().blocks, blocks);
    QRect first;
    for (int msd = 0; msd < 16; ++msd) {
        for (int mkp = 0; mkp < 8; ++mkp) {
            const MKPWidget* tile = w.battery(msd, mkp).getMKPWidget();
            const QRect r = rectIn(tile, view);
            // Never cut at the sides; at full HD every tile is on screen at once.
            QVERIFY2(r.left() >= 0 && r.right() <= viewRect.right(),
                     qPrintable(QString::number(msd)));
            if (allVisible || msd < 8)
                QVERIFY2(viewRect.contains(r),
                         qPrintable(QStringLiteral("%1:%2").arg(msd).arg(mkp)));
            QVERIFY(QFontInfo(tile->valueFont()).pixelSize() >= minTextPx);
            if (msd == 0 && mkp == 0)
                first = r;
            else
                QCOMPARE(r.size(), first.size());
        }
    }
    // The row labels stand beside their rows.
    for (int msd = 0; msd < 16; ++msd) {
        const QRect label = rectIn(msd_label[msd], view);
        const QRect tile = rectIn(w.battery(msd, 0).getMKPWidget(), view);
        QCOMPARE(label.center().y(), tile.center().y());
        QVERIFY(label.right() < tile.left());
    }
    if (!allVisible) {
        // The other rows are a scroll of the page away.
        QScrollBar* bar = w.ui->mkp_scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QVERIFY(viewRect.contains(rectIn(w.battery(15, 7).getMKPWidget(), view)));
    }

    // The top bar and the group column are inside the window, nothing of them cut.
    const QRect central = w.centralWidget()->rect();
    const QList<QWidget*> fixedParts = {w.ui->pb_stop_start, w.ui->rb_settings, w.alarmSummary,
                                        w.ui->rb_6_group, w.ui->pb_confirm_crashes};
    for (QWidget* part : fixedParts)
        QVERIFY2(central.contains(rectIn(part, w.centralWidget())), qPrintable(part->objectName()));

    if (qEnvironmentVariableIsSet("TAVRIX_SCREENS_DIR"))
        w.grab().save(
            QDir(qEnvironmentVariable("TAVRIX_SCREENS_DIR"))
                .filePath(QStringLiteral("values-%1x%2.png").arg(size.width()).arg(size.height())));
}

void TestOverview::wheelScrollsOnlyThePage()
{
    MainWindow w;
    w.resize(1166, 557);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    const QPoint start = w.ui->pb_stop_start->mapTo(&w, QPoint(0, 0));
    const QPoint groups = w.ui->rb_1_group->mapTo(&w, QPoint(0, 0));
    QWidget* view = w.ui->mkp_scroll->viewport();
    QScrollBar* bar = w.ui->mkp_scroll->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->maximum() > 0); // at this size the page has more rows than it shows

    const QPoint at = view->rect().center();
    // Past the page's end too: what the page cannot take must not move the window.
    for (int i = 0; i < 40; ++i) {
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &wheel);
    }
    QVERIFY(bar->value() > 0);                                     // the page moved ...
    QCOMPARE(w.ui->pb_stop_start->mapTo(&w, QPoint(0, 0)), start); // ... the bar did not
    QCOMPARE(w.ui->rb_1_group->mapTo(&w, QPoint(0, 0)), groups);
}

void TestOverview::summaryAndGroupMarks()
{
    MainWindow w;
    qint64 clockMs = 1000000;
    w.alarms->setClock([&clockMs] { return clockMs; });
    for (QList<Battery>& row : w.batteries)
        for (Battery& b : row) {
            b.setVolt(2.20);
            b.setTemperature(25.0);
        }
    w.updateBatteriesState();
    QCOMPARE(w.alarmSummary->texts(),
             QStringList({"▲ Аварии: 0", "● Предупреждения: 0", "✕ Нет связи: 0"}));
    for (QLabel* mark : w.groupMarks)
        QCOMPARE(mark->text(), QString());

    // Group 1 (cells 0..20): a warning and an emergency; group 3 (42..62): a warning in
    // temperature, later confirmed; group 4 (63..83): a cell without data.
    w.battery(0, 1).setVolt(2.28);
    w.battery(1, 0).setVolt(2.40);
    w.battery(6, 0).setTemperature(28.0);
    w.updateBatteriesState();
    w.alarms->communicationLost(&w.battery(8, 3), AlarmSource::NoLink);
    QCOMPARE(w.alarmSummary->texts(),
             QStringList({"▲ Аварии: 1 не подтв.", "● Предупреждения: 2 не подтв.",
                          "✕ Нет связи: 1 не подтв."}));
    const QStringList marks = {"▲ Авария", "", "● Предупр.", "✕ Нет связи", "", ""};
    for (int g = 0; g < 6; ++g)
        QCOMPARE(w.groupMarks[g]->text(), marks[g]);

    clockMs += 2000;
    QVERIFY(w.alarms->confirmAlarm({48, AlarmQuantity::Temperature}));
    QCOMPARE(w.alarmSummary->texts().at(1),
             QStringLiteral("● Предупреждения: 1 не подтв., 1 подтв."));
    QCOMPARE(w.groupMarks[2]->text(), QStringLiteral("● Предупр.")); // confirmed, still active

    // The emergency eases: group 1 is left with warnings.
    w.battery(1, 0).setVolt(2.20);
    w.updateBatteriesState();
    QCOMPARE(w.alarmSummary->texts().at(0), QStringLiteral("▲ Аварии: 0"));
    QCOMPARE(w.groupMarks[0]->text(), QStringLiteral("● Предупр."));

    // A click on the summary asks for the alarm list.
    QSignalSpy clicked(w.alarmSummary, &AlarmSummaryWidget::clicked);
    QPushButton* part = w.alarmSummary->findChild<QPushButton*>();
    QVERIFY(part);
    part->click();
    QCOMPARE(clicked.count(), 1);

    if (qEnvironmentVariableIsSet("TAVRIX_SCREENS_DIR")) {
        w.battery(1, 0).setVolt(2.40);
        w.updateBatteriesState();
        for (GroupContainerWidget* charts : w.containers)
            charts->showValues(true);
        const QString out = qEnvironmentVariable("TAVRIX_SCREENS_DIR");
        for (const QSize& size : {QSize(1166, 557), QSize(1920, 1080)}) {
            w.resize(size);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            for (QRadioButton* page :
                 {w.ui->rb_values, w.ui->rb_divergences, w.ui->rb_journal, w.ui->rb_settings}) {
                // As a click would, without leaving the button drawn pressed.
                page->setChecked(true);
                w.setCurrentMode(w.pageButtons->id(page));
                QCoreApplication::processEvents();
                w.grab().save(QDir(out).filePath(QStringLiteral("alarms-%1x%2-page%3.png")
                                                     .arg(size.width())
                                                     .arg(size.height())
                                                     .arg(page->objectName())));
            }
            w.ui->rb_values->setChecked(true);
            w.setCurrentMode(0);
        }
    }
}

void TestOverview::arrangementChoosesBlocks()
{
    // Wide and low: two blocks of 8 rows; narrow and tall: one block of 16.
    const auto wide = TileGridWidget::arrange(QSize(1600, 900), 70, 20);
    QCOMPARE(wide.blocks, 2);
    QVERIFY(wide.fits);
    QVERIFY(wide.content.width() <= 1600 && wide.content.height() <= 900);
    const auto tall = TileGridWidget::arrange(QSize(800, 1400), 70, 20);
    QCOMPARE(tall.blocks, 1);
    QVERIFY(tall.fits);
    QVERIFY(tall.content.height() <= 1400);
    // Too small for readable tiles: one block at the smallest readable size, taller than the view.
    const auto small = TileGridWidget::arrange(QSize(600, 300), 70, 20);
    QVERIFY(!small.fits);
    QCOMPARE(small.blocks, 1);
    QCOMPARE(small.scale, TileGridWidget::minScale);
    QVERIFY(small.content.height() > 300);
    // Never larger than twice the design.
    QCOMPARE(TileGridWidget::arrange(QSize(5000, 4000), 70, 20).scale, TileGridWidget::maxScale);
}

void TestOverview::pagesFitOrScrollThemselves_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("designed") << QSize(1166, 557);
    QTest::newRow("full HD") << QSize(1920, 1080);
}

void TestOverview::pagesFitOrScrollThemselves()
{
    QFETCH(QSize, size);
    MainWindow w;
    for (QList<Battery>& row : w.batteries)
        for (Battery& b : row)
            b.setVolt(2.20);
    for (GroupContainerWidget* charts : w.containers)
        charts->showValues(true);
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Deviations: the page is as wide as the window gives it; the 21 bars of a group either
    // fit the view or the view scrolls sideways to them.
    w.ui->rb_divergences->click();
    ResizableScrollArea* area = w.ui->deriv_container_scroll;
    QTRY_VERIFY(area->content()->minimumSizeHint().width() > 700);
    QCOMPARE(area->width(), w.ui->stacked_widget->width());
    const int needed = area->content()->minimumSizeHint().width();
    QTRY_COMPARE(area->viewport()->width() + area->horizontalScrollBar()->maximum(),
                 qMax(needed, area->viewport()->width()));

    // Settings: no label shorter than its text; what does not fit scrolls within the page.
    w.ui->rb_settings->click();
    QCoreApplication::processEvents();
    const QList<QLabel*> labels = w.groupsSettingsWindow->findChildren<QLabel*>();
    QVERIFY(labels.size() > 10);
    for (const QLabel* label : labels)
        if (label->isVisibleTo(w.groupsSettingsWindow) && !label->text().isEmpty())
            QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
}

QTEST_MAIN(TestOverview)
#include "tst_overview.moc"
