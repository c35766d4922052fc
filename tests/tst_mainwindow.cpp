// The main window as the operator meets it: construction from settings.xml, layout, pages,
// help, and the question on exit.
#include "alarm/alarmlistwidget.h"
#include "app/documentviewer.h"
#include "app/globals.h"
#include "app/mainwindow.h"
#include "config/groupssettingswindow.h"
#include "fieldbus/tcp_ip_setting_widget.h"
#include "history/trendwidget.h"
#include "journal/journal.h"
#include "model/mkpgroup.h"
#include "mqtt/mqttpublisher.h"
#include "mqtt/mqttsettingswidget.h"
#include "support/testsupport.h"
#include "ui_mainwindow.h"
#include "widgets/mkpwidget.h"

#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QtTest>

#include <clocale>

// Qt Test runs each private slot as a test function. It calls init before each one and cleanup
// after, so every test function gets a new testsupport::WorkDir in this member and loses it when
// the function ends.
class TestMainWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<testsupport::WorkDir> dir;

private slots:
    void initTestCase()
    {
        // Registers the compiled-in resource named images so pictures from it can load.
        // layoutAndTexts relies on this when it checks that the logo pixmap is not null.
        Q_INIT_RESOURCE(images);
        // Forces '.' as the decimal separator, so texts such as "Ucp=0.00 B" compare the same
        // under any system locale.
        std::setlocale(LC_NUMERIC, "C");
    }
    void init() { dir.reset(new testsupport::WorkDir); }
    void cleanup() { dir.reset(); }

    void constructionFromSettings()
    {
        // The mode element switches Modbus mode on. Each group_id entry puts the battery at one
        // msd/mkp pair into a group: two batteries go to group 1 and one goes to group 2. The line
        // parameters are checked later on the settings page.
        QVERIFY(testsupport::writeFile("settings.xml",
                                       "<!DOCTYPE settings>\n<settings>\n <mode>true</mode>\n"
                                       " <group_id msd=\"0\" mkp=\"0\">1</group_id>\n"
                                       " <group_id msd=\"0\" mkp=\"1\">1</group_id>\n"
                                       " <group_id msd=\"3\" mkp=\"5\">2</group_id>\n"
                                       " <BaudRate>9600</BaudRate>\n"
                                       " <Parity>Четное (Even)</Parity>\n"
                                       " <StopBit>2</StopBit>\n"
                                       "</settings>\n"));
        // The constructor is expected to read settings.xml from the current directory. There is no
        // separate load call.
        MainWindow w;
        // mbModeActive is a global flag. Here it comes from the mode element of the file.
        QVERIFY(mbModeActive);
        // There are nine groups, numbered 0 to 8, and each group's id equals its index in
        // w.groups.
        QCOMPARE(w.groups.size(), 9);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(w.groups[i]->id(), i);
        // The batteries form a 16×8 grid, 128 in all. Each id is msd*8+mkp, so msd 3, mkp 5 gives
        // 29.
        QCOMPARE(w.batteries.size(), 16);
        for (int msd = 0; msd < 16; ++msd) {
            QCOMPARE(w.batteries[msd].size(), 8);
            for (int mkp = 0; mkp < 8; ++mkp) {
                const Battery& b = w.batteries[msd][mkp];
                QCOMPARE(b.getID(), msd * 8 + mkp);
                QCOMPARE(b.getState(), Off);
                // Every battery points at the same mkpSettings object of the window, compared by
                // address rather than by value.
                QCOMPARE(b.getSettings(), &w.mkpSettings);
                QVERIFY(b.getMKPWidget());
            }
        }
        // Group 1 holds the batteries at (0,0) and (0,1). Group 2 holds only (3,5), which is
        // w.batteries[3][5].
        QCOMPARE(w.groups[1]->getSize(), 2);
        QCOMPARE(w.groups[2]->getSize(), 1);
        QCOMPARE(w.groups[2]->getBattery(0), &w.batteries[3][5]);
        // Every battery not named in the file stays in group 0: 128 − 3 = 125.
        QCOMPARE(w.groups[0]->getSize(), 125);
        // The group button shows the group's averages. With no readings yet they read as zeros,
        // with '.' as separator because of the locale set in initTestCase.
        QCOMPARE(w.ui->rb_2_group->text(), QStringLiteral("Группа 2 (Ucp=0.00 B, Tcp=0.0 °C)"));
        // The line parameters come back on the settings page.
        QCOMPARE(w.groupsSettingsWindow->cbBaudRate->currentText(), QStringLiteral("9600"));
        // The parity text stored in the file maps to index 2 of the combo box, not to the text
        // itself.
        QCOMPARE(w.groupsSettingsWindow->cbParity->currentIndex(), 2);
        QCOMPARE(w.groupsSettingsWindow->cbStopBits->currentText(), QStringLiteral("2"));
        // Modbus mode: rows are numbered by first channel.
        QCOMPARE(msd_label[0]->text(), QStringLiteral("№ 0"));
        // Each row label carries its first channel number, row*8, so row 15 reads 120.
        QCOMPARE(msd_label[15]->text(), QStringLiteral("№ 120"));
    }

    // What Apply hands on besides the groups (publishing, the trend page's limits), and a
    // settings file refused in part at start, which the journal records.
    void applyReachesPublisherAndTrendsAndRefusalsAreJournalled()
    {
        // The file pairs a warning threshold of 9 with an emergency threshold of 5, and the test
        // expects a non-empty load report for it. The absolute upper temperature limit of 31 is
        // still taken.
        QVERIFY(testsupport::writeFile("settings.xml",
                                       "<!DOCTYPE settings>\n<settings>\n <mode>true</mode>\n"
                                       " <temp_warning_threshold>9</temp_warning_threshold>\n"
                                       " <temp_emergency_threshold>5</temp_emergency_threshold>\n"
                                       " <TempAbsWarnHigh>31</TempAbsWarnHigh>\n"
                                       "</settings>\n"));
        MainWindow w;
        QVERIFY(!w.globalSettings.loadReport().isEmpty());
        QCOMPARE(w.trendLimits().tempMax.value_or(0), 31.0);
        // The file gives no lower voltage limit, so that optional limit stays empty.
        QVERIFY(!w.trendLimits().voltMin);
        // The whole lambda call is evaluated again on every try, so the journal entry may arrive
        // later through the event loop. The entry must be a SettingsChange event whose text names
        // settings.xml.
        QTRY_VERIFY([&w] {
            for (const Event& e : w.journal->getEvents())
                if (e.kind() == EventKind::SettingsChange &&
                    e.text().contains(QLatin1String("settings.xml")))
                    return true;
            return false;
        }());

        GroupsSettingsWindow* page = w.groupsSettingsWindow;
        MqttSettings m;
        m.host = QStringLiteral("127.0.0.1");
        m.port = 1;
        m.site = QStringLiteral("site1");
        // The MQTT values are set on the settings page's own widget. They reach the publisher only
        // through Apply.
        page->mqttSettings->setSettings(m);
        page->lineEdit_warnAbsTempHigh->setText(QStringLiteral("33"));
        // The Apply slot is called directly. No button click is simulated.
        page->on_pushButton_apply_clicked();
        QVERIFY(page->settingsApplied);
        // After Apply, the publisher holds the new host and port and the global settings hold the
        // site. The trend limit follows the edited field (31 → 33), and settings.xml has been
        // written again with the site in it.
        QCOMPARE(w.mqtt->settings().host, m.host);
        QCOMPARE(w.mqtt->settings().port, 1);
        QCOMPARE(w.globalSettings.getMqttSettings().site, m.site);
        QCOMPARE(w.trendLimits().tempMax.value_or(0), 33.0);
        QVERIFY(testsupport::readFile("settings.xml").contains("site1"));
    }

    // With no settings.xml, Modbus mode stays off and all 128 batteries stay in group 0. The
    // emergency threshold takes its default of 5.0, and rows are labelled by device number rather
    // than by channel.
    void withoutSettingsFile()
    {
        MainWindow w;
        QVERIFY(!mbModeActive);
        QCOMPARE(w.groups[0]->getSize(), 128);
        QCOMPARE(w.mkpSettings.tempEmergencyThreshold, 5.0);
        QCOMPARE(msd_label[0]->text(), QStringLiteral("МСД №0"));
        QCOMPARE(msd_label[15]->text(), QStringLiteral("МСД №15"));
    }

    void layoutAndTexts()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Tavrix-K7 Монитор, версия 3.0"));
        QCOMPARE(w.minimumSize(), QSize(750, 450));
        // The start size is capped by the primary screen's free area. On a screen with 1024 usable
        // pixels the expected width is qMin(1166, 1024) = 1024.
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(w.width(), qMin(1166, avail.width()));
        QCOMPARE(w.height(), qMin(557, avail.height()));
        // The mode menu is expected to be gone from the generated form at run time.
        QVERIFY(w.ui->menu_mode == nullptr);
        QCOMPARE(w.ui->label->text(), QStringLiteral("версия 3.0"));
        QCOMPARE(w.ui->action_pdf->text(), QStringLiteral("Открыть pdf-файл документации"));
        QVERIFY(!w.ui->logoImage->pixmap(Qt::ReturnByValue).isNull());

        // Top bar order: Start, communication, four pages and the trends, the hidden service page,
        // the alarm list.
        QStringList order;
        // Only items that hold a widget are collected. Spacer items return null from widget() and
        // are skipped, so the list holds only button object names.
        for (int i = 0; i < w.ui->horizontalLayout_7->count(); ++i)
            if (QWidget* widget = w.ui->horizontalLayout_7->itemAt(i)->widget())
                order << widget->objectName();
        QCOMPARE(order, QStringList({"pb_stop_start", "rb_tcp_ip_setting", "rb_values",
                                     "rb_divergences", "rb_journal", "rb_trends", "rb_settings",
                                     "rb_modbus_setting", "rb_alarms"}));
        // The Modbus settings button keeps its place in the bar but is both disabled and hidden.
        QVERIFY(!w.rb_modbus_setting->isEnabled());
        QVERIFY(w.rb_modbus_setting->isHidden());

        // Pages: the designed two, the four inserted ones, the trends, then the designer's spare
        // pages, and the alarm list last.
        QCOMPARE(w.ui->stacked_widget->count(), 10);
        QCOMPARE(w.ui->stacked_widget->widget(9), static_cast<QWidget*>(w.alarmListWidget));
        QCOMPARE(w.ui->stacked_widget->widget(6), static_cast<QWidget*>(w.trendWidget));
        QCOMPARE(w.ui->stacked_widget->widget(0), w.ui->mkp_scroll);
        QCOMPARE(w.ui->stacked_widget->widget(1), w.ui->deriv_container_scroll);
        QCOMPARE(w.ui->stacked_widget->widget(3), static_cast<QWidget*>(w.groupsSettingsWindow));
        QCOMPARE(w.ui->stacked_widget->widget(5), static_cast<QWidget*>(w.tcpIpSettingWidget));
        // The COM port combo from the form is moved into the communication page's comBox.
        QCOMPARE(w.ui->cmb_com->parentWidget(),
                 static_cast<QWidget*>(w.tcpIpSettingWidget->comBox));
        // The window opens on the values page with its button checked.
        QCOMPARE(w.ui->stacked_widget->currentIndex(), 0);
        QVERIFY(w.ui->rb_values->isChecked());
    }

    void pageButtons()
    {
        MainWindow w;
        w.ui->rb_journal->click();
        QCOMPARE(w.ui->stacked_widget->currentIndex(), 2);
        w.rb_tcp_ip_setting->click();
        QCOMPARE(w.ui->stacked_widget->currentIndex(), 5);
        w.ui->rb_values->click();
        QCOMPARE(w.ui->stacked_widget->currentIndex(), 0);
        // Mode 4 checks the hidden Modbus settings button even though the operator cannot press
        // it.
        w.setCurrentMode(4);
        QVERIFY(w.rb_modbus_setting->isChecked());
        w.rb_trends->click();
        QCOMPARE(w.ui->stacked_widget->currentIndex(), 6);
    }

    // A pass goes to the history store; a damaged store file is reported in the status bar and
    // moved aside, and the pass lands in a new file.
    void damagedHistoryReportedInStatusBar()
    {
        // This local WorkDir is declared inside the test, and the damaged history file is written
        // into it.
        testsupport::WorkDir dir;
        // 8192 bytes of 'x' cannot be a valid SQLite database, so opening the history store has to
        // fail.
        QVERIFY(testsupport::writeFile("history.sqlite", QByteArray(8192, 'x')));
        MainWindow w;
        w.groups[1]->addBattery(&w.battery(0, 0));
        w.battery(0, 0).setVolt(2.25);
        w.battery(0, 0).setTemperature(24.5);
        // Recording a pass for group 1 needs a battery in it with values, which the three lines
        // above provide.
        w.recordPass(1);
        QVERIFY(w.history);
        // The status bar message is polled, because the damage report may be shown after the call
        // returns.
        QTRY_VERIFY(w.ui->statusBar->currentMessage().contains(QStringLiteral("повреждён")));
        // The damaged file is renamed aside exactly once under a suffixed name, leaving
        // history.sqlite free for a new store.
        QCOMPARE(QDir().entryList({"history.sqlite.damaged-*"}).size(), 1);
    }

    // A tile's context menu opens the trend of its battery, a group button's that of its group.
    void contextMenusOpenTrends()
    {
        testsupport::WorkDir dir;
        MainWindow w;
        // Emitting customContextMenuRequested directly builds the owner's menu without a real
        // right click. The menu must be a child of the owner with exactly one action of the given
        // text, which is triggered and then closed.
        auto choose = [](QWidget* owner, const QString& text) {
            emit owner->customContextMenuRequested(QPoint(3, 3));
            QMenu* menu = owner->findChild<QMenu*>();
            QVERIFY(menu);
            QCOMPARE(menu->actions().size(), 1);
            QCOMPARE(menu->actions().first()->text(), text);
            menu->actions().first()->trigger();
            menu->close();
        };
        // Battery (2, 5) has id 2*8+5 = 21, which is what the trend page must then show.
        choose(w.battery(2, 5).getMKPWidget(), QStringLiteral("Тренд"));
        QCOMPARE(w.ui->stacked_widget->currentIndex(), 6);
        QVERIFY(w.rb_trends->isChecked());
        QCOMPARE(w.trendWidget->shownBatteries(), QVector<int>{21});
        QVERIFY(w.trendWidget->shownGroups().isEmpty());
        // The values page is made current again so that the switch back to index 6 is caused by
        // the group button's menu.
        w.ui->rb_values->click();
        choose(w.ui->rb_3_group, QStringLiteral("Тренд группы 3"));
        QCOMPARE(w.ui->stacked_widget->currentIndex(), 6);
        QVERIFY(w.trendWidget->shownBatteries().isEmpty());
        QCOMPARE(w.trendWidget->shownGroups(), QVector<int>{3});
    }

    void helpLabelWithoutManual()
    {
        MainWindow w;
        // ModalAnswerer gathers the texts and titles of the message boxes shown while it exists.
        // The test then compares what it collected.
        testsupport::ModalAnswerer answer;
        QTest::mousePress(w.ui->label_help, Qt::LeftButton);
        QCOMPARE(answer.texts,
                 QStringList{QStringLiteral("Файл справки Tavrix-Monitor_manual.pdf не найден")});
        QCOMPARE(answer.titles, QStringList{QStringLiteral("Ошибка")});
    }

    // "О программе" names the version, the build date, the Qt in use and the licence.
    void aboutBox()
    {
        MainWindow w;
        // The About menu holds exactly one action, the build entry.
        QCOMPARE(w.ui->menu_about->actions(), QList<QAction*>{w.ui->action_build});
        testsupport::ModalAnswerer answer;
        w.ui->action_build->trigger();
        QCOMPARE(answer.titles, QStringList{QStringLiteral("О программе")});
        const QString text = answer.texts.value(0);
        QVERIFY2(text.contains(QStringLiteral("Версия 3.0")), qPrintable(text));
        // The date and time follow the layout of the standard __DATE__ and __TIME__ macros. The
        // day is space-padded, so "Mar  5 2024 14:03" matches through the "[ 1-3]\d" part.
        QVERIFY2(text.contains(QRegularExpression(
                     QStringLiteral("Дата сборки: [A-Z][a-z]{2} [ 1-3]\\d \\d{4} \\d\\d:\\d\\d"))),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Qt ") + qVersion()), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Лицензия: ")), qPrintable(text));
    }

    void openHelpFileMissing()
    {
        testsupport::ModalAnswerer answer;
        // The message shows the cleaned path: "/sub/../missing.pdf" becomes "/missing.pdf", and
        // false is returned.
        QVERIFY(!openHelpFile(QDir::currentPath() + "/sub/../missing.pdf"));
        QCOMPARE(answer.texts.size(), 1);
        QCOMPARE(answer.texts[0], QStringLiteral("Невозможно открыть файл `") +
                                      QDir::currentPath() + "/missing.pdf`. Файл не существует!");
    }

    void menuOpensManualFromProgramDirectory()
    {
        MainWindow w;
        testsupport::ModalAnswerer answer;
        // The menu action looks for the manual in the program's directory, not in the current
        // directory.
        w.on_action_pdf_triggered();
        QCOMPARE(answer.texts, QStringList{QStringLiteral("Невозможно открыть файл `") +
                                           QDir::cleanPath(QCoreApplication::applicationDirPath()) +
                                           "/Tavrix-K7-Monitor_manual.pdf`. Файл не существует!"});
    }

    // Without a desktop viewer the manual opens in the program's own window.
    void helpLabelShowsManual()
    {
        const QString manual =
            QStringLiteral(TAVRIX_BINARY_DIR "/run/Tavrix-K7-Monitor_manual.pdf");
        // The manual exists only when the build has rendered it. Without it the test is skipped
        // rather than failed.
        if (!QFile::exists(manual))
            QSKIP("the manual is rendered by the full build");
        QVERIFY(QFile::copy(manual, "Tavrix-K7-Monitor_manual.pdf"));
        MainWindow w;
        testsupport::ModalAnswerer answer;
        QTest::mousePress(w.ui->label_help, Qt::LeftButton);
        // No message box appears, because the manual is found in the current directory.
        QVERIFY(answer.texts.isEmpty());
        DocumentViewer* viewer = nullptr;
        // The viewer is a top-level window, so it is searched among all top-level widgets. If
        // there is more than one, the last one found is kept.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<DocumentViewer*>(top))
                viewer = v;
        QVERIFY(viewer);
        // Rendering may take a while, so the test waits up to 10 s for more than one label. The
        // last label must then carry a non-null page pixmap.
        QTRY_VERIFY_WITH_TIMEOUT(viewer->findChildren<QLabel*>().size() > 1, 10000);
        QVERIFY(!viewer->findChildren<QLabel*>().last()->pixmap(Qt::ReturnByValue).isNull());
        viewer->close();
    }

    void closeAsksFirst_data()
    {
        // Each row gives the button text that ModalAnswerer should choose and whether the close
        // event must end up accepted.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("cancel") << QStringLiteral("Отмена") << false;
        QTest::newRow("exit") << QStringLiteral("Выйти") << true;
    }

    void closeAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        MainWindow w;
        w.show();
        testsupport::ModalAnswerer answerer(answer);
        QCloseEvent event;
        // The close event is sent directly, so the question box runs inside this call and
        // ModalAnswerer answers it.
        QApplication::sendEvent(&w, &event);
        QCOMPARE(answerer.texts, QStringList{QStringLiteral("Вы уверены, что хотите выйти?")});
        QCOMPARE(answerer.titles, QStringList{QStringLiteral("Выход")});
        // Only the exit answer accepts the event. Cancel leaves the event ignored, so the window
        // stays open.
        QCOMPARE(event.isAccepted(), accepted);
    }
};

// QTEST_MAIN builds the application object and runs every private slot of the class as a test.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
