#pragma once

#include "model/absolutelimits.h"
#include "mqtt/mqttsettings.h"

#include <QList>
#include <QString>
#include <QStringList>

struct MKPSettings;

// The one settings store and the one owner of the settings values: loaded from settings.xml at
// start-up and written back when the operator applies the groups settings page. The page shows
// and edits these values; the polling, the sensor service and the tiles read them here.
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
    void setMode(bool modbus) { mode = modbus ? QStringLiteral("true") : QStringLiteral("false"); }

    // The stored texts of groups 1..6 as integers: 0 when empty, -1 for another group number.
    int getMbAddressByGroup(int group) const;
    int getMbDatByGroup(int group) const;

    // Device address (1..247) and first channel (0..127) of groups 1..6 as they are polled: the
    // stored value, or the page's initial one when the file has none; -1 for another group.
    int deviceAddress(int group) const;
    int firstChannel(int group) const;
    // Out-of-range values are clamped as the page's spin boxes do; other groups are ignored.
    void setDeviceAddress(int group, int address);
    void setFirstChannel(int group, int channel);
    // Device addresses of the groups 1..6 that hold batteries, in group order.
    QList<int> polledDeviceAddresses() const;

    // Serial line, as texts of the page's selectors (what the file stores) and as values.
    QString GetBaudRate() const { return baudRateText; }
    void SetBaudRate(const QString& s) { baudRateText = s; }
    QString GetParity() const { return parityText; }
    void SetParity(const QString& s) { parityText = s; }
    QString GetStopBit() const { return stopBitText; }
    void SetStopBit(const QString& s) { stopBitText = s; }
    int baudRate() const;    // 2400 .. 38400; 19200 when none stored
    int parityIndex() const; // 0 none, 1 odd, 2 even; 1 when none stored
    int stopBits() const;    // 1 or 2; 1 when none stored
    void setBaudRate(int baud);
    void setParityIndex(int index);
    void setStopBits(int bits);
    static QStringList baudRateTexts();
    static QStringList parityTexts();
    static QStringList stopBitTexts();

    // Channel to the devices: the serial port or a TCP gateway. A file without them gives the
    // serial channel, no host and port 0.
    bool useGateway() const { return channel == QLatin1String("tcp"); }
    void setUseGateway(bool tcp);
    QString gatewayHost() const { return host; }
    int gatewayPort() const { return port.toInt(); }
    void setGateway(const QString& host, int port);

    // The cells' own limits, kept in the threshold record that every battery reads; all off
    // without a threshold record.
    AbsoluteLimits absoluteLimits() const;
    void setAbsoluteLimits(const AbsoluteLimits& limits);

    // Start polling at program start.
    bool autoStart() const { return autoStartText == QLatin1String("true"); }
    void setAutoStart(bool on);

    // Publishing to an MQTT broker; off while the host is empty.
    MqttSettings getMqttSettings() const { return mqtt; }
    void setMqttSettings(const MqttSettings& s) { mqtt = s; }

    bool loadSettings(const QString& path);
    bool saveSettings(const QString& path);

    // What the last load refused, in the operator's words; empty when it took everything.
    QString loadReport() const { return report; }
    // Where the last load kept a refused file; empty when it kept none.
    QString keptAsidePath() const { return keptAside; }
    // Why the last save failed.
    QString saveError() const { return lastSaveError; }

    // The document saveSettings writes, as text.
    QString toXml() const;

    // Bounds of what loadSettings reads.
    static constexpr qint64 maxFileSize = 1024 * 1024;
    static constexpr int maxDepth = 16;
    static constexpr int maxValueLength = 256;

private:
    struct Element;
    void apply(const QList<Element>& elements, QStringList* refused);
    void refuseFile(const QString& path, const QString& reason);
    QString keepAside(const QString& path, bool move);

    QList<int> groupIds;
    bool warningAlarm = true;
    bool emergencyAlarm = true;
    double journalSize = 1.02;
    MKPSettings* mkpSettings = nullptr;
    QString comPort;
    QString mode;
    QString modbusAddr[6];
    QString dat[6];
    QString baudRateText;
    QString parityText;
    QString stopBitText;
    // Elements newer than the ones above: written only when the file had them or they are set
    // to something other than what their absence means, so older files save back unchanged.
    QString channel;
    QString host;
    QString port;
    QString autoStartText;
    bool hasChannel = false;
    bool hasHost = false;
    bool hasPort = false;
    bool hasAutoStart = false;
    bool hasLimit[6] = {};

    QString report;
    QString keptAside;
    QString lastSaveError;
    MqttSettings mqtt;
};
