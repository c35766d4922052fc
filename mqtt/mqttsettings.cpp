/*
 * Derives the MQTT topic names from the settings and converts the settings to and from
 * settings.xml elements. readMqttSetting takes one element at a time and keeps a field unchanged
 * when the element's text is out of range or unrecognised. mqttSettingsXml writes all seven
 * elements, but only when the settings differ from a default-constructed value.
 */
#include "mqttsettings.h"

#include <QSysInfo>

QString MqttSettings::topicSite() const
{
    // Fallback order is the configured site, then the machine's host name, then a fixed name, so
    // the result is never empty. Each '/', '+', '#' or whitespace character then becomes '_':
    // "plant 2/a" gives "plant_2_a".
    QString s = site.trimmed();
    if (s.isEmpty())
        s = QSysInfo::machineHostName();
    if (s.isEmpty())
        s = QStringLiteral("tavrix");
    for (QChar& c : s)
        if (c == '/' || c == '+' || c == '#' || c.isSpace())
            c = '_';
    return s;
}

QString MqttSettings::topicPrefix() const
{
    return QStringLiteral("tavrix/") + topicSite() + '/';
}

bool MqttSettings::operator==(const MqttSettings& o) const
{
    return host == o.host && port == o.port && site == o.site && user == o.user &&
           password == o.password && tls == o.tls && caFile == o.caFile;
}

bool readMqttSetting(MqttSettings* s, const QString& name, const QString& text)
{
    if (!name.startsWith(QLatin1String("Mqtt")))
        return false;
    if (name == QLatin1String("MqttHost")) {
        s->host = text.trimmed();
    } else if (name == QLatin1String("MqttPort")) {
        bool ok = false;
        const int port = text.trimmed().toInt(&ok);
        // An unparsable or out-of-range port such as "0" or "70000" keeps the previous value, yet
        // the element still counts as ours.
        if (ok && port > 0 && port <= 65535)
            s->port = port;
    } else if (name == QLatin1String("MqttSite")) {
        s->site = text.trimmed();
    } else if (name == QLatin1String("MqttUser")) {
        s->user = text;
    } else if (name == QLatin1String("MqttPassword")) {
        s->password = text;
    } else if (name == QLatin1String("MqttTls")) {
        // Only the exact texts "true" and "false" change the flag; any other text leaves it as it
        // was.
        if (text == QLatin1String("true"))
            s->tls = true;
        else if (text == QLatin1String("false"))
            s->tls = false;
    } else if (name == QLatin1String("MqttCaFile")) {
        s->caFile = text;
    } else {
        return false;
    }
    return true;
}

QString mqttSettingsXml(const MqttSettings& s)
{
    if (s == MqttSettings())
        return QString();
    QString xml;
    auto add = [&xml](const char* name, const QString& text) {
        // Each value is HTML-escaped, so a '<' or '&' in a password cannot break the element's
        // markup.
        xml += QStringLiteral(" <%1>%2</%1>\n").arg(QLatin1String(name), text.toHtmlEscaped());
    };
    add("MqttHost", s.host);
    add("MqttPort", QString::number(s.port));
    add("MqttSite", s.site);
    add("MqttUser", s.user);
    add("MqttPassword", s.password);
    add("MqttTls", s.tls ? QStringLiteral("true") : QStringLiteral("false"));
    add("MqttCaFile", s.caFile);
    return xml;
}
