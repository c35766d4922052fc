#pragma once

#include "config/globalsettings.h"
#include "fieldbus/modbuslink.h"
#include "fieldbus/modbusmaster.h"
#include "fieldbus/workerobject.h"
#include "history/trendwidget.h"
#include "journal/event.h"
#include "model/battery.h"

#include <QList>
#include <QMainWindow>
#include <QSerialPort>
#include <QStringList>
#include <QVector>

#include <memory>

class AlarmAnnunciator;
class AlarmListWidget;
class AlarmSummaryWidget;
class AudioSignals;
class GroupContainerWidget;
class GroupsSettingsWindow;
class HistoryStore;
class TrendWidget;
class Journal;
class JournalWidget;
class MKPGroup;
class Modbus_Setting_Widget;
class MqttPublisher;
class PollCycle;
class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QTcpSocket;
class QTimer;
class TCP_IP_Setting_Widget;
class TileGridWidget;
class QVBoxLayout;
class SensorParameterWriter;

namespace Ui {
class MainWindow;
}

// The one window: it owns the whole running system and wires the subsystems together.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow* ui;

    // Model, owned by value and never moved (groups and tiles hold addresses into it).
    GlobalSettings globalSettings;
    MKPSettings mkpSettings;
    // Device-data mode: the worker polls the data-collection modules on its own thread.
    WorkerObject worker;
    bool workerRunning = false;
    QList<MKPGroup*> groups;
    QList<QList<Battery>> batteries;

    QList<GroupContainerWidget*> containers; // deviation charts of groups 1..6
    QVBoxLayout* chartsLayout = nullptr;
    QButtonGroup* pageButtons = nullptr;
    QButtonGroup* groupButtons = nullptr;

    GroupsSettingsWindow* groupsSettingsWindow = nullptr;
    Journal* journal = nullptr;
    JournalWidget* journalWidget = nullptr;
    TCP_IP_Setting_Widget* tcpIpSettingWidget = nullptr;

    QLabel* statusMessageLabel = nullptr;
    QLabel* statusMiddleLabel = nullptr;
    QLabel* statusWarningLabel = nullptr;
    QRadioButton* rb_modbus_setting = nullptr;
    QRadioButton* rb_tcp_ip_setting = nullptr;

    // The field-bus channel; serial and socket are its two channels.
    ModbusLink* link = nullptr;
    QSerialPort* serial = nullptr;
    QTcpSocket* socket = nullptr;
    QTimer* pollTimer = nullptr;

    // Modbus polling: the one master record, the cycle that drives it, what it learnt.
    ModbusMasterStatus mstatus;
    PollCycle* pollCycle = nullptr;
    QVector<QStringList> sensorInfo; // per polled device: 9 texts for the sensor panel
    bool serialPollActive = false;
    bool socketPollActive = false;
    bool pollWasActive = false; // the poll timer ran when the last sensor write was requested

    void mb_sendRequest(quint8 slaveAddress, quint16 firstRegister, quint16 count);
    bool openSerialPort();
    void closeSerialPort();
    void startMbPoll();
    // Starts polling as "Старт" does; unattended (at start-up), a channel that does not open
    // is shown in the status bar instead of a message box, and tried again.
    void startModbusPolling(bool unattended);
    // AutoStart: polling begins at start-up on the stored channel.
    void autoStartPolling();
    void showChannelProblem(const QString& text);
    void startSocketPoll();
    void stopMbPoll();
    void stopSocketPoll();
    void read_QIODevice(QIODevice* channel);
    void masterdump();
    // Back to the first device's first request, nothing outstanding (used by sensor writes).
    void resetPollingState();
    // Drops the gateway connection and opens it again to ipEdit:portEdit.
    void reconnectSocket();
    // Selects the gateway connection with the given address for this run (command line); the
    // stored channel stays as it is.
    void presetGateway(const QString& host, quint16 port);
    // The stored channel, gateway address and port shown on the communication page.
    void restoreConnection();
    // The gateway address and port as the page shows them, into the store.
    void storeGatewayAddress();
    void resetModbusSensorInformation();
    // Green or red text of the status bar, set only when it changes.
    void setStatusColour(bool ok);
    // Single-register writes of the service panel's parameters.
    SensorParameterWriter* sensorWriter = nullptr;
    // The service panel (page 4), built when it is first asked for: most runs never open it.
    Modbus_Setting_Widget* sensorPanel();

    // Alarm sounds and the decisions behind them (journal requests, which sound, confirmation).
    AudioSignals* audio = nullptr;
    AlarmAnnunciator* alarms = nullptr;
    // The top bar's count of the alarms and the group list's marks; the values page's grid.
    AlarmSummaryWidget* alarmSummary = nullptr;
    QLabel* groupMarks[6] = {};
    TileGridWidget* tileGrid = nullptr;
    // Groups and journal events to an MQTT broker, when one is configured.
    MqttPublisher* mqtt = nullptr;

    // The serial line as the settings page sets it, read each time the port is opened.
    SerialLineParameters lineParameters() const;
    ModbusLink::Settings linkSettings() const;

    QString getCurrentComport() const;
    void setCurrentComport(const QString& name);

    Battery& battery(int msd, int mkp) { return batteries[msd][mkp]; }

    // The alarm step for one battery: evaluates it and journals and sounds what changed. The
    // polling cycle calls it for each battery of the group it has just switched on or off.
    void runAlarmStep(Battery* bat);
    void updateBatteriesState();
    bool writeToJournal(Battery* bat, bool confirmed);
    void startStopAudio(Battery* bat);
    // Repaints the deviation charts of groups 1..6 from the model; run after each evaluation.
    void refreshCharts();
    // Hands the values of a group just evaluated to the history store (created on first use).
    void recordPass(int group);
    HistoryStore* history = nullptr;
    // The trend page (page 6) and its button; opened for batteries 0..127 and groups 1..6.
    TrendWidget* trendWidget = nullptr;
    QRadioButton* rb_trends = nullptr;
    void openTrend(const QVector<int>& batteries, const QVector<int>& groups);
    // The installation's absolute limits as the trend page draws them.
    TrendLimits trendLimits() const;
    // A fault of the program's own (a store, the journal, the broker) as a journal line.
    void journalFault(bool started, const QString& text);

    // The alarm list page, its page button, and "Заглушить" under "Подтвердить аварии".
    AlarmListWidget* alarmListWidget = nullptr;
    QRadioButton* rb_alarms = nullptr;
    QPushButton* pb_silence = nullptr;
    int alarmListPage = -1;
    // A line of the journal that is no alarm of a cell: shelving, sensor writes, settings
    // changes. group 0 and battery -1 when it concerns none.
    void journalNote(EventKind kind, int group, int battery, const QString& text, bool started);

