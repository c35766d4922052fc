/*
 * Starts a low-priority thread that hosts a HistoryWriter and hands work to it only through queued
 * invocations, so passes and maintenance requests run on that thread in the order they were
 * queued. The writer's failed, resumed and written signals are passed on as the store's own
 * signals. Destruction queues a stop behind any passes still pending, waits for the thread to end,
 * and leaves deleting the writer to the thread's finished signal.
 */
#include "historystore.h"

#include "history/historywriter.h"

#include <QThread>

HistoryStore::HistoryStore(const QString& path, QObject* parent, int maintenanceMs)
    : QObject(parent), file(path)
{
    // HistoryPass must be registered under this name, or Q_ARG(HistoryPass, …) in record() cannot
    // be queued across threads.
    qRegisterMetaType<HistoryPass>("HistoryPass");
    thread = new QThread;
    thread->setObjectName(QStringLiteral("history"));
    writer = new HistoryWriter(path, maintenanceMs);
    writer->moveToThread(thread);
    connect(thread, &QThread::started, writer, &HistoryWriter::start);
    connect(thread, &QThread::finished, writer, &QObject::deleteLater);
    connect(writer, &HistoryWriter::failed, this, &HistoryStore::storeFailed);
    connect(writer, &HistoryWriter::resumed, this, &HistoryStore::storeResumed);
    connect(writer, &HistoryWriter::written, this, &HistoryStore::passWritten);
    thread->start(QThread::LowPriority);
}

HistoryStore::~HistoryStore()
{
    // Queued, so stop runs after every pass already queued; stop quits the thread's loop, which is
    // what lets wait() return.
    QMetaObject::invokeMethod(writer, "stop", Qt::QueuedConnection);
    thread->wait();
    delete thread;
}

void HistoryStore::record(const HistoryPass& pass)
{
    QMetaObject::invokeMethod(writer, "write", Qt::QueuedConnection, Q_ARG(HistoryPass, pass));
}

void HistoryStore::maintainNow(qint64 now)
{
    QMetaObject::invokeMethod(writer, "maintain", Qt::QueuedConnection, Q_ARG(qint64, now));
}
