#pragma once

#include "config/globalsettings.h"
#include "model/battery.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QSerialPort>

class AlarmAnnunciator;
class AudioSignals;
class GroupsSettingsWindow;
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
    QList<MKPGroup*> groups;
    QList<QList<Battery>> batteries;

    QVBoxLayout* chartsLayout = nullptr;
    QButtonGroup* pageButtons = nullptr;
    QButtonGroup* groupButtons = nullptr;

    GroupsSettingsWindow* groupsSettingsWindow = nullptr;
    QWidget* journalWidget = nullptr;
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
    void buildTileGrid();
    void buildTopBar();

    bool settingsPageOpenedOnce = false;
};
