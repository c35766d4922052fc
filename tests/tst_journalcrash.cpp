#include "config/globalsettings.h"
#include "journal/journal.h"
#include "support/testsupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

using testsupport::readFile;
using testsupport::WorkDir;

namespace {

// The event numbers (written as temperatures) of journal.html in dir, as start-up reads them.
bool numbersIn(const QString& dir, QList<int>* numbers)
{
    WorkDir scratch(false);
    MKPSettings thresholds;
    GlobalSettings settings;
    settings.setMKPSettings(&thresholds);
    Journal journal(&settings);
    QDir::setCurrent(dir);
    const bool ok = journal.loadFromFile();
    QDir::setCurrent(scratch.path());
    numbers->clear();
    for (const Event& e : journal.getEvents())
        if (e.getTemperature() >= 0) // not one of the lines the test started with
            numbers->append(int(e.getTemperature()));
    return ok;
}

bool increasing(const QList<int>& numbers)
{
    for (int i = 1; i < numbers.size(); ++i)
        if (numbers[i] <= numbers[i - 1])
            return false;
    return true;
}

} // namespace

class TestJournalCrash : public QObject
{
    Q_OBJECT
private slots:
    void killedMidAppendKeepsEveryAcknowledgedEvent();
};

// A helper appends events through the journal's thread and acknowledges each one filed; it is
// killed at random moments, half of the runs with a size limit that rotates every few dozen
// events. After each kill both files must read back whole, and every acknowledged event that
// the last rotation did not push out of the backup must be there.
void TestJournalCrash::killedMidAppendKeepsEveryAcknowledgedEvent()
{
    WorkDir dir(false);
    // A journal of a megabyte to start with: rewriting it whole would take long enough for
    // the kills to land inside.
    QByteArray start = "<html>\n<body>\n";
    const QByteArray line =
        QTextCodec::codecForName("windows-1251")
            ->fromUnicode(Journal::getHtmlEventLine(Event(0, 0, 1, QDateTime::currentDateTime(), -1,
                                                          1, 0, 0, true, true, Normal, Normal)));
    while (start.size() < 1024 * 1024)
        start += line + '\n';
    QVERIFY(testsupport::writeFile(dir.file("journal.html"), start + "</body>\n</html>"));
    QRandomGenerator rng(testsupport::crashSeed());
    QList<int> acked;

    for (int run = 0; run < 20; ++run) {
        const bool rotating = run % 2 == 1;
        QString error;
        QVERIFY2(
            testsupport::killMidWrite(QStringLiteral(JOURNAL_APPEND_HELPER),
                                      {QString::number(run * 100000),
                                       rotating ? QStringLiteral("0.004") : QStringLiteral("100")},
                                      dir.path(), rng.bounded(1, 30), rng, &acked, &error),
            qPrintable(error));

        const QByteArray journalBytes = readFile(dir.file("journal.html"));
        QVERIFY(journalBytes.startsWith("<html>\n<body>\n"));
        QVERIFY(journalBytes.endsWith("\n</body>\n</html>"));
        QList<int> inJournal, inBackup;
        QVERIFY(numbersIn(dir.path(), &inJournal));
        if (QFile::exists(dir.file("journal_bak.html"))) {
            QTemporaryDir backup;
            QVERIFY(QFile::copy(dir.file("journal_bak.html"), backup.filePath("journal.html")));
            QVERIFY(readFile(backup.filePath("journal.html")).endsWith("</body>\n</html>\n"));
            QVERIFY(numbersIn(backup.path(), &inBackup));
        }
        // A kill between the two steps of a rotation leaves the events in both files.
        QVERIFY(increasing(inJournal));
        QVERIFY(increasing(inBackup));
        QList<int> kept = inBackup + inJournal;
        std::sort(kept.begin(), kept.end());
        QVERIFY(!kept.isEmpty());
        for (int n : qAsConst(acked))
            if (n >= kept.first())
                QVERIFY2(kept.contains(n),
                         qPrintable(QStringLiteral("run %1 lost event %2").arg(run).arg(n)));
        QVERIFY(kept.contains(acked.last()));
    }
}

QTEST_MAIN(TestJournalCrash)
#include "tst_journalcrash.moc"
