#pragma once

#include <QList>
#include <QWidget>

class Battery;
class GlobalSettings;
class MKPGroup;

// The groups and thresholds settings page. Placeholder until the page is built.
class GroupsSettingsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit GroupsSettingsWindow(QWidget* parent = nullptr);
    ~GroupsSettingsWindow() override;

    void setGlobalSettings(GlobalSettings* s) { globalSettings = s; }
    void setGroups(QList<MKPGroup*>* g) { groups = g; }
    void setBatteries(QList<QList<Battery>>* b) { batteries = b; }

    void loadSettings() {}
    void ui_setModeModbus(bool) {}
    void ui_groupBox_setEnabled(bool) {}
    void set_mbDevAddrs() {}

    bool settingsApplied = false;

signals:
    void groupsChanged();

private:
    GlobalSettings* globalSettings = nullptr;
    QList<MKPGroup*>* groups = nullptr;
    QList<QList<Battery>>* batteries = nullptr;
};
