#pragma once

#include "config/globalsettings.h"
#include "fieldbus/workerobject.h"
#include "model/battery.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QSerialPort>

class AlarmAnnunciator;
class AudioSignals;
class GroupContainerWidget;
class GroupsSettingsWindow;
class Journal;
class JournalWidget;
class MKPGroup;
class QButtonGroup;
class QLabel;
class QRadioButton;
class QTcpSocket;
class QTimer;
class QVBoxLayout;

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
    QWidget* modbusSettingWidget = nullptr;
    QWidget* tcpIpSettingWidget = nullptr;

    QLabel* statusMessageLabel = nullptr;
    QLabel* statusMiddleLabel = nullptr;
    QLabel* statusWarningLabel = nullptr;
    QRadioButton* rb_modbus_setting = nullptr;
    QRadioButton* rb_tcp_ip_setting = nullptr;

    QSerialPort* serial = nullptr;
    QTcpSocket* socket = nullptr;
    QTimer* pollTimer = nullptr;

    // Alarm sounds and the decisions behind them (journal requests, which sound, confirmation).
    AudioSignals* audio = nullptr;
    AlarmAnnunciator* alarms = nullptr;

    // Position of each polled device address in mbDevsAddrs.
    QMap<int, int> devAddrIndex;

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

signals:
    void startWarningSound();
    void startCrashSound();
    void stopSounds();
    void addJournalEvent(Battery* bat, bool isStarted, bool isConfirmed, bool saveIntoFile);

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
    void stackedWidgetIndexChanged(int index);
    void on_action_Tavrix_triggered();
    void on_action_Modbus_triggered();
    void handleError(QSerialPort::SerialPortError error);
    void stageSwitcher();
    void on_action_pdf_triggered();
    void sensor_modbus_setting_menu_btn1();
    void sensor_modbus_setting_menu_btn2();
    void sensor_modbus_setting_menu_btn3();
    void sensor_modbus_setting_menu_btn4();
    void sensor_modbus_setting_menu_btn5();
    void sensor_modbus_setting_menu_btn6();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mbSerialSetup();
    void startStopDeviceData();
    DeviceDataLine deviceDataLine() const;
    void showGroupValues(bool shown);
    void buildTileGrid();
    void buildTopBar();

    bool settingsPageOpenedOnce = false;
};