signals:
    void startWarningSound();
    void startCrashSound();
    void stopSounds();
    void addJournalEvent(Battery* bat, bool isStarted, bool isConfirmed, bool saveIntoFile);
    // Each line that journalNote files.
    void journalNoted(int group, int battery, const QString& text, bool started);

public slots:
    void setCurrentMode(int index);
    void showEnabledGroup(int id);
    void showAllGroups();
    void updateGroupSelection();
    void on_chb_selection_clicked();
    void updateGroupsWidgetList(int first);
    void on_pb_stop_start_clicked();
    void dataArrivedHandler(DevicesGuiData devices_data);
    void comErrorHandler(const QString& text, unsigned int code);
    void closeEvent(QCloseEvent* event) override;
    void hideNoGroupWidgets(bool hide);
    void on_pb_confirm_crashes_clicked();
    void cleanBatteriesState();
    // The channel went down: every cell being polled is without data (an alarm each).
    void markPolledCellsWithoutData();
    // Polling stopped: the cells' loss-of-data alarms end.
    void endDataLoss();
    void stackedWidgetIndexChanged(int index);
    void on_action_Tavrix_triggered();
    void on_action_Modbus_triggered();
    void handleError(QSerialPort::SerialPortError error);
    void stageSwitcher();
    void on_action_pdf_triggered();
    // Opens the alarm list.
    void showAlarmList();
    void sensor_modbus_setting_menu_btn1();
    void sensor_modbus_setting_menu_btn2();
    void sensor_modbus_setting_menu_btn3();
    void sensor_modbus_setting_menu_btn4();
    void sensor_modbus_setting_menu_btn5();
    void sensor_modbus_setting_menu_btn6();
    void Baud_Rec_Function();
    void Parity_Rec_Function();
    void StopBit_Rec_Function();
    void Sensor_Calibration_Rec();
    void Temperature_Correction_Rec();
    void VCalibration_Rec();
    void AdressRegisterRec();
    void Baud_Rec_Function_Timeout_Fix();
    void Parity_Rec_Function_Timeout_Fix();
    void StopBit_Rec_Function_Timeout_Fix();
    void Sensor_Calibration_Rec_Timeout_Fix();
    void Temperature_Correction_Rec_Timeout_Fix();
    void VCalibration_Rec_Timeout_Fix();
    void AdressRegisterRec_Timeout_Fix();
    void Ethernet_Activate();
    void Com_Activate();
    void readData();
    void SocketRead();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mbSerialSetup();
    void startPolling();
    void startStopDeviceData();
    DeviceDataLine deviceDataLine() const;
    void buildTileGrid();
    void buildTopBar();
    void updateAlarmOverview();
    void buildCommunicationPage();
    void showGroupValues(bool show);
    void setPollControlsEnabled(bool enabled);
    // Shows the gateway (true) or the serial port as the channel in use.
    void showChannel(bool gateway);

    bool settingsPageOpenedOnce = false;
    bool linkLostShown = false; // the middle status label tells of a lost line

    class PollHost;
    std::unique_ptr<PollHost> pollHost;
    Modbus_Setting_Widget* modbusSettingWidget = nullptr; // see sensorPanel()
    void buildSensorPanel();
    void buildSensorWriter();
    void buildAlarmPage();
    int groupOfDevice(int address) const;
    void openSensorPanel(int group);
};
