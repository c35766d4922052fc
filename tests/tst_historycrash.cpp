// A program killed (SIGKILL) while its store writes: the file opens whole afterwards and holds
// every pass whose write was acknowledged; only passes still in flight may be missing.
#include "history/historydatabase.h"
#include "support/testsupport.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TestHistoryCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileWritingKeepsEveryAcknowledgedPass();
};

void TestHistoryCrash::killedWhileWritingKeepsEveryAcknowledgedPass()
{
    testsupport::WorkDir dir(false);
    QRandomGenerator rng(testsupport::crashSeed());
    const qint64 t0 = 1767571200;
    int expectedTotal = 0;
    for (int run = 0; run < 8; ++run) {
        QList<int> acked;
        QString error;
        QVERIFY2(testsupport::killMidWrite(QStringLiteral(HISTORY_WRITE_HELPER),
                                           {QString::number(run * 100000)}, dir.path(),
                                           rng.bounded(1, 200), rng, &acked, &error),
                 qPrintable(error));
        QVERIFY(!acked.isEmpty());

        HistoryDatabase db;
        QVERIFY2(db.open(dir.file("history.sqlite"), false), qPrintable(db.lastError()));
        {
            QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
            check.setDatabaseName(dir.file("history.sqlite"));
            QVERIFY(check.open());
            QSqlQuery q(check);
            QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        }
        QSqlDatabase::removeDatabase("check");
        const auto stored =
            db.read({77}, t0 + run * 100000, t0 + run * 100000 + 99999, HistoryTier::Raw)
                .value(0)
                .points;
        QSet<int> storedNumbers;
        for (const HistoryPoint& p : stored)
            storedNumbers.insert(int(p.t - t0));
        for (int n : acked)
            QVERIFY2(storedNumbers.contains(n), qPrintable(QString("pass %1 lost").arg(n)));
        // Beyond the acknowledged ones only the passes in flight (three at a time) can be there.
        QVERIFY(stored.size() <= acked.size() + 3);
        expectedTotal += stored.size();
    }
    HistoryDatabase db;
    QVERIFY(db.open(dir.file("history.sqlite"), false));
    QCOMPARE(db.read({0}, t0, t0 + 1000000, HistoryTier::Raw).value(0).points.size(),
             expectedTotal);
}

QTEST_GUILESS_MAIN(TestHistoryCrash)
#include "tst_historycrash.moc"
