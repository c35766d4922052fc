/*
 * Lives on the caller's thread. It keeps a copy of the settings so calls can be filtered without
 * crossing threads, and it forwards every request as a queued lambda to an MqttSession moved onto
 * a dedicated thread, where the calls run in the order they were made. The session's signals come
 * back through connections to this object's own signals.
 */
#include "mqttpublisher.h"

#include "journal/journal.h"
#include "model/mkpgroup.h"
#include "mqttsession.h"

#include <QDateTime>
#include <QThread>

#include <mosquitto.h>

#include <mutex>

MqttPublisher::MqttPublisher(const QString& directory, QObject* parent) : QObject(parent)
{
    static std::once_flag libraryReady;
    // The library is initialised once per process, however many publishers are made.
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
    qRegisterMetaType<MqttSettings>();
    qRegisterMetaType<MqttGroupPass>();
    // Registered so these types can cross threads in queued calls and signals.
    qRegisterMetaType<Event>("Event");

    thread = new QThread;
    thread->setObjectName(QStringLiteral("mqtt"));
    session = new MqttSession(directory);
    session->moveToThread(thread);
    // The session is deleted on its own thread once its loop ends, and its destructor says goodbye
    // to the broker there.
    connect(thread, &QThread::finished, session, &QObject::deleteLater);
    connect(session, &MqttSession::problem, this, &MqttPublisher::problem);
    connect(session, &MqttSession::connectedChanged, this, &MqttPublisher::connectedChanged);
    connect(session, &MqttSession::acknowledged, this, &MqttPublisher::acknowledged);
    thread->start();
    // Queued so that open, and the timers it creates, run on the session's thread.
    QMetaObject::invokeMethod(session, &MqttSession::open, Qt::QueuedConnection);
}

MqttPublisher::~MqttPublisher()
{
    // Ended from within, behind whatever was handed over before, so that no event waiting in
    // the queue misses the outbox. The session says goodbye to the broker as the thread ends.
    QThread* t = thread;
    QMetaObject::invokeMethod(
        session, [t] { t->quit(); }, Qt::QueuedConnection);
    thread->wait();
    delete thread;
}

void MqttPublisher::setRetryDelays(int firstMs, int maxMs)
{
    MqttSession* s = session;
    QMetaObject::invokeMethod(
        session, [s, firstMs, maxMs] { s->setRetryDelays(firstMs, maxMs); }, Qt::QueuedConnection);
}

void MqttPublisher::setSettings(const MqttSettings& settings)
{
    // Kept here so the enabled checks below need no call into the other thread.
    current = settings;
    MqttSession* s = session;
    QMetaObject::invokeMethod(
        session, [s, settings] { s->setSettings(settings); }, Qt::QueuedConnection);
}

void MqttPublisher::publishGroup(MKPGroup* group)
{
    if (!current.enabled() || !group || group->getSize() == 0)
        return;
    // The snapshot is taken now on the caller's thread; only the value crosses over.
    publishGroupPass(MqttGroupPass::fromGroup(group, QDateTime::currentDateTime()));
}

void MqttPublisher::publishGroupPass(const MqttGroupPass& pass)
{
    if (!current.enabled())
        return;
    MqttSession* s = session;
    QMetaObject::invokeMethod(
        session, [s, pass] { s->publishGroup(pass); }, Qt::QueuedConnection);
}

void MqttPublisher::publishEvent(const Event& event)
{
    if (!current.enabled())
        return;
    MqttSession* s = session;
    QMetaObject::invokeMethod(
        session, [s, event] { s->publishEvent(event); }, Qt::QueuedConnection);
}
