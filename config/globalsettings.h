#pragma once

#include "mqtt/mqttsettings.h"

#include <QList>
#include <QString>

struct MKPSettings;

// The one settings store: loaded from settings.xml at start-up and written back when the
// operator applies the groups settings page.
class GlobalSettings
{
public:
    GlobalSettings();

    void setDefaultSettings();

    void setMKPSettings(MKPSettings* s) { mkpSettings = s; }
    MKPSettings* getMKPSettings() const { return mkpSettings; }

    int getGroupId(int msd, int mkp) const;
    bool setGroupId(int msd, int mkp, int groupId);

    bool warningAlarmActive() const { return warningAlarm; }
    void setWarningAlarm(bool on) { warningAlarm = on; }
    bool emergencyAlarmActive() const { return emergencyAlarm; }
    void setEmergencyAlarm(bool on) { emergencyAlarm = on; }

    double getJournalSize() const { return journalSize; }
    void setJournalSize(double mb) { journalSize = mb; }

    QString getComport() const { return comPort; }
    void setComport(const QString& port) { comPort = port; }

    bool getMode() const { return mode == QLatin1String("true"); }

    int getMbAddressByGroup(int group) const;
    int getMbDatByGroup(int group) const;

    QString GetBaudRate() const { return baudRate; }
    void SetBaudRate(const QString& s) { baudRate = s; }
    QString GetParity() const { return parity; }
    void SetParity(const QString& s) { parity = s; }
    QString GetStopBit() const { return stopBit; }
    void SetStopBit(const QString& s) { stopBit = s; }

    MqttSettings getMqttSettings() const { return mqtt; }
    void setMqttSettings(const MqttSettings& s) { mqtt = s; }

    bool loadSettings(const QString& path);
    bool saveSettings(const QString& path);

    // The document saveSettings writes, as text.
    QString toXml() const;

private:
    QList<int> groupIds;
    bool warningAlarm = true;
    bool emergencyAlarm = true;
    double journalSize = 1.02;
    MKPSettings* mkpSettings = nullptr;
    QString comPort;
    QString mode;
    QString modbusAddr[6];
    QString dat[6];
    QString baudRate;
    QString parity;
    QString stopBit;
    MqttSettings mqtt;
};
