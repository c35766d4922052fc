#pragma once

#include "mqttgrouppass.h"
#include "mqttsettings.h"

#include <QObject>

class Event;
class MKPGroup;
class MqttSession;
class QThread;

// Publishes the installation to an MQTT broker: each evaluated pass of a group (retained, the
// latest), every journal event (in order, none lost, kept on disk while the broker is away)
// and the program's presence. All network and disk work runs on a thread of its own; the
// callers' thread only takes values and hands them over, so a broker that is down never slows
// polling.
class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    // The outbox lies in `directory` (the working directory when empty).
    explicit MqttPublisher(const QString& directory = QString(), QObject* parent = nullptr);
    ~MqttPublisher() override;

    // Connects anew with these settings; an empty host stops publishing.
    void setSettings(const MqttSettings& settings);
    MqttSettings settings() const { return current; }
    bool enabled() const { return current.enabled(); }

    // Reconnect delays after a failure (tests shorten them). Before setSettings.
    void setRetryDelays(int firstMs, int maxMs);

    // Takes the group's cells as they stand now; call it on the thread that owns them.
    void publishGroup(MKPGroup* group);
    void publishGroupPass(const MqttGroupPass& pass);

public slots:
    void publishEvent(const Event& event);

signals:
    // A failure the operator has to act on (wrong credentials, TLS), in Russian, once.
    void problem(const QString& text);
    void connectedChanged(bool connected);
    // Every event up to seq is with the broker.
    void acknowledged(qint64 seq);

private:
    QThread* thread = nullptr;
    MqttSession* session = nullptr;
    MqttSettings current;
};
