#pragma once

#include "mqttoutbox.h"
#include "mqttsettings.h"

#include <QHash>
#include <QMap>
#include <QObject>

class Event;
class QSocketNotifier;
class QTimer;
struct MqttGroupPass;
struct mosquitto;

// The broker connection and the event outbox, living on the publisher's thread.
//
// libmosquitto runs without a thread of its own: the socket's notifiers and a timer on this
// thread drive mosquitto_loop(), so its callbacks arrive here too and the outbox needs no lock.
// Every connection is a fresh client: nothing is resent behind our back after a reconnect, and
// the outbox alone decides what goes out and in which order.
class MqttSession : public QObject
{
    Q_OBJECT
public:
    explicit MqttSession(const QString& directory = QString(), QObject* parent = nullptr);
    ~MqttSession() override;

    // Reconnect delays: the first after a failure, doubled up to the last.
    void setRetryDelays(int firstMs, int maxMs);

public slots:
    void open();
    void setSettings(const MqttSettings& settings);
    void publishGroup(const MqttGroupPass& pass);
    void publishEvent(const Event& event);

signals:
    // A failure the operator has to act on (credentials, TLS), once until it changes.
    void problem(const QString& text);
    void connectedChanged(bool connected);
    // Every event up to seq is with the broker (and off the disk).
    void acknowledged(qint64 seq);

private:
    void connectToBroker();
    void dropConnection(int rc);
    void closeClient();
    void service();
    void updateNotifiers();
    void sendPending();
    void flushAcknowledged();
    void report(const QString& text);
    QByteArray topic(const char* suffix) const;

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);

    MqttOutbox outbox;
    MqttSettings settings;
    mosquitto* mosq = nullptr;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    QTimer* tickTimer = nullptr;
    QTimer* retryTimer = nullptr;
    QTimer* connectTimer = nullptr;
    QTimer* flushTimer = nullptr;
    bool connected = false;
    bool dropRequested = false;
    int refusedCode = 0; // the broker's CONNACK refusal of this attempt
    int firstRetryMs = 500;
    int maxRetryMs = 5000;
    int retryMs = 500;
    QString reported;
    QHash<int, qint64> inFlight;    // message id -> sequence number
    qint64 sentUpTo = 0;            // the newest event handed to this connection
    QMap<int, QByteArray> lastPass; // retained again after a reconnect
};
