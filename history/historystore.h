#pragma once

#include "history/historypass.h"

#include <QObject>
#include <QString>

class HistoryWriter;
class QThread;

// The cell history on disk (history.sqlite in the working directory). record() only queues the
// pass: the file is written on the store's own thread, so a slow or full disk never holds up
// polling. Readers open their own connections (HistoryDatabase).
class HistoryStore : public QObject
{
    Q_OBJECT
public:
    explicit HistoryStore(const QString& path = defaultPath(), QObject* parent = nullptr,
                          int maintenanceMs = 60000);
    // Writes what is still queued, then ends the thread.
    ~HistoryStore() override;

    static QString defaultPath() { return QStringLiteral("history.sqlite"); }
    QString path() const { return file; }

    void record(const HistoryPass& pass);
    // Aggregation and pruning now instead of at the next period (now: epoch seconds, -1 = clock).
    void maintainNow(qint64 now = -1);

signals:
    // Once per failure: the disk is full, the file could not be written or was damaged and has
    // been moved aside. Russian text for the status bar and the journal.
    void storeFailed(const QString& text);
    void storeResumed();
    void passWritten(qint64 epochMs);

private:
    QString file;
    QThread* thread = nullptr;
    HistoryWriter* writer = nullptr;
};
