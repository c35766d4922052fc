/*
 * Builds and runs the main window: a tile per cell in a 16×8 grid, groups 1..6 with their chart
 * containers, and the journal, trend, alarm, settings and service pages. Two exchange modes share
 * the window. In the Modbus mode a PollCycle, driven by a single-shot timer, asks the devices over
 * a serial port or a TCP gateway and reports back through PollHost. In the device-data mode a
 * worker thread sends whole snapshots through queued signals to dataArrivedHandler. Both paths end
 * in the same per-group steps: averages and charts, the alarm logic, MQTT publishing and a history
 * pass. The constructor's order matters, because later steps read state that earlier steps set up.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "alarm/alarmannunciator.h"
#include "alarm/alarmlistmodel.h"
#include "alarm/alarmlistwidget.h"
#include "alarm/audiosignals.h"
#include "app/aboutbox.h"
#include "app/documentviewer.h"
#include "app/globals.h"
#include "app/installation.h"
#include "app/version.h"
#include "config/groupssettingswindow.h"
#include "fieldbus/devicedatamapper.h"
#include "fieldbus/pollcycle.h"
#include "fieldbus/tcp_ip_setting_widget.h"
#include "history/historystore.h"
#include "history/trendwidget.h"
#include "journal/journal.h"
#include "journal/journalwidget.h"
#include "model/mkpgroup.h"
#include "mqtt/mqttpublisher.h"
#include "mqtt/mqttsettingswidget.h"
#include "service/modbus_setting_widget.h"
#include "service/sensorlinkstate.h"
#include "service/sensorparameterwriter.h"
#include "widgets/alarmsummarywidget.h"
#include "widgets/groupcontainerwidget.h"
#include "widgets/mkpwidget.h"
#include "widgets/resizablescrollarea.h"
#include "widgets/tilegridwidget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QShortcut>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTimer>

// Info level by default; main's --verbose enables debug output for every tavrix.* category, which
// includes the port list logged in buildCommunicationPage.
Q_LOGGING_CATEGORY(lcApp, "tavrix.app", QtInfoMsg)

// The cycle's view of the window: the device list of the settings page, the alarm step, the
// charts and the status bar.
class MainWindow::PollHost : public PollCycleHost
{
public:
    // Holds only the window pointer, and each call reads the window's state as it is at that
    // moment, so nothing cached can go stale.
    explicit PollHost(MainWindow* w) : w(w) {}

    QList<int> deviceAddresses() const override { return mbDevsAddrs; }
    MKPGroup* group(int number) const override
    {
        // groups has nine entries (ids 0..8), so any number outside 0..8 gives null, and the cycle
        // must cope with that.
        return number >= 0 && number < w->groups.size() ? w->groups.at(number) : nullptr;
    }
    int groupDeviceAddress(int number) const override { return get_sb_group_value_v(number); }
    int groupFirstChannel(int number) const override { return get_sb_dat_value_v(number); }
    bool pollWasActive() const override { return w->pollWasActive; }
    void resetSensorInformation() override { w->resetModbusSensorInformation(); }
    void alarmStep(Battery* bat) override { w->runAlarmStep(bat); }
    void dataLost(Battery* bat, DataLoss why) override
    {
        // Two alarm sources: NoSensor stays NoSensor, and every other loss reason is reported as
        // NoLink.
        w->alarms->communicationLost(bat, why == DataLoss::NoSensor ? AlarmSource::NoSensor
                                                                    : AlarmSource::NoLink);
    }
    void dataBack(Battery* bat) override { w->alarms->communicationRestored(bat); }
    void groupEvaluated(int number) override
    {
        // groups reaches index 8 but only groups 1..6 have a container. A number of 7 therefore
        // updates and publishes its group without a chart, and recordPass ignores it.
        if (number >= 1 && number < w->groups.size())
            w->groups[number]->updateValues();
        // Container number-1 belongs to group number, the pairing made in the constructor.
        if (number >= 1 && number <= w->containers.size())
            w->containers[number - 1]->updateValues();
        if (number >= 1 && number < w->groups.size())
            w->mqtt->publishGroup(w->groups[number]);
        w->recordPass(number);
    }
    void showExchangeState(bool ok, const QString& text) override
    {
        w->setStatusColour(ok);
        w->statusMessageLabel->setText(text);
        // The middle label is shared with journal and MQTT messages, so a good answer clears it
        // only when a link-loss message put there is still shown.
        if (ok && w->linkLostShown) {
            w->statusMiddleLabel->clear();
            w->linkLostShown = false;
        }
    }
    void showWarning(const QString& text) override
    {
        // An empty text clears the warning but leaves the bar's colour as the last exchange set
        // it.
        if (!text.isEmpty())
            w->setStatusColour(false);
        w->statusWarningLabel->setText(text);
    }
    void showWriteFailure(const QString& text) override
    {
        // A modal box: this call returns only after the operator closes it.
        QMessageBox::information(w, QApplication::applicationName(), text);
    }

private:
    MainWindow* w;
};

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    // Loaded by relative name from the working directory, which main chose through Installation;
    // this is the same file that Installation uses as its marker.
    setWindowIcon(QIcon(QStringLiteral("Batt_green.png")));

    // Creates the link and its channels before the designed UI exists.
    mbSerialSetup();
    // Makes the first visit of the settings page switch to the Modbus mode (see setCurrentMode).
    settingsPageOpenedOnce = true;

    ui->setupUi(this);

    // Registering the type lets queued connections carry DevicesGuiData from the worker's thread
    // to this one.
    qRegisterMetaType<DevicesGuiData>("DevicesGuiData");
    connect(&worker, &WorkerObject::dataArrived, this, &MainWindow::dataArrivedHandler,
            Qt::QueuedConnection);
    connect(&worker, &WorkerObject::comErrorOccured, this, &MainWindow::comErrorHandler,
            Qt::QueuedConnection);

    setMinimumSize(750, 450);
    // primaryScreen can be null when there is no screen. The window is only shrunk to the
    // available area, never enlarged.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        resize(qMin(width(), avail.width()), qMin(height(), avail.height()));
    }

    // Group 0 collects the cells without a group; only groups 1..6 get radio buttons, charts and
    // polling.
    for (int id = 0; id <= 8; ++id)
        groups.append(new MKPGroup(id));

    globalSettings.setMKPSettings(&mkpSettings);
    globalSettings.setDefaultSettings();
    // The load report is shown whether or not the file loaded, so a partial load is also reported.
    if (globalSettings.loadSettings(QStringLiteral("settings.xml")))
        setCurrentComport(globalSettings.getComport());
    GroupsSettingsWindow::showLoadReport(this, globalSettings.loadReport());
    // Read before buildTileGrid, which uses the mode for the corner text and the row labels.
    mbModeActive = globalSettings.getMode();

    // Must run before buildTileGrid creates the first MKPWidget.
    MKPWidget::initGraphics();
    buildTileGrid();

    // Radio g-1 belongs to group g, here and in groupButtons.
    QRadioButton* const groupRadios[] = {ui->rb_1_group, ui->rb_2_group, ui->rb_3_group,
                                         ui->rb_4_group, ui->rb_5_group, ui->rb_6_group};
    for (int g = 1; g <= 6; ++g)
        groups[g]->setRadioButton(groupRadios[g - 1]);

    // Deviation page: a title and a pair of charts per group, one group below the other.
    ui->deriv_container_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Kept as a member because updateGroupsWidgetList adds its spacing when it computes scroll
    // offsets.
    chartsLayout = new QVBoxLayout;
    ui->deriv_container_scroll->setVBoxLayout(chartsLayout);
    for (int g = 1; g <= 6; ++g) {
        auto* container = new GroupContainerWidget;
        container->setGroup(groups[g]);
        container->setSettings(&mkpSettings);
        container->setGroupLabel(tr("Группа ") + QString::number(g));
        // containers[i] always pairs with groups[i + 1]; PollHost, dataArrivedHandler and
        // showGroupValues rely on this.
        containers.append(container);
        ui->deriv_container_scroll->addGroupContainer(container, groups[g]->id());
    }
    ui->deriv_container_scroll->addSpacer();
    ui->mainToolBar->hide();

    buildTopBar();

    // Each button id is also the stacked-widget index that setCurrentMode shows: 0 values, 1
    // deviations, 2 journal, 3 settings, 4 service, 5 communication, 6 trends, and the alarm page
    // is added later.
    pageButtons = new QButtonGroup(this);
    pageButtons->addButton(ui->rb_values, 0);
    pageButtons->addButton(ui->rb_divergences, 1);
    pageButtons->addButton(ui->rb_journal, 2);
    pageButtons->addButton(ui->rb_settings, 3);
    pageButtons->addButton(rb_modbus_setting, 4);
    pageButtons->addButton(rb_tcp_ip_setting, 5);
    // The service page has no visible button; openSensorPanel reaches it and checks this radio.
    rb_modbus_setting->hide();
    connect(pageButtons, &QButtonGroup::idClicked, this, &MainWindow::setCurrentMode);
    connect(ui->stacked_widget, &QStackedWidget::currentChanged, this,
            &MainWindow::stackedWidgetIndexChanged);

    groupButtons = new QButtonGroup(this);
    // Id 0 selects every cell, because showEnabledGroup treats 0 as all groups.
    groupButtons->addButton(ui->rb_no_group, 0);
    for (int g = 1; g <= 6; ++g)
        groupButtons->addButton(groupRadios[g - 1], g);
    connect(groupButtons, &QButtonGroup::idClicked, this, &MainWindow::updateGroupSelection);
    // The second slot scrolls the deviation page to the chosen group's container.
    connect(groupButtons, &QButtonGroup::idClicked, this, &MainWindow::updateGroupsWidgetList);

    // Journal and its page. The battery belongs to this thread, so the event of a request is
    // built here at once and only the value is queued to the journal's thread.
    journal = new Journal(&globalSettings);
    journalWidget = new JournalWidget(journal);
    journalWidget->setSettings(&mkpSettings);
    // n is a 1-based cell number: n = 10 gives arguments 1 and 1. A cell without a group reports
    // position 0.
    journalWidget->setPositionOf([this](int n) {
        const Battery& b = battery((n - 1) / 8, (n - 1) % 8);
        return b.getGroup() ? b.getGroup()->positionOf(&b) : 0;
    });
    qRegisterMetaType<Event>("Event");
    // Filed events come a group at a time: one queued call per group, not per event.
    connect(journal, &Journal::eventsFiled, journalWidget, &JournalWidget::addEvents,
            Qt::QueuedConnection);
    connect(this, &MainWindow::addJournalEvent, this,
            [this](Battery* bat, bool isStarted, bool isConfirmed, bool saveIntoFile) {
                journal->addEvent(bat, isStarted, isConfirmed, saveIntoFile);
            });
    // After a restart the operator sees the recent alarms read back from journal.html.
    journalWidget->loadJournal();
    // Events read back from journal.html were announced before this: only new ones go out.
    mqtt = new MqttPublisher(QString(), this);
    connect(journal, &Journal::eventsFiled, mqtt, [this](const QList<Event>& events) {
        for (const Event& e : events)
            mqtt->publishEvent(e);
    });
    mqtt->setSettings(globalSettings.getMqttSettings());

    groupsSettingsWindow = new GroupsSettingsWindow;
    groupsSettingsWindow->setGlobalSettings(&globalSettings);
    groupsSettingsWindow->setBatteries(&batteries);
    groupsSettingsWindow->setGroups(&groups);
    // Loaded before the device addresses and first channels below are copied into the per-group
    // fields.
    groupsSettingsWindow->loadSettings();
    for (int g = 1; g <= 6; ++g)
        set_sb_group_value(g, globalSettings.deviceAddress(g));
    for (int g = 1; g <= 6; ++g)
        set_sb_dat_value(g, globalSettings.firstChannel(g));
    // Button g connects to entry g-1, which opens the service panel for group g.
    void (MainWindow::*const sensorMenus[])() = {
        &MainWindow::sensor_modbus_setting_menu_btn1, &MainWindow::sensor_modbus_setting_menu_btn2,
        &MainWindow::sensor_modbus_setting_menu_btn3, &MainWindow::sensor_modbus_setting_menu_btn4,
        &MainWindow::sensor_modbus_setting_menu_btn5, &MainWindow::sensor_modbus_setting_menu_btn6};
    for (int g = 1; g <= 6; ++g)
        connect(groupsSettingsWindow->sensorSettingsButton(g), &QPushButton::clicked, this,
                sensorMenus[g - 1]);

    // Communication page: the serial-port selector moves into it.
    buildCommunicationPage();
    // Repeated here because buildCommunicationPage has just filled the port list;
    // setCurrentComport does nothing for a name that is not in the list.
    if (!globalSettings.getComport().isEmpty())
        setCurrentComport(globalSettings.getComport());
    // Needs the gateway fields and channel boxes that buildCommunicationPage created.
    restoreConnection();
    // The store keeps the port the operator chose (Apply saves it); a port that merely comes
    // first in the list, or is shown while the gateway is in use, is not a choice.
    connect(ui->cmb_com, QOverload<int>::of(&QComboBox::activated), this,
            [this] { globalSettings.setComport(getCurrentComport()); });

    // Inserting at 2..6 in ascending order puts each page at the index that its button id names.
    ui->stacked_widget->insertWidget(2, journalWidget);
    ui->stacked_widget->insertWidget(3, groupsSettingsWindow);
    // Holds index 4 until sensorPanel swaps in the real panel, so the pages at 5 and 6 keep their
    // indices.
    ui->stacked_widget->insertWidget(4, new QWidget); // the service panel's place
    ui->stacked_widget->insertWidget(5, tcpIpSettingWidget);
    trendWidget = new TrendWidget;
    trendWidget->setSettings(&mkpSettings);
    ui->stacked_widget->insertWidget(6, trendWidget);
    pageButtons->addButton(rb_trends, 6);
    for (int g = 1; g <= 6; ++g) {
        groupRadios[g - 1]->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(groupRadios[g - 1], &QWidget::customContextMenuRequested, this,
                [this, g, rb = groupRadios[g - 1]](const QPoint& pos) {
                    // WA_DeleteOnClose frees each menu once it closes, so repeated right-clicks do
                    // not pile up menus.
                    auto* menu = new QMenu(rb);
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->addAction(tr("Тренд группы %1").arg(g), this,
                                    [this, g] { openTrend({}, {g}); });
                    menu->popup(rb->mapToGlobal(pos));
                });
    }
    ui->rb_values->setChecked(true);
    ui->stacked_widget->setCurrentIndex(0);

    // What Apply changes beside the groups: publishing and the trend page's limit lines.
    connect(groupsSettingsWindow, &GroupsSettingsWindow::applied, this, [this] {
        // The publisher gets new settings only when they differ, so an Apply that leaves MQTT
        // unchanged does not touch it.
        if (globalSettings.getMqttSettings() != mqtt->settings())
            mqtt->setSettings(globalSettings.getMqttSettings());
        trendWidget->setAbsoluteLimits(trendLimits());
    });
    connect(mqtt, &MqttPublisher::connectedChanged, groupsSettingsWindow->mqttSettings,
            &MqttSettingsWidget::setConnected);
    connect(mqtt, &MqttPublisher::problem, groupsSettingsWindow->mqttSettings,
            &MqttSettingsWidget::showProblem);
    trendWidget->setAbsoluteLimits(trendLimits());
    // Runs over all six containers whether or not polling runs, so new members appear in the
    // averages at once.
    connect(groupsSettingsWindow, &GroupsSettingsWindow::groupsChanged, this, [this] {
        updateGroupSelection();
        // New members: new averages and charts.
        for (int i = 0; i < containers.size(); ++i) {
            groups[i + 1]->updateValues();
            containers[i]->showValues(true);
        }
    });
    connect(groupsSettingsWindow, &GroupsSettingsWindow::settingsChangeNoted, this,
            [this](int group, const QString& text) {
                journalNote(EventKind::SettingsChange, group, -1, text, false);
            });

    audio = new AudioSignals(this);
    // The annunciator's signals reach AudioSignals through the window's own signals, and its
    // journal events reach the journal through addJournalEvent.
    connect(this, &MainWindow::startWarningSound, audio, &AudioSignals::startWarningSound);
    connect(this, &MainWindow::startCrashSound, audio, &AudioSignals::startCrashSound);
    connect(this, &MainWindow::stopSounds, audio, &AudioSignals::stopSounds);
    alarms = new AlarmAnnunciator(&batteries, &globalSettings, audio, this);
    connect(alarms, &AlarmAnnunciator::addJournalEvent, this, &MainWindow::addJournalEvent);
    connect(alarms, &AlarmAnnunciator::startWarningSound, this, &MainWindow::startWarningSound);
    connect(alarms, &AlarmAnnunciator::startCrashSound, this, &MainWindow::startCrashSound);
    connect(alarms, &AlarmAnnunciator::stopSounds, this, &MainWindow::stopSounds);
    connect(alarms, &AlarmAnnunciator::communicationChanged, this,
            [this](Battery* bat, bool started, bool confirmed, AlarmSource why) {
                // The cell is filed 1-based (getID() + 1), matching journalNote.
                journal->post(Event::note(
                    EventKind::Communication, bat->getGroupId(), bat->getID() + 1, started,
                    confirmed, why == AlarmSource::NoSensor ? tr("Нет датчика") : tr("Нет связи")));
            });
    buildAlarmPage();
    connect(alarms, &AlarmAnnunciator::alarmsChanged, this, &MainWindow::updateAlarmOverview);
    // Called once here so that the summary and the group marks show the state before the first
    // change.
    updateAlarmOverview();

    // A click on the help label is handled in eventFilter.
    ui->label_help->installEventFilter(this);
    // The designed mode menu is removed and its pointers are nulled; the mode is chosen with the
    // settings page's radios instead.
    delete ui->menu_mode;
    ui->menu_mode = nullptr;
    delete ui->action_mode;
    ui->action_mode = nullptr;

    groupsSettingsWindow->ui_setModeModbus(mbModeActive);
    groupsSettingsWindow->set_mbDevAddrs();
    connect(groupsSettingsWindow->rbModeModbus, &QRadioButton::clicked, this,
            &MainWindow::on_action_Modbus_triggered);
    connect(groupsSettingsWindow->rbModeTavrix, &QRadioButton::clicked, this,
            &MainWindow::on_action_Tavrix_triggered);

    pollTimer = new QTimer(this);
    // Single-shot: nothing repeats on its own, and each poll step decides when the next one runs.
    pollTimer->setInterval(200);
    pollTimer->setSingleShot(true);
    pollTimer->setTimerType(Qt::PreciseTimer); // the 1 ms step after a good answer
    connect(pollTimer, &QTimer::timeout, this, &MainWindow::stageSwitcher);
    // Initialised before PollCycle and the writer receive the pointer; startPolling initialises it
    // again at every start.
    modbusMasterInit(&mstatus);
    pollHost.reset(new PollHost(this));
    // The cycle uses the link, the timer and the window's status and sensor records; the writer
    // below needs all of these and so comes after.
    pollCycle = new PollCycle(pollHost.get(), link, pollTimer, &mstatus, &sensorInfo, this);
    buildSensorWriter();

    ui->action_build->setText(QStringLiteral("О программе…"));
    connect(ui->action_build, &QAction::triggered, this, [this] { showAboutBox(this); });
    statusMessageLabel = new QLabel(this);
    statusMiddleLabel = new QLabel(this);
    statusWarningLabel = new QLabel(this);
    ui->statusBar->addPermanentWidget(statusMessageLabel);
    ui->statusBar->addPermanentWidget(statusMiddleLabel, 1);
    ui->statusBar->addPermanentWidget(statusWarningLabel);
    // Journal messages and link-loss messages share this label, which is why linkLostShown exists.
    connect(journal, &Journal::statusMessage, statusMiddleLabel, &QLabel::setText);
    ui->statusBar->show();
    connect(mqtt, &MqttPublisher::problem, this, [this](const QString& text) {
        statusMiddleLabel->setStyleSheet(QStringLiteral("color: red"));
        statusMiddleLabel->setText(text);
        // A publishing problem is also filed as a Fault event.
        journalFault(true, tr("MQTT: %1").arg(text));
    });
    connect(journal, &Journal::writeFailing, this, [this](bool failing) {
        journalFault(failing, tr("Журнал событий не записывается на диск"));
    });
    // A partial settings load is filed once as a note for group 0 and cell 0.
    if (!globalSettings.loadReport().isEmpty())
        journal->post(Event::note(
            EventKind::SettingsChange, 0, 0, true, false,
            tr("settings.xml не принят полностью: %1").arg(globalSettings.loadReport())));

    // The installation's own logo beside the program, else the built-in one: loaded once.
    QPixmap logo(QStringLiteral("LOGO.jpg"));
    if (logo.isNull())
        logo.load(QStringLiteral(":/new/prefix1/LOGO.jpg"));
    ui->logoImage->setPixmap(logo);
    ui->label->setText(QStringLiteral("версия " TAVRIX_VERSION));
    setWindowTitle(QStringLiteral("Tavrix-K7 Монитор, версия " TAVRIX_VERSION));

    // Tiles of groups 0 to 5 are told their index within their group.
    for (int g = 0; g < 6; ++g) {
        MKPGroup* group = groups[g];
        for (int i = 0; i < group->getSize(); ++i)
            if (MKPWidget* tile = group->getBattery(i)->getMKPWidget())
                tile->setSerialNumOfBatt(i);
    }
    // After a power cut nobody may have to press "Старт": the stored channel is polled as soon
    // as the event loop runs (after main() applied a --gateway of this run).
    if (globalSettings.autoStart())
        QTimer::singleShot(0, this, &MainWindow::autoStartPolling);
}

MainWindow::~MainWindow()
{
    // Cleared so that the free functions using the global pointer stop reaching this window.
    if (mw == this)
        mw = nullptr;
    // The channels outlive this body (they are children); nothing may reach the cycle anymore.
    pollTimer->stop();
    // The writer uses the cycle and the link, and the cycle uses the link, so they are deleted in
    // that order.
    delete sensorWriter;
    sensorWriter = nullptr;
    delete pollCycle;
    pollCycle = nullptr;
    delete link;
    link = nullptr;
    journal->stop(); // files what is still queued, then quits its thread and waits for it
    // The last filed events are still on their way to the publisher: hand them over first.
    QCoreApplication::sendPostedEvents(mqtt, QEvent::MetaCall);
    delete mqtt;
    mqtt = nullptr;
    delete journal;
    // Deleted after the journal and the publisher; it may be null when no pass was ever recorded.
    delete history; // writes what is still queued
    history = nullptr;
    // Only the groups are heap objects; the cells are values held in batteries.
    qDeleteAll(groups);
    delete ui;
}

void MainWindow::mbSerialSetup()
{
    // The channels belong to the link; the window keeps names for them.
    link = new ModbusLink(this);
    // Borrowed pointers owned by the link; the window must not delete them.
    serial = link->serialPort();
    socket = link->tcpSocket();
    // The link reads the settings through this callback, so it sees the page's current state
    // instead of a copy.
    link->setSettingsSource([this] { return linkSettings(); });
    connect(link, &ModbusLink::lost, this, [this](const QString& text) {
        // Polling goes on and the link comes back by itself: no box to click away at every
        // loss, but every polled cell is without data from now on, which is an alarm.
        statusMiddleLabel->setStyleSheet(QStringLiteral("color: red"));
        statusMiddleLabel->setText(tr("Связь потеряна: %1").arg(text));
        linkLostShown = true;
        // Cells are marked as without data only while a poll runs; a loss with polling stopped
        // raises no alarm.
        if (serialPollActive || socketPollActive)
            markPolledCellsWithoutData();
    });
}

// A stored stop-bit count of 2 becomes choice 1, and any other count becomes choice 0.
SerialLineParameters MainWindow::lineParameters() const
{
    // The applied settings, not what the page's selectors show before "Применить".
    return SerialLineParameters::fromChoices(
        ui->cmb_com->currentText(), QString::number(globalSettings.baudRate()),
        globalSettings.parityIndex(), globalSettings.stopBits() == 2 ? 1 : 0);
}

ModbusLink::Settings MainWindow::linkSettings() const
{
    ModbusLink::Settings s;
    s.transport = TCP_IP_Mode ? ModbusLink::Transport::Tcp : ModbusLink::Transport::Serial;
    s.serialLine = lineParameters();
    s.gatewayHost = tcpIpSettingWidget->ipEdit->text();
    // The text is parsed with toInt, so text that is not a number gives 0; 70000 wraps to 4464 in
    // quint16.
    s.gatewayPort = quint16(tcpIpSettingWidget->portEdit->text().toInt());
    return s;
}

void MainWindow::buildTileGrid()
{
    tileGrid = new TileGridWidget;
    // A palette, not a style sheet: the tiles paint themselves.
    QPalette white = tileGrid->palette();
    white.setColor(QPalette::Window, Qt::white);
    tileGrid->setPalette(white);
    tileGrid->setAutoFillBackground(true);
    tileGrid->setCornerText(mbModeActive ? QString() : tr("МКП"));
    for (int c = 0; c < 8; ++c)
        label_mkpNum[c] = tileGrid->columnLabel(c);

    // Ids run row by row, id = msd * 8 + mkp: row 2, column 3 gives id 19.
    int id = 0;
    for (int msd = 0; msd < 16; ++msd) {
        msd_label[msd] = tileGrid->rowLabel(msd);
        batteries.append(QList<Battery>());
        QList<Battery>& row = batteries.last();
        for (int mkp = 0; mkp < 8; ++mkp) {
            row.append(Battery(id++, msd, mkp));
            Battery& bat = row.last();
            auto* tile = new MKPWidget(tileGrid);
            bat.setState(Off);
            bat.setMKPWidget(tile);
            bat.setSettings(&mkpSettings);
            const int g = globalSettings.getGroupId(msd, mkp);
            // A stored group id outside 0..8 puts the cell into group 0.
            groups[g >= 0 && g < groups.size() ? g : 0]->addBattery(&bat);
            tileGrid->setTile(msd, mkp, tile);
            tile->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(tile, &QWidget::customContextMenuRequested, this,
                    [this, tile, id = bat.getID()](const QPoint& pos) {
                        auto* menu = new QMenu(tile);
                        menu->setAttribute(Qt::WA_DeleteOnClose);
                        menu->addAction(tr("Тренд"), this, [this, id] { openTrend({id}, {}); });
                        menu->popup(tile->mapToGlobal(pos));
                    });
        }
    }
    // Relies on mbModeActive having been read in the constructor.
    setLayoutLabels(mbModeActive);
    // The grid fills the page; the page scrolls only when the smallest readable tiles do not fit.
    ui->mkp_scroll->setFrameShape(QFrame::NoFrame);
    ui->mkp_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui->mkp_scroll->setWidget(tileGrid);
    tileGrid->setView(ui->mkp_scroll->viewport());
}

void MainWindow::buildTopBar()
{
    rb_modbus_setting = new QRadioButton(tr("Modbus"), ui->scrollAreaWidgetContents);
    rb_modbus_setting->setObjectName(QStringLiteral("rb_modbus_setting"));
    rb_modbus_setting->setEnabled(false);
    rb_tcp_ip_setting = new QRadioButton(tr("Связь"), ui->scrollAreaWidgetContents);
    rb_tcp_ip_setting->setObjectName(QStringLiteral("rb_tcp_ip_setting"));
    rb_trends = new QRadioButton(tr("Тренды"), ui->scrollAreaWidgetContents);
    rb_trends->setObjectName(QStringLiteral("rb_trends"));
    rb_alarms = new QRadioButton(tr("Аварии"), ui->scrollAreaWidgetContents);
    rb_alarms->setObjectName(QStringLiteral("rb_alarms"));

    // Re-order the bar: Start, the communication page, the four designed pages (the trends after
    // the journal), the service page, the alarm list.
    QHBoxLayout* bar = ui->horizontalLayout_7;
    // Deleting a layout item does not delete its widget, so the buttons stay alive and are added
    // back below.
    while (QLayoutItem* item = bar->takeAt(0))
        delete item; // widgets stay alive; the designed spacers are rebuilt below
    QWidget* const order[] = {ui->pb_stop_start,  rb_tcp_ip_setting, ui->rb_values,
                              ui->rb_divergences, ui->rb_journal,    rb_trends,
                              ui->rb_settings,    rb_modbus_setting, rb_alarms};
    // An expanding spacer goes between each pair of the nine widgets, so the extra width is shared
    // evenly.
    for (int i = 0; i < 9; ++i) {
        if (i > 0)
            bar->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        bar->addWidget(order[i]);
    }

    // Under the buttons: the count of the alarms, a click away from their list.
    alarmSummary = new AlarmSummaryWidget(ui->scrollAreaWidgetContents);
    alarmSummary->setObjectName(QStringLiteral("alarmSummary"));
    ui->horizontalLayout_alarmSummary->addWidget(alarmSummary);
    connect(alarmSummary, &AlarmSummaryWidget::clicked, this, &MainWindow::showAlarmList);
    QLabel* const marks[] = {ui->lb_group_mark_1, ui->lb_group_mark_2, ui->lb_group_mark_3,
                             ui->lb_group_mark_4, ui->lb_group_mark_5, ui->lb_group_mark_6};
    QFont bold = marks[0]->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    int widest = 0;
    // The widest of the four marks, two states times the communication flag, sets the column
    // width.
    for (MKPState s : {Emergency, Warning})
        for (bool comm : {false, true})
            widest = qMax(widest, fm.horizontalAdvance(AlarmSummaryWidget::groupMark(s, comm)));
    for (int g = 0; g < 6; ++g) {
        groupMarks[g] = marks[g];
        marks[g]->setFont(bold);
        // As wide as the longest mark: the column does not jump when alarms come and go.
        marks[g]->setMinimumWidth(widest + 4);
    }
}

void MainWindow::updateAlarmOverview()
{
    const AlarmRegistry& registry = alarms->registry();
    // One time value for the counts and the marks, so the summary and the group column agree.
    const qint64 now = alarms->now();
    alarmSummary->setCounts(registry.counts(now));
    for (int g = 1; g <= 6; ++g) {
        bool comm = false;
        // The registry fills comm, which selects the variant of the mark.
        const MKPState worst = registry.worstOfGroup(g, now, &comm);
        groupMarks[g - 1]->setText(AlarmSummaryWidget::groupMark(worst, comm));
    }
}

QString MainWindow::getCurrentComport() const
{
    return ui->cmb_com->currentText();
}

void MainWindow::setCurrentComport(const QString& name)
{
    // Exact, case-sensitive match; an unknown name leaves the current selection as it is.
    const int i = ui->cmb_com->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        ui->cmb_com->setCurrentIndex(i);
}

QString get_ser_port_str()
{
    // Returns empty while the global window pointer is null, that is before main sets it or after
    // the destructor clears it.
    return mw ? mw->getCurrentComport() : QString();
}

void set_ser_port_str(const QString& name)
{
    if (mw)
        mw->ui->cmb_com->setCurrentText(name);
}

void MainWindow::setCurrentMode(int index)
{
    // The panel is built first, so index 4 holds the real panel when the page is switched.
    if (index == 4)
        sensorPanel();
    ui->stacked_widget->setCurrentIndex(index);
    // Only the first visit switches to the Modbus mode; later visits keep the chosen mode.
    if (index == 3 && settingsPageOpenedOnce) {
        settingsPageOpenedOnce = false;
        on_action_Modbus_triggered();
    } else if (index == 4) {
        rb_modbus_setting->setChecked(true);
        resetModbusSensorInformation();
    }
}

void MainWindow::stackedWidgetIndexChanged(int index)
{
    // Entering the settings page reloads it from the store; entering the deviation page scrolls to
    // the checked group.
    if (index == 3)
        groupsSettingsWindow->loadSettings();
    else if (index == 1)
        updateGroupsWidgetList(groupButtons->checkedId());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMessageBox box(QMessageBox::Question, tr("Выход"), tr("Вы уверены, что хотите выйти?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setButtonText(QMessageBox::Yes, tr("Выйти"));
    box.setButtonText(QMessageBox::No, tr("Отмена"));
    // Defaults to No, so pressing Enter by accident does not close the monitor.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->label_help && event->type() == QEvent::MouseButtonPress) {
        // Opened by relative name in the working directory; the press is consumed either way.
        if (!DocumentViewer::open(QStringLiteral("Tavrix-K7-Monitor_manual.pdf"))) {
            QMessageBox box(QMessageBox::Information, tr("Ошибка"),
                            tr("Файл справки Tavrix-Monitor_manual.pdf не найден"), QMessageBox::Ok,
                            this);
            box.exec();
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool openHelpFile(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QWidget* parent = QApplication::activeWindow();
    const QString start = QObject::tr("Невозможно открыть файл ") + '`' + clean + '`';
    if (!QFileInfo::exists(clean)) {
        QMessageBox::warning(parent, QApplication::applicationName(),
                             start + QObject::tr(". Файл не существует!"), QMessageBox::Ok);
        return false;
    }
    // Returns true even when no viewer opened the file; false only when the file is missing.
    if (!DocumentViewer::open(clean))
        QMessageBox::information(parent, QApplication::applicationName(),
                                 start + QObject::tr(". Не найдена программа для его открытия!"),
                                 QMessageBox::Ok);
    return true;
}

void MainWindow::on_action_pdf_triggered()
{
    // manualDir is the shared data folder of an installed program, otherwise the program's own
    // directory.
    openHelpFile(Installation::manualDir() + "/Tavrix-K7-Monitor_manual.pdf");
}

// ---- Group selection and display filters ----------------------------------------------------

void MainWindow::showEnabledGroup(int id)
{
    for (QList<Battery>& row : batteries)
        for (Battery& b : row)
            b.select(id == 0 || b.getGroupId() == id);
}

void MainWindow::showAllGroups()
{
    for (QList<Battery>& row : batteries)
        for (Battery& b : row)
            b.select(true);
}

void MainWindow::updateGroupSelection()
{
    const int id = groupButtons->checkedId();
    // A checked id of -1 means no button is checked, and the selection is left as it is.
    if (id != -1) {
        for (QAbstractButton* button : groupButtons->buttons())
            if (groupButtons->id(button) != id)
                button->setChecked(false);
        showEnabledGroup(id);
    }
}

void MainWindow::on_chb_selection_clicked()
{
    hideNoGroupWidgets(ui->chb_selection->isChecked());
}

void MainWindow::hideNoGroupWidgets(bool hide)
{
    for (QList<Battery>& row : batteries)
        for (Battery& b : row)
            b.hideIfWithoutGroup(hide);
}

void MainWindow::updateGroupsWidgetList(int first)
{
    // Numbers outside 1..containers.size(), including the -1 of "no button", leave the scroll
    // position alone.
    if (first <= 0 || first > containers.size())
        return;
    int offset = 0;
    // Sums the heights of the containers above the target: group 3 with heights 300 and 300 and
    // spacing 6 gives 612.
    for (int i = 0; i < first - 1; ++i)
        offset += containers[i]->height() + chartsLayout->spacing();
    ui->deriv_container_scroll->verticalScrollBar()->setValue(offset);
}

void MainWindow::refreshCharts()
{
    for (GroupContainerWidget* container : qAsConst(containers))
        container->updateValues();
}

void setLayoutLabels(bool)
{
    // Callers set mbModeActive to the new mode before calling.
    for (int i = 0; i < 16; ++i) {
        // Null until buildTileGrid has filled the labels.
        if (!msd_label[i])
            continue;
        if (mbModeActive)
            msd_label[i]->setText(QObject::tr("№ ") + QString::number(i * 8));
        else
            msd_label[i]->setText(QObject::tr("МСД №") + QString::number(i));
    }
}

void setMbMenu(bool visible)
{
    if (mw) {
        if (mw->statusMessageLabel)
            mw->statusMessageLabel->setVisible(visible);
        if (mw->statusWarningLabel)
            mw->statusWarningLabel->setVisible(visible);
        // The per-group address and data-count fields of the settings page exist in the Modbus
        // mode only.
        if (QWidget* page = mw->groupsSettingsWindow) {
            // The fields are found by prefix plus group number, such as sb_d3; a missing one is
            // skipped.
            for (const char* prefix : {"sb_group", "sb_d", "lb_adr", "lb_dat"})
                for (int g = 1; g <= 6; ++g)
                    if (auto* w =
                            page->findChild<QWidget*>(QLatin1String(prefix) + QString::number(g)))
                        w->setVisible(visible);
        }
    }
    setLayoutLabels(visible);
}

// ---- Alarm annunciation and confirmation ----------------------------------------------------

void MainWindow::runAlarmStep(Battery* bat)
{
    alarms->runAlarmStep(bat);
}

void MainWindow::updateBatteriesState()
{
    alarms->updateBatteriesState();
}

bool MainWindow::writeToJournal(Battery* bat, bool confirmed)
{
    return alarms->writeToJournal(bat, confirmed);
}

void MainWindow::startStopAudio(Battery* bat)
{
    alarms->startStopAudio(bat);
}

void MainWindow::on_pb_confirm_crashes_clicked()
{
    alarms->confirmAlarms();
}

void MainWindow::markPolledCellsWithoutData()
{
    // Only groups 1..6 are polled, so cells of group 0 are never marked.
    for (int g = 1; g <= 6 && g < groups.size(); ++g)
        for (int i = 0; i < groups[g]->getSize(); ++i)
            alarms->communicationLost(groups[g]->getBattery(i), AlarmSource::NoLink);
}

void MainWindow::endDataLoss()
{
    // Polling stopped on purpose: no data is expected, so there is nothing to be without.
    for (QList<Battery>& row : batteries)
        for (Battery& b : row)
            if (b.dataLoss() != DataLoss::None)
                alarms->communicationRestored(&b);
}

void MainWindow::cleanBatteriesState()
{
    for (QList<Battery>& row : batteries)
        for (Battery& b : row)
            b.setState(Off);
}

// ---- Transports ------------------------------------------------------------------------------

void MainWindow::buildCommunicationPage()
{
    tcpIpSettingWidget = new TCP_IP_Setting_Widget;
    ui->label_6->setMinimumWidth(100);
    tcpIpSettingWidget->comGrid->addWidget(ui->label_6, 3, 0);
    tcpIpSettingWidget->comGrid->addWidget(ui->cmb_com, 3, 1);
    // The port list is read only here, so a port plugged in later does not appear.
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        qCDebug(lcApp) << "PORT: " + info.portName();
        ui->cmb_com->addItem(info.portName());
    }
    connect(tcpIpSettingWidget->ethernetBox, &QGroupBox::clicked, this,
            &MainWindow::Ethernet_Activate);
    connect(tcpIpSettingWidget->comBox, &QGroupBox::clicked, this, &MainWindow::Com_Activate);
    connect(tcpIpSettingWidget->ipEdit, &QLineEdit::textEdited, this,
            &MainWindow::storeGatewayAddress);
    connect(tcpIpSettingWidget->portEdit, &QLineEdit::textEdited, this,
            &MainWindow::storeGatewayAddress);
}

// Sets only the window's view and TCP_IP_Mode; the store is written by Ethernet_Activate and
// Com_Activate.
void MainWindow::showChannel(bool gateway)
{
    tcpIpSettingWidget->ethernetBox->setChecked(gateway);
    tcpIpSettingWidget->comBox->setChecked(!gateway);
    TCP_IP_Mode = gateway;
}

// The operator's choice of the channel: kept in the store, which Apply saves.
void MainWindow::Ethernet_Activate()
{
    showChannel(true);
    globalSettings.setUseGateway(true);
    // Stores the shown address too, so choosing the gateway without editing the fields still keeps
    // its address.
    storeGatewayAddress();
}

void MainWindow::Com_Activate()
{
    showChannel(false);
    globalSettings.setUseGateway(false);
}

void MainWindow::storeGatewayAddress()
{
    // The host is trimmed; a port that is not a number is stored as 0.
    globalSettings.setGateway(tcpIpSettingWidget->ipEdit->text().trimmed(),
                              tcpIpSettingWidget->portEdit->text().toInt());
}

void MainWindow::restoreConnection()
{
    // An empty host or a port of 0 leaves the fields as designed.
    if (!globalSettings.gatewayHost().isEmpty())
        tcpIpSettingWidget->ipEdit->setText(globalSettings.gatewayHost());
    if (globalSettings.gatewayPort() > 0)
        tcpIpSettingWidget->portEdit->setText(QString::number(globalSettings.gatewayPort()));
    // The device-data mode talks over the serial port only.
    showChannel(globalSettings.useGateway() && mbModeActive);
}

void MainWindow::presetGateway(const QString& host, quint16 port)
{
    // For this run only: the store, and with it settings.xml, keeps the stored channel.
    tcpIpSettingWidget->ipEdit->setText(host);
    // showChannel writes nothing to the store.
    tcpIpSettingWidget->portEdit->setText(QString::number(port));
    showChannel(true);
}

bool MainWindow::openSerialPort()
{
    if (link->open())
        return true;
    QMessageBox::critical(this, tr("Error"), link->errorString());
    return false;
}

void MainWindow::closeSerialPort()
{
    // Guarded, so closing a port that is already closed changes nothing.
    if (serial->isOpen())
        serial->close();
}

void MainWindow::handleError(QSerialPort::SerialPortError error)
{
    link->serialError(error);
}

void MainWindow::mb_sendRequest(quint8 slaveAddress, quint16 firstRegister, quint16 count)
{
    pollCycle->sendRequest(slaveAddress, firstRegister, count);
}

void MainWindow::reconnectSocket()
{
    if (TCP_IP_Mode && socketPollActive)
        link->redial();
}

void MainWindow::startMbPoll()
{
    closeSerialPort();
    serialPollActive = true;
    openSerialPort(); // polling runs even without the port: its groups turn silent
    startPolling();
}

void MainWindow::startSocketPoll()
{
    // The flag is set after open(), unlike the serial start; the first step comes from
    // startPolling.
    link->open(); // dials; the first request waits for the connection
    socketPollActive = true;
    startPolling();
}

void MainWindow::startPolling()
{
    // Each start begins from a fresh master state, then makes one immediate step instead of
    // waiting for the timer.
    modbusMasterInit(&mstatus);
    pollCycle->start();
    pollTimer->start();
    stageSwitcher();
}

void MainWindow::stopMbPoll()
{
    // The flag is cleared first, so a timeout that is already queued finds stageSwitcher idle.
    serialPollActive = false;
    closeSerialPort();
    pollTimer->stop();
}

void MainWindow::stopSocketPoll()
{
    socketPollActive = false;
    link->close();
    pollTimer->stop();
}

void MainWindow::readData()
{
    read_QIODevice(serial);
}

void MainWindow::SocketRead()
{
    read_QIODevice(socket);
}

// ---- Polling cycle --------------------------------------------------------------------------

void MainWindow::stageSwitcher()
{
    // Timeouts that arrive after a stop do nothing.
    if (serialPollActive || socketPollActive)
        pollCycle->step();
}

void MainWindow::read_QIODevice(QIODevice* channel)
{
    pollCycle->readFrom(channel);
}

void MainWindow::masterdump()
{
    pollCycle->masterdump();
}

void MainWindow::resetPollingState()
{
    pollCycle->restart();
}

void MainWindow::setStatusColour(bool ok)
{
    // Every answer reports its state: a style sheet set again would re-polish the bar each time.
    const QString sheet = ok ? QStringLiteral("color: green") : QStringLiteral("color: red");
    if (ui->statusBar->styleSheet() != sheet)
        ui->statusBar->setStyleSheet(sheet);
}

void MainWindow::resetModbusSensorInformation()
{
    Modbus_Setting_Widget* panel = modbusSettingWidget;
    // The panel is refilled when it is shown (setCurrentMode); while hidden, the poll steps
    // need not keep it current.
    if (!panel || !pollCycle || ui->stacked_widget->currentWidget() != panel)
        return;
    // Channel dat + j of a group's device feeds the group's j-th cell.
    QStringList names;
    for (int g = 1; g <= 6 && g < groups.size(); ++g) {
        // Only groups whose device address text equals the panel's shown address name channels.
        if (get_sb_group_value(g) != panel->addressValue->text())
            continue;
        const int dat = get_sb_dat_value_v(g);
        for (int j = 0; j < groups[g]->getSize(); ++j) {
            // Group 2 with first channel 4 and three cells names channels 4, 5 and 6; the list is
            // padded with empty names below them, and channels outside 0..channelCount-1 are
            // skipped.
            const int channel = dat + j;
            if (channel < 0 || channel >= Modbus_Setting_Widget::channelCount)
                continue;
            while (names.size() <= channel)
                names.append(QString());
            names[channel] = cellName(groups[g]->getBattery(j)->getID() + 1, g, j + 1);
        }
    }
    panel->setChannelNames(names);
    SensorLinkInput in;
    in.polling = serialPollActive || socketPollActive;
    in.shownAddress = panel->addressValue->text();
    for (int g : pollCycle->silentGroups())
        in.silentAddresses.append(get_sb_group_value(g));
    in.polledAddresses = mbDevsAddrs;
    for (int source : pollCycle->rowSources())
        in.rowSources.append(source);
    in.sensorInfo = sensorInfo;
    // sensorLinkView decides the link state and the row of sensorInfo; values are shown only in
    // the Connected state.
    const SensorLinkView view = sensorLinkView(in);
    panel->setLinkState(view.state);
    if (view.state != Modbus_Setting_Widget::LinkState::Connected) {
        panel->clearValues();
        return;
    }
    panel->showSensorRecord(sensorInfo.at(view.row));
    if (view.channels) {
        const auto& regs = pollCycle->registers(view.row);
        // The row's first 128 registers fill the panel's channel table.
        panel->showChannels(regs.data(), regs.data() + 128);
    } else {
        panel->clearChannels();
    }
}

void MainWindow::showGroupValues(bool show)
{
    for (int i = 0; i < containers.size() && i + 1 < groups.size(); ++i) {
        containers[i]->showValues(show);
        if (show)
            groups[i + 1]->updateValues();
        // Hidden groups also ignore their averages.
        groups[i + 1]->ignoreAverageValues(!show);
    }
}

void MainWindow::setPollControlsEnabled(bool enabled)
{
    groupsSettingsWindow->ui_groupBox_setEnabled(enabled);
    ui->cmb_com->setEnabled(enabled);
    tcpIpSettingWidget->ethernetBox->setEnabled(enabled);
    tcpIpSettingWidget->comBox->setEnabled(enabled);
}

void MainWindow::on_pb_stop_start_clicked()
{
    // The device-data mode always runs on the serial port; a running worker is stopped here
    // whatever the transport flag says.
    if (!mbModeActive || workerRunning) {
        startStopDeviceData();
        return;
    }
    if (mbDevsAddrs.isEmpty()) {
        QMessageBox::critical(this, tr("Error"), tr("В группы не добавлены батареи!"));
        return;
    }
    // The running flag of the current transport decides between stop and start.
    if (TCP_IP_Mode ? socketPollActive : serialPollActive) {
        if (TCP_IP_Mode)
            stopSocketPoll();
        else
            stopMbPoll();
        // Restores communication alarms before cleanBatteriesState turns every cell Off.
        endDataLoss();
        cleanBatteriesState();
        ui->pb_stop_start->setText(tr("Старт"));
        showGroupValues(false);
        alarms->setMonitoring(false);
        resetModbusSensorInformation();
        setPollControlsEnabled(true);
        pollCycle->stop();
        ui->statusBar->setStyleSheet(QString());
        statusMessageLabel->setText(tr("Опрос остановлен"));
    } else {
        // false: an operator is present, so a channel failure is shown in a dialog.
        startModbusPolling(false);
    }
}

void MainWindow::startModbusPolling(bool unattended)
{
    showGroupValues(true);
    setPollControlsEnabled(false);
    statusMessageLabel->clear();
    if (TCP_IP_Mode) {
        startSocketPoll();
    } else {
        // Stored only for the serial transport; the gateway path leaves the stored port alone.
        globalSettings.setComport(getCurrentComport()); // started on it: the operator's port
        closeSerialPort();
        serialPollActive = true;
        // Polling runs even without the port: the link tries to open it again before each
        // request, and its groups are without data meanwhile.
        if (!link->open()) {
            if (unattended)
                showChannelProblem(link->errorString());
            else
                QMessageBox::critical(this, tr("Error"), link->errorString());
        }
        startPolling();
    }
    ui->pb_stop_start->setText(tr("Стоп"));
    alarms->setMonitoring(true);
    resetModbusSensorInformation();
}

void MainWindow::showChannelProblem(const QString& text)
{
    statusMiddleLabel->setStyleSheet(QStringLiteral("color: red"));
    statusMiddleLabel->setText(tr("Канал не открыт: %1; повтор каждые несколько секунд").arg(text));
    linkLostShown = true;
}

void MainWindow::autoStartPolling()
{
    // Does nothing when any exchange already runs.
    if (workerRunning || serialPollActive || socketPollActive)
        return;
    if (!mbModeActive) {
        // The device-data worker opens the port itself and reports its failures.
        if (ui->cmb_com->currentText().isEmpty())
            showChannelProblem(tr("не выбран COM-порт"));
        else
            startStopDeviceData();
        return;
    }
    if (mbDevsAddrs.isEmpty()) {
        statusWarningLabel->setText(tr("В группы не добавлены батареи!"));
        return;
    }
    startModbusPolling(true);
}

// ---- Operating mode -------------------------------------------------------------------------

static QGroupBox* transportBox(QWidget* page, const char* name)
{
    // Looked up by object name; a null page or a missing box gives null, which setBoxEnabled
    // accepts.
    return page ? page->findChild<QGroupBox*>(QLatin1String(name)) : nullptr;
}

static void setBoxEnabled(QGroupBox* box, bool enabled)
{
    if (box)
        box->setEnabled(enabled);
}

static void setModbusOnlySettingsShown(GroupsSettingsWindow* page, bool modbus)
{
    for (int n = 1; n <= 6; ++n) {
        page->sensorSettingsButton(n)->setVisible(modbus);
        page->sensorSettingsLabel(n)->setVisible(modbus);
    }
    // The line settings can be edited only in the Modbus mode.
    QWidget* const line[] = {page->lbBaudRate, page->cbBaudRate, page->lbParity,
                             page->cbParity,   page->lbStopBits, page->cbStopBits};
    for (QWidget* w : line)
        w->setEnabled(modbus);
}

void MainWindow::on_action_Tavrix_triggered()
{
    mbModeActive = false;
    // This mode always uses the serial port, so the gateway box is disabled and unchecked below.
    TCP_IP_Mode = false;
    groupsSettingsWindow->ui_setModeModbus(false);
    statusMessageLabel->hide();
    statusWarningLabel->hide();
    setMbMenu(false);
    setModbusOnlySettingsShown(groupsSettingsWindow, false);
    groupsSettingsWindow->loadSettings();
    if (QGroupBox* ethernet = transportBox(tcpIpSettingWidget, "ethernetBox")) {
        ethernet->setEnabled(false);
        ethernet->setChecked(false);
    }
    if (QGroupBox* com = transportBox(tcpIpSettingWidget, "comBox"))
        com->setChecked(true);
}

void MainWindow::on_action_Modbus_triggered()
{
    // The mode cannot change under a running exchange (the first visit of the settings page
    // asks for the Modbus mode even then).
    if (workerRunning) {
        // The radio is set back to the other mode, so the page shows the mode that is still in
        // force.
        groupsSettingsWindow->ui_setModeModbus(false);
        return;
    }
    mbModeActive = true;
    QGroupBox* ethernet = transportBox(tcpIpSettingWidget, "ethernetBox");
    // The transport follows the Ethernet box's check state; a missing box means serial.
    TCP_IP_Mode = ethernet && ethernet->isChecked();
    groupsSettingsWindow->ui_setModeModbus(true);
    statusMessageLabel->show();
    statusWarningLabel->show();
    setMbMenu(true);
    setModbusOnlySettingsShown(groupsSettingsWindow, true);
    groupsSettingsWindow->loadSettings();
    setBoxEnabled(ethernet, true);
}

// ---- Device-data mode -----------------------------------------------------------------------

DeviceDataLine MainWindow::deviceDataLine() const
{
    // The same applied line parameters that the Modbus link uses.
    const SerialLineParameters p = lineParameters();
    DeviceDataLine line;
    line.portName = p.portName;
    line.baudRate = p.baudRate;
    line.parity = p.parity;
    line.stopBits = p.stopBits;
    return line;
}

void MainWindow::startStopDeviceData()
{
    if (!workerRunning) {
        // An index of -1 means the port list is empty.
        if (ui->cmb_com->currentIndex() < 0 || ui->cmb_com->currentText().isEmpty()) {
            QMessageBox::critical(this, tr("Error"),
                                  tr("Не выбран COM-порт! Обмен с МСД идёт только через "
                                     "последовательный порт."));
            return;
        }
        groupsSettingsWindow->ui_groupBox_setEnabled(false);
        ui->cmb_com->setEnabled(false);
        setBoxEnabled(transportBox(tcpIpSettingWidget, "ethernetBox"), false);
        setBoxEnabled(transportBox(tcpIpSettingWidget, "comBox"), false);
        // The worker opens the port itself: the window's Modbus channel must let go of it.
        stopMbPoll();

        // Stops any earlier run before the new line is set and the worker starts again.
        worker.stop();
        worker.setLine(deviceDataLine());
        workerRunning = true;
        worker.start();
        ui->pb_stop_start->setText(tr("Стоп"));
        alarms->setMonitoring(true);
        globalSettings.setComport(ui->cmb_com->currentText());
        statusMiddleLabel->clear();
        showGroupValues(true);
        return;
    }

    worker.stop();
    // Waits at most 2000 ms; on timeout it logs and goes on stopping anyway.
    if (!worker.waitFor(2000))
        qCWarning(lcApp) << "device data: worker thread did not finish within 2000 ms";
    workerRunning = false;
    endDataLoss();
    for (QList<Battery>& row : batteries)
        for (Battery& b : row)
            b.clear();
    showGroupValues(false);
    ui->pb_stop_start->setText(tr("Старт"));
    alarms->setMonitoring(false);
    groupsSettingsWindow->ui_groupBox_setEnabled(true);
    ui->cmb_com->setEnabled(true);
    setBoxEnabled(transportBox(tcpIpSettingWidget, "comBox"), true);
    statusMiddleLabel->clear();
}

void MainWindow::dataArrivedHandler(DevicesGuiData devices_data)
{
    if (!workerRunning)
        return; // late data of a stopped exchange
    // Returns whether any device answered; the callbacks raise or end each cell's communication
    // alarm.
    const bool anyAnswer = DeviceDataMapper::apply(
        devices_data, batteries,
        [this](Battery* bat) { alarms->communicationLost(bat, AlarmSource::NoLink); },
        [this](Battery* bat) { alarms->communicationRestored(bat); });
    if (anyAnswer)
        statusMiddleLabel->clear(); // the line works again
    // Chart container i is refreshed with group i + 1, as Start/Stop pairs them.
    for (int i = 0; i < containers.size(); ++i) {
        groups[i + 1]->updateValues();
        containers[i]->updateValues();
    }
    updateBatteriesState();
    for (int g = 1; g <= containers.size() && g < groups.size(); ++g)
        mqtt->publishGroup(groups[g]);
    // A pass is recorded for all six groups; groups with no active cell leave gaps.
    for (int g = 1; g <= 6; ++g)
        recordPass(g);
}

void MainWindow::recordPass(int group)
{
    if (group < 1 || group > 6 || group >= groups.size())
        return;
    MKPGroup* g = groups[group];
    HistoryPass pass;
    pass.epochMs = QDateTime::currentMSecsSinceEpoch();
    pass.group = group;
    for (int i = 0; i < g->getSize(); ++i) {
        const Battery* b = g->getBattery(i);
        // Only cells that are not turned off go into the pass.
        if (!b->isTurnedOff())
            pass.cells.append(
                {b->getID(), group, b->getVolt(), b->getTemperature(), b->getState()});
    }
    if (pass.cells.isEmpty())
        return; // a silent device: a gap
    pass.avgVoltage = g->getAverageVoltage();
    pass.avgTemperature = g->getAverageTemperature();
    // Created on the first non-empty pass, at a relative default path in the working directory,
    // the same store main's CSV export reads.
    if (!history) {
        history = new HistoryStore(HistoryStore::defaultPath(), this);
        connect(history, &HistoryStore::storeFailed, this, [this](const QString& text) {
            ui->statusBar->showMessage(text);
            journalFault(true, tr("История: %1").arg(text));
        });
        connect(history, &HistoryStore::storeResumed, this, [this] {
            ui->statusBar->clearMessage();
            journalFault(false, tr("История записывается снова"));
        });
    }
    history->record(pass);
}

TrendLimits MainWindow::trendLimits() const
{
    // The warning limits: the lines the operator should not see a cell cross.
    const AbsoluteLimits l = globalSettings.absoluteLimits();
    // A limit that isLimitOn rejects becomes nullopt, so no line is drawn for it.
    const auto on = [](double v) { return isLimitOn(v) ? std::optional<double>(v) : std::nullopt; };
    TrendLimits t;
    t.voltMin = on(l.voltWarnLow);
    t.voltMax = on(l.voltWarnHigh);
    t.tempMax = on(l.tempWarnHigh);
    return t;
}

void MainWindow::journalFault(bool started, const QString& text)
{
    journal->post(Event::note(EventKind::Fault, 0, 0, started, false, text));
}

void MainWindow::openTrend(const QVector<int>& batteries, const QVector<int>& groups)
{
    // The alarm marks are rebuilt from the journal at every opening, so they include events filed
    // since.
    trendWidget->setAlarmMarks(TrendWidget::marksFromEvents(journal->getEvents()));
    trendWidget->showSeries(batteries, groups);
    rb_trends->setChecked(true);
    setCurrentMode(6);
}

void MainWindow::buildAlarmPage()
{
    alarmListWidget = new AlarmListWidget(alarms);
    // Added last, and its index is used as the button's id, so setCurrentMode works for it as
    // well.
    alarmListPage = ui->stacked_widget->addWidget(alarmListWidget);
    pageButtons->addButton(rb_alarms, alarmListPage);

    pb_silence = new QPushButton(tr("Заглушить"), ui->scrollAreaWidgetContents);
    pb_silence->setObjectName(QStringLiteral("pb_silence"));
    pb_silence->setMinimumHeight(40);
    pb_silence->setToolTip(tr("Выключить звук текущих аварий, не подтверждая их (F9)"));
    // Both buttons share the designed cell of "Подтвердить аварии".
    ui->gridLayout->removeWidget(ui->pb_confirm_crashes);
    auto* confirmBox = new QVBoxLayout;
    confirmBox->addWidget(ui->pb_confirm_crashes);
    confirmBox->addWidget(pb_silence);
    ui->gridLayout->addLayout(confirmBox, 10, 0, 1, 2);
    connect(pb_silence, &QPushButton::clicked, alarms, &AlarmAnnunciator::silence);
    auto* silenceKey = new QShortcut(QKeySequence(Qt::Key_F9), this);
    connect(silenceKey, &QShortcut::activated, alarms, &AlarmAnnunciator::silence);

    connect(alarms, &AlarmAnnunciator::shelvingChanged, this,
            [this](const AlarmShelving& s, bool started) {
                int group = 0;
                // Id 19 is batteries[2][3]; an id outside 0..127, such as -1, is filed under group
                // 0.
                if (s.battery >= 0 && s.battery < 128)
                    group = batteries[s.battery / 8][s.battery % 8].getGroupId();
                journalNote(EventKind::Shelving, group, s.battery,
                            AlarmListModel::shelvingNote(s, started), started);
            });
}

void MainWindow::showAlarmList()
{
    rb_alarms->setChecked(true);
    setCurrentMode(alarmListPage);
}

void MainWindow::journalNote(EventKind kind, int group, int battery, const QString& text,
                             bool started)
{
    // battery: the id 0..127, or -1 for a line about no one cell.
    journal->post(Event::note(kind, group, battery >= 0 ? battery + 1 : 0, started, false, text));
    emit journalNoted(group, battery, text, started);
}

int MainWindow::groupOfDevice(int address) const
{
    // The lowest group with that address wins; an unknown address gives 0.
    for (int g = 1; g <= 6; ++g)
        if (get_sb_group_value_v(g) == address)
            return g;
    return 0;
}

void MainWindow::comErrorHandler(const QString& text, unsigned int code)
{
    // Errors that arrive after a stop are ignored.
    if (!workerRunning)
        return;
    statusMiddleLabel->setStyleSheet(QStringLiteral("color: red"));
    statusMiddleLabel->setText(tr("Ошибка обмена с МСД: %1 (код %2)").arg(text).arg(code));
}

// ---- Sensor service -------------------------------------------------------------------------

void MainWindow::buildSensorPanel()
{
    modbusSettingWidget = new Modbus_Setting_Widget;
    Modbus_Setting_Widget* p = modbusSettingWidget;
    const struct
    {
        QPushButton* button;
        QLineEdit* edit;
        void (MainWindow::*request)();
    } rows[] = {
        {p->addressRegisterWrite, p->addressRegisterEdit, &MainWindow::AdressRegisterRec},
        {p->sensorNumberWrite, p->sensorNumberEdit, &MainWindow::Sensor_Calibration_Rec},
        {p->calibrationWrite, p->calibrationEdit, &MainWindow::VCalibration_Rec},
        {p->tempCorrectionWrite, p->tempCorrectionEdit, &MainWindow::Temperature_Correction_Rec},
        {p->baudWrite, nullptr, &MainWindow::Baud_Rec_Function},
        {p->parityWrite, nullptr, &MainWindow::Parity_Rec_Function},
        {p->stopBitsWrite, nullptr, &MainWindow::StopBit_Rec_Function},
    };
    // A click on the button and Enter in its field, where there is one, send the same request.
    for (const auto& row : rows) {
        connect(row.button, &QPushButton::clicked, this, row.request);
        if (row.edit)
            connect(row.edit, &QLineEdit::returnPressed, this, row.request);
    }
}

Modbus_Setting_Widget* MainWindow::sensorPanel()
{
    if (!modbusSettingWidget) {
        buildSensorPanel();
        QWidget* place = ui->stacked_widget->widget(4);
        // Inserting at 4 pushes the placeholder to 5; removing it brings the service panel back to
        // index 4 and keeps 5 and 6 unchanged.
        ui->stacked_widget->insertWidget(4, modbusSettingWidget);
        ui->stacked_widget->removeWidget(place);
        delete place;
    }
    return modbusSettingWidget;
}

void MainWindow::buildSensorWriter()
{
    // The writer is handed sensorPanel itself, so the panel is built only when a write needs it.
    sensorWriter = new SensorParameterWriter(
        link, pollTimer, pollCycle, [this] { return sensorPanel(); }, &mstatus, &pollWasActive,
        this);
    connect(sensorWriter, &SensorParameterWriter::audit, this,
            [this](int slave, const QString& text) {
                journalNote(EventKind::ParameterWrite, groupOfDevice(slave), -1, text, false);
            });
}

void MainWindow::openSensorPanel(int group)
{
    setCurrentMode(4);
    // Set after setCurrentMode has built the panel, then refreshed for the new address.
    sensorPanel()->addressValue->setText(get_sb_group_value(group));
    resetModbusSensorInformation();
}

void MainWindow::sensor_modbus_setting_menu_btn1()
{
    openSensorPanel(1);
}
void MainWindow::sensor_modbus_setting_menu_btn2()
{
    openSensorPanel(2);
}
void MainWindow::sensor_modbus_setting_menu_btn3()
{
    openSensorPanel(3);
}
void MainWindow::sensor_modbus_setting_menu_btn4()
{
    openSensorPanel(4);
}
void MainWindow::sensor_modbus_setting_menu_btn5()
{
    openSensorPanel(5);
}
void MainWindow::sensor_modbus_setting_menu_btn6()
{
    openSensorPanel(6);
}

void MainWindow::Baud_Rec_Function()
{
    sensorWriter->request(SensorParameterWriter::Speed);
}
void MainWindow::Parity_Rec_Function()
{
    sensorWriter->request(SensorParameterWriter::Parity);
}
void MainWindow::StopBit_Rec_Function()
{
    sensorWriter->request(SensorParameterWriter::StopBits);
}
void MainWindow::Sensor_Calibration_Rec()
{
    sensorWriter->request(SensorParameterWriter::SensorNumber);
}
void MainWindow::Temperature_Correction_Rec()
{
    sensorWriter->request(SensorParameterWriter::TemperatureCorrection);
}
void MainWindow::VCalibration_Rec()
{
    sensorWriter->request(SensorParameterWriter::CalibrationVoltage);
}
void MainWindow::AdressRegisterRec()
{
    sensorWriter->request(SensorParameterWriter::AddressRegister);
}

// The deferred sends; the writer's own quiet-period timer runs the same code.
void MainWindow::Baud_Rec_Function_Timeout_Fix()
{
    sensorWriter->send(SensorParameterWriter::Speed);
}
void MainWindow::Parity_Rec_Function_Timeout_Fix()
{
    sensorWriter->send(SensorParameterWriter::Parity);
}
void MainWindow::StopBit_Rec_Function_Timeout_Fix()
{
    sensorWriter->send(SensorParameterWriter::StopBits);
}
void MainWindow::Sensor_Calibration_Rec_Timeout_Fix()
{
    sensorWriter->send(SensorParameterWriter::SensorNumber);
}
void MainWindow::Temperature_Correction_Rec_Timeout_Fix()
{
    sensorWriter->send(SensorParameterWriter::TemperatureCorrection);
}
void MainWindow::VCalibration_Rec_Timeout_Fix()
{
    sensorWriter->send(SensorParameterWriter::CalibrationVoltage);
}
void MainWindow::AdressRegisterRec_Timeout_Fix()
{
    sensorWriter->send(SensorParameterWriter::AddressRegister);
}
