/*
 * Drives one libmosquitto client without a network thread. Socket notifiers and a tick timer call
 * service, which runs one loop pass; callbacks only set flags or publish, and teardown is left to
 * dropConnection outside them. connectToBroker builds a fresh client for each attempt. onConnect
 * announces online, resends unacknowledged outbox events through sendPending and republishes the
 * stored group passes. onPublish maps each message id back to its sequence number, acknowledges it
 * in the outbox and refills the window of 200, while a short timer batches the disk writes.
 * Failures back off from the first delay, doubling up to the maximum.
 */
#include "mqttsession.h"

#include "journal/journal.h"
#include "mqttgrouppass.h"
#include "mqttjson.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMqtt, "tavrix.mqtt", QtInfoMsg)

namespace {

constexpr int keepAliveSeconds = 30;
constexpr int connectTimeoutMs = 10000;
// Acknowledgements arriving within this delay reach the disk in one flush.
constexpr int flushDelayMs = 100;
// Events handed to the broker before its acknowledgements come back.
constexpr int window = 200;

// MQTT 3.1.1 CONNACK codes of a refused login.
constexpr int refusedBadCredentials = 4;
constexpr int refusedNotAuthorised = 5;

} // namespace

MqttSession::MqttSession(const QString& directory, QObject* parent)
    : QObject(parent), outbox(directory)
{
}

MqttSession::~MqttSession()
{
    if (mosq && connected) {
        // A clean goodbye sends no last will: say it ourselves.
        const QByteArray t = topic("state");
        // Seven bytes of offline, QoS 1, retained, replacing the retained online on the state
        // topic.
        mosquitto_publish(mosq, nullptr, t.constData(), 7, "offline", 1, true);
        mosquitto_disconnect(mosq);
        // One loop pass pushes the queued publish and disconnect onto the socket before the client
        // is destroyed.
        mosquitto_loop(mosq, 0, 1);
    }
    closeClient();
    outbox.flush();
}

void MqttSession::setRetryDelays(int firstMs, int maxMs)
{
    firstRetryMs = retryMs = firstMs;
    maxRetryMs = maxMs;
}

// Timers are made here, on the session's own thread, not in the constructor.
void MqttSession::open()
{
    outbox.open();
    tickTimer = new QTimer(this);
    connect(tickTimer, &QTimer::timeout, this, &MqttSession::service);
    retryTimer = new QTimer(this);
    retryTimer->setSingleShot(true);
    connect(retryTimer, &QTimer::timeout, this, &MqttSession::connectToBroker);
    connectTimer = new QTimer(this);
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, this, [this] {
        qCInfo(lcMqtt) << "no answer from" << settings.host << "- trying again";
        dropConnection(MOSQ_ERR_TIMEOUT);
    });
    flushTimer = new QTimer(this);
    flushTimer->setSingleShot(true);
    connect(flushTimer, &QTimer::timeout, this, &MqttSession::flushAcknowledged);
}

void MqttSession::setSettings(const MqttSettings& s)
{
    // Equal settings change nothing while a client exists or a retry is pending; otherwise the
    // client is rebuilt, so equal settings still restart a stopped session.
    if (s == settings && (mosq || retryTimer->isActive()))
        return;
    settings = s;
    reported.clear();
    lastPass.clear(); // the topics may have changed
    closeClient();
    retryTimer->stop();
    retryMs = firstRetryMs;
    if (settings.enabled())
        connectToBroker();
}

QByteArray MqttSession::topic(const char* suffix) const
{
    return (settings.topicPrefix() + QLatin1String(suffix)).toUtf8();
}

