#include "globalsettings.h"

#include "app/globals.h"
#include "model/battery.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace {

constexpr int batteryCount = 128;

// Numbers in settings.xml are C-locale decimals; inf and nan are not thresholds anyone meant.
bool parseNumber(const QString& text, double* value)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool parseInt(const QString& text, int low, int high, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

QString number(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

GlobalSettings::GlobalSettings()
{
    for (int i = 0; i < batteryCount; ++i)
        groupIds.append(0);
}

void GlobalSettings::setDefaultSettings()
{
    while (groupIds.size() < batteryCount)
        groupIds.append(0);
    warningAlarm = true;
    emergencyAlarm = true;
    if (mkpSettings)
        clearSettings(mkpSettings);
}

int GlobalSettings::getGroupId(int msd, int mkp) const
{
    const int i = msd * 8 + mkp;
    if (i < 0 || i >= groupIds.size())
        return 0;
    return groupIds.at(i);
}

bool GlobalSettings::setGroupId(int msd, int mkp, int groupId)
{
    const int i = msd * 8 + mkp;
    if (i < 0 || i >= groupIds.size())
        return false;
    groupIds[i] = groupId;
    return true;
}

int GlobalSettings::getMbAddressByGroup(int group) const
{
    if (group < 1 || group > 6)
        return -1;
    return modbusAddr[group - 1].toInt();
}

int GlobalSettings::getMbDatByGroup(int group) const
{
    if (group < 1 || group > 6)
        return -1;
    return dat[group - 1].toInt();
}

bool GlobalSettings::loadSettings(const QString& path)
{
    if (!mkpSettings)
        return false;
    MKPSettings work = *mkpSettings;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QDomDocument doc;
    if (!doc.setContent(&file))
        return false;

    // A leading XML declaration or comment is tolerated: the root element is what counts.
    const QDomElement root = doc.documentElement();
    if (root.tagName() == QLatin1String("settings")) {
        struct Threshold
        {
            const char* name;
            double* copy;
            double current;
        };
        const Threshold thresholds[] = {
            {"temp_warning_threshold", &work.tempWarningThreshold,
             mkpSettings->tempWarningThreshold},
            {"temp_emergency_threshold", &work.tempEmergencyThreshold,
             mkpSettings->tempEmergencyThreshold},
            {"volt_low_warning_threshold", &work.voltLowWarningThreshold,
             mkpSettings->voltLowWarningThreshold},
            {"volt_low_emergency_threshold", &work.voltLowEmergencyThreshold,
             mkpSettings->voltLowEmergencyThreshold},
            {"volt_high_warning_threshold", &work.voltHighWarningThreshold,
             mkpSettings->voltHighWarningThreshold},
            {"volt_high_emergency_threshold", &work.voltHighEmergencyThreshold,
             mkpSettings->voltHighEmergencyThreshold},
        };
        QString* const texts[] = {&modbusAddr[0], &modbusAddr[1], &modbusAddr[2], &modbusAddr[3],
                                  &modbusAddr[4], &modbusAddr[5], &dat[0],        &dat[1],
                                  &dat[2],        &dat[3],        &dat[4],        &dat[5]};

        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString name = e.tagName();
            const QString text = e.text();
            if (name == QLatin1String("warning_alarm") ||
                name == QLatin1String("emergency_alarm")) {
                bool& flag = name.startsWith('w') ? warningAlarm : emergencyAlarm;
                if (text == QLatin1String("true"))
                    flag = true;
                else if (text == QLatin1String("false"))
                    flag = false;
                continue;
            }
            bool matched = false;
            for (const Threshold& t : thresholds) {
                if (name == QLatin1String(t.name)) {
                    if (!parseNumber(text, t.copy))
                        *t.copy = t.current;
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
            if (name == QLatin1String("journal_size")) {
                parseNumber(text, &journalSize);
            } else if (name == QLatin1String("com_port")) {
                comPort = text;
            } else if (name == QLatin1String("mode")) {
                mode = text;
            } else if (name == QLatin1String("group_id")) {
                const QString msdText = e.attribute(QStringLiteral("msd"));
                const QString mkpText = e.attribute(QStringLiteral("mkp"));
                int msd, mkp, group;
                if (!msdText.isEmpty() && !mkpText.isEmpty() && parseInt(msdText, 0, 15, &msd) &&
                    parseInt(mkpText, 0, 7, &mkp) && parseInt(text, 0, 6, &group))
                    setGroupId(msd, mkp, group);
            } else if (name == QLatin1String("BaudRate")) {
                baudRate = text;
            } else if (name == QLatin1String("Parity")) {
                parity = text;
            } else if (name == QLatin1String("StopBit")) {
                stopBit = text;
            } else if (readMqttSetting(&mqtt, name, text)) {
                // the publisher's elements, after all others
            } else {
                for (int g = 0; g < 6; ++g) {
                    if (name == QStringLiteral("ModbusAddr%1").arg(g + 1))
                        *texts[g] = text;
                    else if (name == QStringLiteral("Dat%1").arg(g + 1))
                        *texts[6 + g] = text;
                }
            }
        }
    }

    // A pair is taken only when its emergency value lies above its warning value.
    MKPSettings& s = *mkpSettings;
    if (work.tempEmergencyThreshold > work.tempWarningThreshold) {
        if (work.tempEmergencyThreshold > 0) {
            s.tempEmergencyThreshold = work.tempEmergencyThreshold;
            if (work.tempWarningThreshold != 0)
                s.tempWarningThreshold = work.tempWarningThreshold;
        }
    }
    if (work.voltLowEmergencyThreshold > work.voltLowWarningThreshold) {
        if (work.voltLowWarningThreshold > 0)
            s.voltLowWarningThreshold = work.voltLowWarningThreshold;
        if (work.voltLowEmergencyThreshold > 0)
            s.voltLowEmergencyThreshold = work.voltLowEmergencyThreshold;
    }
    if (work.voltHighEmergencyThreshold > work.voltHighWarningThreshold) {
        if (work.voltHighWarningThreshold > 0)
            s.voltHighWarningThreshold = work.voltHighWarningThreshold;
        if (work.voltHighEmergencyThreshold > 0)
            s.voltHighEmergencyThreshold = work.voltHighEmergencyThreshold;
    }

    if (journalSize < 1.0)
        journalSize = 1.0;
    return true;
}

// Built by hand rather than through QDomDocument: the DOM keeps attributes in a hash, so their
// order in the file would change from run to run.
QString GlobalSettings::toXml() const
{
    QString xml = QStringLiteral("<!DOCTYPE settings>\n<settings>\n");
    auto add = [&xml](const QString& name, const QString& text, const QString& attributes = {}) {
        xml += " <" + name + attributes + '>' + text.toHtmlEscaped() + "</" + name + ">\n";
    };
    const MKPSettings& s = *mkpSettings;
    add(QStringLiteral("warning_alarm"), warningAlarm ? "true" : "false");
    add(QStringLiteral("emergency_alarm"), emergencyAlarm ? "true" : "false");
    add(QStringLiteral("temp_warning_threshold"), number(s.tempWarningThreshold));
    add(QStringLiteral("temp_emergency_threshold"), number(s.tempEmergencyThreshold));
    add(QStringLiteral("volt_low_warning_threshold"), number(s.voltLowWarningThreshold));
    add(QStringLiteral("volt_low_emergency_threshold"), number(s.voltLowEmergencyThreshold));
    add(QStringLiteral("volt_high_warning_threshold"), number(s.voltHighWarningThreshold));
    add(QStringLiteral("volt_high_emergency_threshold"), number(s.voltHighEmergencyThreshold));
    add(QStringLiteral("journal_size"), number(journalSize));
    add(QStringLiteral("com_port"), mw ? get_ser_port_str() : comPort);
    add(QStringLiteral("mode"), mbModeActive ? "true" : "false");
    for (int i = 0; i < batteryCount; ++i)
        add(QStringLiteral("group_id"), QString::number(groupIds.value(i)),
            QStringLiteral(" msd=\"%1\" mkp=\"%2\"").arg(i / 8).arg(i % 8));
    // Without the settings page (tests, tools) the stored texts are written back unchanged.
    for (int g = 1; g <= 6; ++g)
        add(QStringLiteral("ModbusAddr%1").arg(g), ssw ? get_sb_group_value(g) : modbusAddr[g - 1]);
    for (int g = 1; g <= 6; ++g)
        add(QStringLiteral("Dat%1").arg(g), ssw ? get_sb_dat_value(g) : dat[g - 1]);
    add(QStringLiteral("BaudRate"), baudRate);
    add(QStringLiteral("Parity"), parity);
    add(QStringLiteral("StopBit"), stopBit);
    xml += mqttSettingsXml(mqtt);
    xml += QStringLiteral("</settings>\n");
    return xml;
}

// Written through a temporary file and renamed into place, so that a crash, power cut or full
// disk never leaves a truncated settings.xml behind.
bool GlobalSettings::saveSettings(const QString& path)
{
    if (!mkpSettings)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // A password is for the owner's eyes only; set on the new file before it takes the name.
    if (!mqtt.password.isEmpty())
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = toXml().toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
