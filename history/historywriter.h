#pragma once

#include "history/historypass.h"

#include <QObject>
#include <QString>

#include <memory>

class HistoryDatabase;
class QTimer;

// The store's worker, living on the store's thread: writes each pass in one transaction, keeps
// the tiers aggregated and pruned, and recovers from a full disk or a damaged file.
class HistoryWriter : public QObject
{
    Q_OBJECT
public:
    HistoryWriter(const QString& path, int maintenanceMs);
    ~HistoryWriter() override;

public slots:
    void start();
    void write(const HistoryPass& pass);
    // Aggregates and prunes as of `now` (epoch seconds; the clock when negative).
    void maintain(qint64 now = -1);
    // Closes the file and ends the thread; queued passes before it are written.
    void stop();

signals:
    void failed(const QString& text);
    void resumed();
    void written(qint64 epochMs); // after each stored pass

private:
    bool ensureOpen();
    void handleFailure();
    QString moveAside();

    QString path;
    int maintenanceMs;
    std::unique_ptr<HistoryDatabase> db;
    QTimer* timer = nullptr;
    bool reported = false;
    qint64 lastPrune = 0;
};