void MqttSession::connectToBroker()
{
    closeClient();
    if (!settings.enabled())
        return;
    refusedCode = 0;
    dropRequested = false;
    // The site and the process id in the client id keep two running programs from displacing each
    // other at the broker.
    const QByteArray id = QStringLiteral("tavrix-%1-%2")
                              .arg(settings.topicSite())
                              .arg(QCoreApplication::applicationPid())
                              .toUtf8();
    mosq = mosquitto_new(id.constData(), true, this);
    if (!mosq) {
        retryTimer->start(maxRetryMs);
        return;
    }
    mosquitto_connect_callback_set(mosq, &MqttSession::onConnect);
    mosquitto_disconnect_callback_set(mosq, &MqttSession::onDisconnect);
    mosquitto_publish_callback_set(mosq, &MqttSession::onPublish);
    mosquitto_max_inflight_messages_set(mosq, window);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    const QByteArray state = topic("state");
    // The broker publishes offline itself if the connection dies without a goodbye.
    mosquitto_will_set(mosq, state.constData(), 7, "offline", 1, true);
    if (!settings.user.isEmpty()) {
        const QByteArray user = settings.user.toUtf8(), pass = settings.password.toUtf8();
        mosquitto_username_pw_set(mosq, user.constData(),
                                  settings.password.isEmpty() ? nullptr : pass.constData());
    }
    if (settings.tls) {
        int rc;
        if (settings.caFile.isEmpty()) {
            // With no CA file, the system's certificate store is used.
            rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QByteArray ca = settings.caFile.toLocal8Bit();
            rc = mosquitto_tls_set(mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            dropConnection(MOSQ_ERR_TLS);
            return;
        }
    }
    const QByteArray host = settings.host.trimmed().toUtf8();
    const int rc = mosquitto_connect_async(mosq, host.constData(), settings.port, keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        dropConnection(rc);
        return;
    }
    const int fd = mosquitto_socket(mosq);
    // Both notifiers watch the socket libmosquitto opened; the write notifier is switched by
    // updateNotifiers.
    readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &MqttSession::service);
    connect(writeNotifier, &QSocketNotifier::activated, this, &MqttSession::service);
    // TLS may hold decrypted bytes the socket no longer signals: look more often then.
    tickTimer->start(settings.tls ? 100 : 1000);
    // A broker that never answers the connect is dropped after 10 s and tried again.
    connectTimer->start(connectTimeoutMs);
    updateNotifiers();
}

void MqttSession::closeClient()
{
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    if (tickTimer)
        tickTimer->stop();
    if (connectTimer)
        connectTimer->stop();
    if (mosq) {
        mosquitto_destroy(mosq);
        mosq = nullptr;
    }
    // Message ids belong to the destroyed client; their events stay pending in the outbox and go
    // out again after the next connect.
    inFlight.clear();
    if (connected) {
        connected = false;
        emit connectedChanged(false);
    }
}

// Never called from inside a libmosquitto callback: the client is destroyed here.
void MqttSession::dropConnection(int rc)
{
    const QString where = QStringLiteral("%1:%2").arg(settings.host).arg(settings.port);
    int delay = retryMs;
    // refusedCode comes from onConnect for this attempt; a refused login and TLS failures are
    // reported and wait the longest delay.
    if (refusedCode == refusedBadCredentials || refusedCode == refusedNotAuthorised) {
        report(tr("MQTT: брокер %1 отклонил имя пользователя или пароль").arg(where));
        delay = maxRetryMs;
    } else if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE || rc == MOSQ_ERR_OCSP) {
        report(tr("MQTT: ошибка TLS при соединении с брокером %1").arg(where));
        delay = maxRetryMs;
    } else {
        qCDebug(lcMqtt) << "broker" << where << "unavailable:" << mosquitto_strerror(rc);
    }
    closeClient();
    if (!settings.enabled())
        return;
    retryTimer->start(delay);
    // With the defaults the waits run 500, 1000, 2000, 4000, 5000, 5000 ms; a successful connect
    // resets them to the first.
    retryMs = std::min(retryMs * 2, maxRetryMs);
}

void MqttSession::report(const QString& text)
{
    // The same text is reported once; reported is cleared on a successful connect or new settings,
    // so the failure is announced again after that.
    if (text == reported)
        return;
    reported = text;
    qCWarning(lcMqtt).noquote() << text;
    emit problem(text);
}

void MqttSession::service()
{
    if (!mosq)
        return;
    // Timeout 0 so the thread never blocks; callbacks run inside this call.
    const int rc = mosquitto_loop(mosq, 0, 1);
    if (rc != MOSQ_ERR_SUCCESS || dropRequested) {
        // A callback only flagged the drop; with a clean loop result, connection lost is passed on
        // as the reason.
        dropConnection(rc != MOSQ_ERR_SUCCESS ? rc : MOSQ_ERR_CONN_LOST);
        return;
    }
    updateNotifiers();
}

