#pragma once

#include <QMetaType>
#include <QString>

// Where the installation publishes its cells and events. A plain value: it is handed to the
// publisher's thread as a copy. Publishing is off while the host is empty.
struct MqttSettings
{
    QString host;
    int port = 1883;
    QString site; // empty: the machine's host name
    QString user;
    QString password;
    bool tls = false;
    QString caFile; // empty with TLS: the system's certificate authorities

    bool enabled() const { return !host.trimmed().isEmpty(); }
    // The site as it stands in topics: never empty, no topic wildcards or level separators.
    QString topicSite() const;
    // "tavrix/<site>/"
    QString topicPrefix() const;

    bool operator==(const MqttSettings& o) const;
    bool operator!=(const MqttSettings& o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(MqttSettings)

// settings.xml carries these as elements after all others. A file without them must be written
// back exactly as it was, so they are written only when something is set.

// Takes one element of settings.xml; false when the name is not one of ours.
bool readMqttSetting(MqttSettings* settings, const QString& name, const QString& text);
// Our elements as lines of settings.xml (one blank of indent), or nothing when all are defaults.
QString mqttSettingsXml(const MqttSettings& settings);
