#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A mosquitto broker as a child process of a test, on a free port of 127.0.0.1, its
// configuration, persistence and log in a private directory. It keeps its port and its stored
// sessions across stop() and start(), as a real broker restart does. Stopped when the object
// goes away, and killed by the kernel should the test die.
class MosquittoProcess
{
public:
    // With a user, logins are checked against a password file and anonymous ones refused.
    explicit MosquittoProcess(const QString& user = QString(), const QString& password = QString());
    ~MosquittoProcess();
    MosquittoProcess(const MosquittoProcess&) = delete;
    MosquittoProcess& operator=(const MosquittoProcess&) = delete;

    // Starts the broker and waits until it accepts connections.
    bool start();
    void stop();
    bool isRunning() const { return process.state() == QProcess::Running; }
    quint16 port() const { return tcpPort; }
    QString log() const;

private:
    QTemporaryDir dir;
    QProcess process;
    quint16 tcpPort = 0;
};

// A subscriber as mosquitto_sub sees it: every message of tavrix/# as "topic payload" lines,
// QoS 1 with a session the broker keeps while the subscriber is away (across a broker restart).
class MqttSubscriber
{
public:
    MqttSubscriber(quint16 port, const QString& user = QString(),
                   const QString& password = QString());
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    bool start();
    QString clientId() const { return id; }
    // Every payload received so far on the topic, in arrival order.
    QList<QByteArray> payloads(const QString& topic);

private:
    QProcess process;
    QStringList args;
    QString id;
    QByteArray buffer;
    QList<QPair<QString, QByteArray>> messages;
};

} // namespace testsupport
