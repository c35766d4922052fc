/*
 * Runs on the store's thread and writes each queued pass to a HistoryDatabase that is opened
 * lazily and reopened after a failure. A timer created in start() calls maintain, which aggregates
 * the tiers and prunes at most about once an hour. Every failure goes through handleFailure: a
 * damaged file is renamed with a timestamp and a new one is opened, a full disk keeps the
 * connection, and any other failure closes it so the next call reopens. The reported flag makes
 * failed fire once per run of failures, and resumed fire after the next successful write.
 */
#include "historywriter.h"

#include "history/historydatabase.h"

#include <QDateTime>
#include <QFile>
#include <QThread>
#include <QTimer>

HistoryWriter::HistoryWriter(const QString& path, int maintenanceMs)
    : path(path), maintenanceMs(maintenanceMs)
{
}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::start()
{
    // Created here rather than in the constructor, because start runs on the writer's thread once
    // the thread has started, so the timer belongs to that thread.
    timer = new QTimer(this);
    timer->setInterval(maintenanceMs);
    // A lambda, because timeout carries no time: maintain() then falls back to the clock.
    connect(timer, &QTimer::timeout, this, [this] { maintain(); });
    timer->start();
    if (!ensureOpen())
        handleFailure();
}

bool HistoryWriter::ensureOpen()
{
    if (!db)
        db.reset(new HistoryDatabase);
    // A connection closed by handleFailure is kept as an object and simply reopened here.
    return db->isOpen() || db->open(path, true);
}

void HistoryWriter::write(const HistoryPass& pass)
{
    if (ensureOpen() && db->writePass(pass)) {
        if (reported) {
            reported = false;
            emit resumed();
        }
        emit written(pass.epochMs);
        return;
    }
    handleFailure();
    // A damaged file has just been replaced by a new one: this pass goes there.
    if (db && db->isOpen() && db->writePass(pass))
        emit written(pass.epochMs);
}

void HistoryWriter::maintain(qint64 now)
{
    if (now < 0)
        now = QDateTime::currentSecsSinceEpoch();
    if (!ensureOpen()) {
        handleFailure();
        return;
    }
    bool ok = db->aggregate(now);
    // Pruning frees pages for reuse; once an hour is enough for it.
    if (ok && (now - lastPrune >= 3600 || now < lastPrune)) {
        ok = db->prune(now);
        if (ok)
            lastPrune = now;
    }
    if (!ok)
        handleFailure();
}

void HistoryWriter::stop()
{
    if (timer)
        timer->stop();
    // The connection is closed on this thread, the one that opened it, before the loop quits.
    db.reset();
    thread()->quit();
}

// The file is kept for whoever wants to look into it; writing starts afresh beside it.
QString HistoryWriter::moveAside()
{
    db.reset();
    const QString aside = path + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // A failed rename yields an empty string, and handleFailure then reports an ordinary failure.
    if (!QFile::rename(path, aside))
        return QString();
    // The journal and shared-memory files, when present, follow the file under matching names.
    for (const char* suffix : {"-wal", "-shm"})
        if (QFile::exists(path + QLatin1String(suffix)))
            QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
    return aside;
}

void HistoryWriter::handleFailure()
{
    const HistoryDatabase::Failure failure =
        db ? db->lastFailure() : HistoryDatabase::Failure::Other;
    const QString detail = db ? db->lastError() : QString();
    if (failure == HistoryDatabase::Failure::Damaged) {
        const QString aside = moveAside();
        // reported is cleared so that a later failure on the new file is reported again.
        if (!aside.isEmpty() && ensureOpen()) {
            reported = false;
            emit failed(tr("Файл истории %1 повреждён, он сохранён как %2; начат новый файл")
                            .arg(path, aside));
            return;
        }
    } else if (db && failure != HistoryDatabase::Failure::Full) {
        db->close(); // opened afresh by the next pass
    }
    // Only the first failure of a run is reported; the next successful write clears the flag.
    if (reported)
        return;
    reported = true;
    emit failed(failure == HistoryDatabase::Failure::Full
                    ? tr("История не записывается: нет места на диске")
                    : tr("История не записывается: %1").arg(detail));
}