void MqttSession::updateNotifiers()
{
    if (mosq && writeNotifier)
        writeNotifier->setEnabled(mosquitto_want_write(mosq));
}

void MqttSession::onConnect(mosquitto* mosq, void* self, int rc)
{
    auto* s = static_cast<MqttSession*>(self);
    if (rc != 0) {
        // A nonzero rc is the broker's refusal, kept for dropConnection to report.
        s->refusedCode = rc;
        s->dropRequested = true;
        return;
    }
    s->connectTimer->stop();
    s->connected = true;
    s->retryMs = s->firstRetryMs;
    s->reported.clear();
    const QByteArray state = s->topic("state");
    mosquitto_publish(mosq, nullptr, state.constData(), 6, "online", 1, true);
    // Whatever this connection does not acknowledge goes out again on the next one.
    s->sentUpTo = s->outbox.acknowledgedUpTo();
    s->sendPending();
    for (auto it = s->lastPass.cbegin(); it != s->lastPass.cend(); ++it) {
        const QByteArray t = s->topic("group/") + QByteArray::number(it.key());
        mosquitto_publish(mosq, nullptr, t.constData(), it.value().size(), it.value().constData(),
                          0, true);
    }
    qCInfo(lcMqtt) << "connected to" << s->settings.host << s->settings.port;
    emit s->connectedChanged(true);
}

void MqttSession::onDisconnect(mosquitto*, void* self, int)
{
    static_cast<MqttSession*>(self)->dropRequested = true;
}

void MqttSession::onPublish(mosquitto*, void* self, int mid)
{
    auto* s = static_cast<MqttSession*>(self);
    const auto it = s->inFlight.find(mid);
    if (it == s->inFlight.end())
        return; // state or group message
    s->outbox.acknowledge(it.value());
    s->inFlight.erase(it);
    // Started only when idle, so a burst of acknowledgements is flushed once, 100 ms after the
    // first.
    if (!s->flushTimer->isActive())
        s->flushTimer->start(flushDelayMs);
    s->sendPending();
}

void MqttSession::sendPending()
{
    if (!connected || !mosq)
        return;
    const std::deque<MqttOutbox::Entry>& q = outbox.pending();
    // The queue is in rising sequence, so this finds the first event not yet handed to this
    // connection: with 10 to 15 pending and sentUpTo 12, sending starts at 13.
    auto it = std::upper_bound(q.begin(), q.end(), sentUpTo,
                               [](qint64 seq, const MqttOutbox::Entry& e) { return seq < e.seq; });
    const QByteArray t = topic("event");
    // At most 200 unacknowledged events per connection, the same limit given to the client as its
    // inflight maximum.
    for (; it != q.end() && inFlight.size() < window; ++it) {
        int mid = 0;
        const int rc = mosquitto_publish(mosq, &mid, t.constData(), it->payload.size(),
                                         it->payload.constData(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            dropRequested = true;
            break;
        }
        inFlight.insert(mid, it->seq);
        sentUpTo = it->seq;
    }
}

void MqttSession::flushAcknowledged()
{
    outbox.flush();
    emit acknowledged(outbox.acknowledgedUpTo());
}

void MqttSession::publishGroup(const MqttGroupPass& pass)
{
    if (!settings.enabled())
        return;
    const QByteArray json = mqttjson::groupPass(pass);
    // Stored even while offline so onConnect can publish it; one entry per group, always the
    // newest.
    lastPass.insert(pass.group, json);
    if (!connected)
        return;
    const QByteArray t = topic("group/") + QByteArray::number(pass.group);
    // QoS 0 and retained: only the latest pass matters, and the next pass replaces it.
    if (mosquitto_publish(mosq, nullptr, t.constData(), json.size(), json.constData(), 0, true) !=
        MOSQ_ERR_SUCCESS)
        dropRequested = true;
    service();
}

void MqttSession::publishEvent(const Event& event)
{
    if (!settings.enabled())
        return;
    const qint64 seq = outbox.nextSequence();
    // Written to disk before sending; if the disk refuses, the event is still in the outbox queue
    // and is sent.
    outbox.append(seq, mqttjson::event(event, seq));
    sendPending();
    service();
}
