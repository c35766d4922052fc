#pragma once

#include "config/groupaddresseditor.h"
#include "model/absolutelimits.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class MqttSettingsWidget;
class Battery;
class GlobalSettings;
class MKPGroup;
struct MKPSettings;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace Ui {
class GroupsSettingsWindow;
}

// The page on which the operator distributes the batteries over the groups, sets the device
// addresses, thresholds, alarm sounds, journal size and serial-line parameters. Everything is
// a pending edit until Apply; Cancel reloads from the model.
class GroupsSettingsWindow : public QWidget, public GroupAddressEditor
{
    Q_OBJECT
public:
    explicit GroupsSettingsWindow(QWidget* parent = nullptr);
    ~GroupsSettingsWindow() override;

    Ui::GroupsSettingsWindow* ui;

    QRadioButton* rbModeModbus;
    QRadioButton* rbModeTavrix;
    QGridLayout* modeLayout;
    QLabel* lbBaudRate;
    QComboBox* cbBaudRate;
    QLabel* lbParity;
    QComboBox* cbParity;
    QLabel* lbStopBits;
    QComboBox* cbStopBits;
    QIcon settingIcon;
    QPushButton* pbSensorSettings1;
    QPushButton* pbSensorSettings2;
    QPushButton* pbSensorSettings3;
    QPushButton* pbSensorSettings4;
    QPushButton* pbSensorSettings5;
    QPushButton* pbSensorSettings6;
    QLabel* lbSensorSettings1;
    QLabel* lbSensorSettings2;
    QLabel* lbSensorSettings3;
    QLabel* lbSensorSettings4;
    QLabel* lbSensorSettings5;
    QLabel* lbSensorSettings6;

    // The cells' own limits (volts, °C; empty: off) beside the deviation thresholds, and the
    // start-up switch.
    QLineEdit* lineEdit_warnAbsVoltLow;
    QLineEdit* lineEdit_warnAbsVoltHigh;
    QLineEdit* lineEdit_warnAbsTempHigh;
    QLineEdit* lineEdit_crashAbsVoltLow;
    QLineEdit* lineEdit_crashAbsVoltHigh;
    QLineEdit* lineEdit_crashAbsTempHigh;
    QCheckBox* chb_autoStart;
    // Publishing to an MQTT broker, applied with the rest.
    MqttSettingsWidget* mqttSettings;

    // The last Apply took effect (it was not refused).
    bool settingsApplied = false;

    void setGlobalSettings(GlobalSettings* s) { globalSettings = s; }
    GlobalSettings* getGlobalSettings() const override { return globalSettings; }
    int shownAddress(int n) const override;
    int shownChannel(int n) const override;
    void showAddress(int n, int value) override;
    void showChannel(int n, int value) override;
    void setGroups(QList<MKPGroup*>* g) { groups = g; }
    void setBatteries(QList<QList<Battery>>* b) { batteries = b; }

    void loadSettings();
    void ui_setModeModbus(bool modbus);
    void ui_groupBox_setEnabled(bool enabled);
    void set_mbDevAddrs();

    void setGroup(QListWidget* list, Battery& battery, MKPGroup* group);
    void inOutGroup(QListWidget* to, QListWidget* from);
    void OutAllItems(QListWidget* list);

    // Group N = 1..6 widgets; null outside that range.
    QListWidget* groupList(int n) const;
    QPushButton* sensorSettingsButton(int n) const;
    QLabel* sensorSettingsLabel(int n) const;

    // The first rule the thresholds (volts and °C) and the journal size (MB) break, as the
    // operator is told it, or an empty string when they are acceptable.
    static QString validate(const MKPSettings& s, double journalSize);

    // A number typed by the operator: point or comma as decimal separator; anything that is not
    // a finite number reads as 0.
    static double readNumber(const QString& text);

    // The six limit fields as limits: an empty field is off. False when a field holds something
    // that is not a number.
    bool readAbsoluteLimits(AbsoluteLimits* limits) const;

    // Tells the operator, once the event loop runs and without blocking it, what loading the
    // settings refused; nothing when the report is empty.
    static void showLoadReport(QWidget* parent, const QString& report);

signals:
    void groupsChanged();
    // "Применить" took effect (after groupsChanged and the save): every setting is in the store.
    void applied();
    // Apply changed thresholds, limits or a group: one line for the journal per change.
    void settingsChangeNoted(int group, const QString& text);

public slots:
    void on_pbInGroup1_clicked();
    void on_pbInGroup2_clicked();
    void on_pbInGroup3_clicked();
    void on_pbInGroup4_clicked();
    void on_pbInGroup5_clicked();
    void on_pbInGroup6_clicked();
    void on_pbOutGroup1_clicked();
    void on_pbOutGroup2_clicked();
    void on_pbOutGroup3_clicked();
    void on_pbOutGroup4_clicked();
    void on_pbOutGroup5_clicked();
    void on_pbOutGroup6_clicked();
    void on_pbOutAllGroup1_clicked();
    void on_pbOutAllGroup2_clicked();
    void on_pbOutAllGroup3_clicked();
    void on_pbOutAllGroup4_clicked();
    void on_pbOutAllGroup5_clicked();
    void on_pbOutAllGroup6_clicked();
    void on_pushButton_apply_clicked();
    void on_pushButton_cancel_clicked();

private:
    void buildModeBox();
    void buildSensorButtons();
    void buildLimitRows();
    void moveIn(int n);
    void moveOut(int n);

    GlobalSettings* globalSettings = nullptr;
    QList<MKPGroup*>* groups = nullptr;
    QList<QList<Battery>>* batteries = nullptr;
};
