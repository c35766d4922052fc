/*
 * Exercises the event journal end to end. Each test works in a WorkDir, builds a Journal over a
 * Settings bundle, and files events through addEvent or post. It then checks journal.html byte for
 * byte in windows-1251, or reloads it through loadFromFile. A new Journal writes its frame into
 * the current directory when it is constructed, so the directory must be in place first; a posted
 * event is only sure to be in the file after stop() or the journal's destruction. Other tests
 * cover rotation into journal_bak.html, damaged and foreign files, a full disk, grouped filing on
 * the journal's own thread, and PDF export.
 */
#include "config/globalsettings.h"
#include "journal/journal.h"
#include "model/mkpgroup.h"
#include "support/journalevents.h"
#include "support/modaldialogs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTextCodec>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <unistd.h>

using testsupport::journalEvent;
using testsupport::readFile;
using testsupport::WorkDir;
using testsupport::writeFile;

namespace {

// The style block a new journal writes after <body>. kStartup is the whole frame of a fresh file;
// kReset is the frame left in journal.html after a rotation, which has no style block.
const QByteArray kStyle = "<style>h {font-family: Times New Roman;font-weight: bold;font-size: "
                          "14pt;}</style>\n";
const QByteArray kStartup = "<html>\n<body>\n" + kStyle + "</body>\n</html>";
const QByteArray kReset = "<html>\n<body>\n</body>\n</html>";

// thresholds is declared before store, so it is built first and destroyed after store. store is
// handed its address in the constructor, and setMKPSettings runs before setDefaultSettings.
struct Settings
{
    MKPSettings thresholds;
    GlobalSettings store;
    Settings()
    {
        store.setMKPSettings(&thresholds);
        store.setDefaultSettings();
    }
};

// The journal file is windows-1251, so expected lines are converted to those bytes before they are
// compared with what readFile returns.
QByteArray cp1251(const QString& s)
{
    return QTextCodec::codecForName("windows-1251")->fromUnicode(s);
}

// Parses a local date and time in the "yyyy-MM-dd hh:mm:ss" shape the tests pass, for events that
// need a time other than journalEvent's default.
QDateTime at(const char* text)
{
    return testsupport::localTime(QLatin1String(text));
}

// The confirmed start of an alarm, and its line as the journal writes it.
Event example()
{
    // Group 2, battery 13, a confirmed start with 12.41 V, deviation -0.35 V, temperature 24.5 and
    // deviation 3.1. The time is journalEvent's default, which the line below shows as 14:05:09
    // 12/03/2024.
    return journalEvent(2, 13, true, true, 12.41, -0.35, 24.5, 3.1);
}
// Volts are written with two decimals and temperatures with one, each followed by its unit and by
// the deviation in brackets.
const QString kExampleLine =
    QStringLiteral("<p><h>Группа 2 </h>№ Батареи 13 Начало 14:05:09 12/03/2024 12.41 \u0412 "
                   "(-0.35 \u0412) 24.5 \u0421 (3.1 \u0421) Подтверждено</p>");

// Loads journal.html of dir into a fresh journal, the way start-up does, and reports the result.
bool loadFrom(const QString& dir, QList<Event>* events)
{
    // scratch gives a directory to stand in while the journal is built and after the load. The
    // journal reads journal.html from whatever directory is current, so dir is current only for
    // the load itself.
    WorkDir scratch(false);
    Settings s;
    // The journal is built while scratch is current, so any frame it writes at construction lands
    // there, and dir's journal.html is read as it stands.
    Journal journal(&s.store);
    QDir::setCurrent(dir);
    const bool ok = journal.loadFromFile();
    QDir::setCurrent(scratch.path());
    *events = journal.getEvents();
    return ok;
}

// Extracts a PDF's text with pdftotext, as UTF-8 to standard output. A run that fails or takes
// over 30 s yields an empty string, so content checks fail rather than hang. simplified() folds
// the layout's whitespace into single spaces, so table rows compare as plain text.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

// Each private slot is one test run by QTEST_MAIN. A slot ending in _data supplies the rows for
// the slot of the same name, which reads them with QFETCH.
class TestJournal : public QObject
{
    Q_OBJECT
private slots:
    void freshStartCreatesTheStartupFrame();
    void eventLine_data();
    void eventLine();
    void appendToFreshFile();
    void appendAfterFileWasDeleted();
    void appendToForeignFile_data();
    void appendToForeignFile();
    void rotationMovesTheJournalIntoTheBackup();
    void loadBackRecomputesStates_data();
    void loadBackRecomputesStates();
    void noteLine_data();
    void noteLine();
    void notesReadBackBesideAlarms();
    void loadKeepsTheNewestOfEveryKind_data();
    void loadKeepsTheNewestOfEveryKind();
    void loadSkipsUnreadableLine_data();
    void loadSkipsUnreadableLine();
    void hostileJournal_data();
    void hostileJournal();
    void fullDiskLeavesTheFileAndFilesHeldEventsLater();
    void requestIsTakenAtTheMomentItIsMade();
    void stopFilesEveryQueuedRequest();
    void queuedEventsGoOutInGroupsAndAfterTheirSync_data();
    void queuedEventsGoOutInGroupsAndAfterTheirSync();
    void pdfHoldsTheNewestEvents();
    void pdfFileName_data();
    void pdfFileName();
    void cancelledSaveDialogWritesNothing();
};

// A Journal built over an empty directory writes kStartup at once, holds no events, and reports a
// last event with an invalid date.
void TestJournal::freshStartCreatesTheStartupFrame()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    QCOMPARE(readFile("journal.html"), kStartup);
    QVERIFY(journal.getEvents().isEmpty());
    QVERIFY(!journal.getLastEvent().getDateTime().isValid());
    QCOMPARE(Journal::getBackupFileName(), QStringLiteral("journal_bak.html"));
}

// Each row pairs an event with its exact formatted line. Volts round to two decimals and
// temperatures to one.
void TestJournal::eventLine_data()
{
    QTest::addColumn<Event>("event");
    QTest::addColumn<QString>("line");
    QTest::newRow("confirmed start") << example() << kExampleLine;
    // 9.996 rounds up to 10.00 and 1.254 down to 1.25. -3.05 gives -3.0 because its stored double
    // lies just above -3.05. -0.04 keeps its sign as -0.0.
    QTest::newRow("unconfirmed end, rounding")
        << journalEvent(6, 128, false, false, 9.996, 1.254, -3.05, -0.04, at("2023-12-31 23:59:58"))
        << QStringLiteral("<p><h>Группа 6 </h>№ Батареи 128 Конец 23:59:58 31/12/2023 10.00 "
                          "\u0412 (1.25 \u0412) -3.0 \u0421 (-0.0 \u0421) Не подтверждено</p>");
    // Values that are exactly halfway round away from zero; a negative zero has no sign.
    QTest::newRow("exact halves, negative zero")
        << journalEvent(3, 17, true, false, 12.125, -0.375, -0.0, 0.25)
        << QStringLiteral("<p><h>Группа 3 </h>№ Батареи 17 Начало 14:05:09 12/03/2024 12.13 "
                          "\u0412 (-0.38 \u0412) 0.0 \u0421 (0.3 \u0421) Не подтверждено</p>");
    // Non-finite values print as nan and -inf, and 1e20 is written out in full with one decimal.
    // -0.05 gives -0.1 because its stored double lies just below -0.05.
    QTest::newRow("not a number, infinite, huge")
        << journalEvent(1, 1, false, true, std::nan(""), -std::numeric_limits<double>::infinity(),
                        1e20, -0.05)
        << QStringLiteral("<p><h>Группа 1 </h>№ Батареи 1 Конец 14:05:09 12/03/2024 nan "
                          "\u0412 (-inf \u0412) 100000000000000000000.0 \u0421 (-0.1 \u0421) "
                          "Подтверждено</p>");
}

// getHtmlEventLine is static, so the line is checked both on its own and as the journal files it.
void TestJournal::eventLine()
{
    QFETCH(Event, event);
    QFETCH(QString, line);
    QCOMPARE(Journal::getHtmlEventLine(event), line);

    // Filed: the same line, in the journal's encoding.
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    // post only hands the event over. The file is read after stop(), by which point the line must
    // sit between the style block and the closing tags.
    journal.post(event);
    journal.stop();
    QCOMPARE(readFile("journal.html"),
             "<html>\n<body>\n" + kStyle + cp1251(line) + "\n</body>\n</html>");
}

// addEvent with true writes the line before it returns, as the reads right after each call show.
void TestJournal::appendToFreshFile()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    const Event second = journalEvent(1, 1, false, false, 2.0, 0.0, 20.0, 0.0);
    journal.addEvent(example(), true);
    QCOMPARE(readFile("journal.html"),
             "<html>\n<body>\n" + kStyle + cp1251(kExampleLine) + "\n</body>\n</html>");
    journal.addEvent(second, true);
    QCOMPARE(readFile("journal.html"), "<html>\n<body>\n" + kStyle + cp1251(kExampleLine) + "\n" +
                                           cp1251(Journal::getHtmlEventLine(second)) +
                                           "\n</body>\n</html>");
    // With false the event joins only the in-memory list, so the list reaches 3 while the file
    // still holds 2 paragraphs.
    journal.addEvent(second, false);
    QCOMPARE(journal.getEvents().size(), 3);
    QCOMPARE(readFile("journal.html").count("<p>"), 2);
}

void TestJournal::appendAfterFileWasDeleted()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    journal.addEvent(journalEvent(1, 1, true, false, 2.0, 0.0, 20.0, 0.0), true);
    // Once journal.html has vanished, the next append creates a file holding only the new line and
    // the closing tags. No <html> frame or style block is written again.
    QVERIFY(QFile::remove("journal.html"));
    journal.addEvent(example(), true);
    QCOMPARE(readFile("journal.html"), cp1251(kExampleLine) + "\n</body>\n</html>");
}

// Files the program did not leave behind get the lines a whole-file rewrite keeps.
void TestJournal::appendToForeignFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray line = cp1251(kExampleLine);
    // Closing tags that share a line are split onto two lines after the new event.
    QTest::newRow("closing tags on one line")
        << QByteArray("<html>\n<body>\n<p>a</p>\n</body></html>")
        << "<html>\n<body>\n<p>a</p>\n" + line + "\n</body>\n</html>";
    QTest::newRow("no closing tags, no last line feed")
        << QByteArray("<html>\n<body>\n<p>a</p>")
        << "<html>\n<body>\n<p>a</p>\n" + line + "\n</body>\n</html>";
    // Text after </html> is kept but moved inside the body, ahead of the new line, and an empty
    // frame is rebuilt around it.
    QTest::newRow("text after the closing tags")
        << QByteArray("<html>\n<body>\n</body>\n</html>\n<p>b</p>\n")
        << "<html>\n<body>\n<p>b</p>\n" + line + "\n</body>\n</html>";
    // \r\n line ends become \n throughout.
    QTest::newRow("carriage returns") << QByteArray("<html>\r\n<body>\r\n</body>\r\n</html>")
                                      << "<html>\n<body>\n" + line + "\n</body>\n</html>";
    // What an interrupted append may leave: its cut line would stop every later start-up load.
    QTest::newRow("line cut short by a crash")
        << QByteArray("<html>\n<body>\n<p>a</p>\n<p><h>Gr")
        << "<html>\n<body>\n<p>a</p>\n" + line + "\n</body>\n</html>";
    QTest::newRow("note line cut short by a crash")
        << QByteArray("<html>\n<body>\n<p>a</p>\n<p class=\"comm\"><h>Gr")
        << "<html>\n<body>\n<p>a</p>\n" + line + "\n</body>\n</html>";
    // Both the cut line and the stray </html> after it vanish, and the missing </body> is added.
    QTest::newRow("cut line over old closing tags")
        << QByteArray("<html>\n<body>\n<p>a</p>\n<p><hy>\n</html>")
        << "<html>\n<body>\n<p>a</p>\n" + line + "\n</body>\n</html>";
}

void TestJournal::appendToForeignFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    WorkDir dir(false);
    QVERIFY(writeFile("journal.html", before));
    Settings s;
    Journal journal(&s.store);
    journal.addEvent(example(), true);
    QCOMPARE(readFile("journal.html"), after);
    // The next append goes in place and keeps the shape.
    const Event next = journalEvent(1, 2, false, true, 1.0, 0.1, 2.0, 0.2);
    journal.addEvent(next, true);
    // 15 is the length of "</body>\n</html>", so the second line is expected right before </body>,
    // in the file as the first append reshaped it.
    after.insert(after.size() - 15, cp1251(Journal::getHtmlEventLine(next)) + '\n');
    QCOMPARE(readFile("journal.html"), after);
}

void TestJournal::rotationMovesTheJournalIntoTheBackup()
{
    WorkDir dir(false);
    QByteArray big = "<html>\n<body>\n";
    const QByteArray line = cp1251(Journal::getHtmlEventLine(example())) + '\n';
    // The file is grown line by line to at least 1536 KiB (1,572,864 bytes) and then closed.
    while (big.size() < 1536 * 1024)
        big += line;
    QVERIFY(writeFile("journal.html", big + "</body>\n</html>"));
    // The old backup must be replaced outright, not appended to.
    QVERIFY(writeFile("journal_bak.html", "old backup"));
    Settings s;
    // With a journal size of 1, that file is rotated by the next append, which also carries the
    // new line into the backup.
    s.store.setJournalSize(1);
    Journal journal(&s.store);
    QVERIFY(journal.loadFromFile());
    const int loaded = journal.getEvents().size();
    // 14 is the length of "<html>\n<body>\n", so the quotient counts the event lines. It must
    // exceed keptEvents for the cap on loaded events to be exercised.
    QVERIFY((big.size() - 14) / line.size() > Journal::keptEvents);
    QCOMPARE(loaded, Journal::keptEvents); // only the newest are kept in memory

    const Event last = journalEvent(3, 9, false, false, 2.0, -0.5, 21.0, 1.5);
    journal.addEvent(last, true);
    // The backup receives the whole old file, with the new line before the closing tags and a line
    // feed after </html>. journal.html restarts as kReset, while the in-memory list keeps its size
    // and its newest event is the one just filed.
    QCOMPARE(readFile("journal_bak.html"),
             big + cp1251(Journal::getHtmlEventLine(last)) + "\n</body>\n</html>\n");
    QCOMPARE(readFile("journal.html"), kReset);
    QCOMPARE(journal.getEvents().size(), loaded);
    QCOMPARE(journal.getLastEvent().getBatN(), last.getBatN());

    // The next append lands in the reset frame, and neither rotation .tmp file may be left behind.
    journal.addEvent(example(), true);
    QCOMPARE(readFile("journal.html"), "<html>\n<body>\n" + line + "</body>\n</html>");
    QVERIFY(!QFile::exists("journal.html.tmp"));
    QVERIFY(!QFile::exists("journal_bak.html.tmp"));
}

void TestJournal::loadBackRecomputesStates_data()
{
    QTest::addColumn<double>("warning");
    QTest::addColumn<double>("emergency");
    QTest::addColumn<QList<int>>("voltStates");
    QTest::addColumn<QList<int>>("tempStates");
    // Deviations written: (-0.35 V, 3.1 C), (1.25 V, -4.5 C), (-1.5 V, 0.0 C).
    QTest::newRow("default thresholds") << 0.0 << 0.0 << QList<int>{1, 2, 3} << QList<int>{1, 2, 1};
    // With 0.3 and 1.3, volts -0.35 and 1.25 lie between warning and emergency and expect 2, while
    // -1.5 passes 1.3 and expects 3. Temperatures 3.1 and -4.5 both pass 1.3 and expect 3, while
    // 0.0 stays at 1.
    QTest::newRow("tighter thresholds") << 0.3 << 1.3 << QList<int>{2, 2, 3} << QList<int>{3, 3, 1};
}

void TestJournal::loadBackRecomputesStates()
{
    QFETCH(double, warning);
    QFETCH(double, emergency);
    QFETCH(QList<int>, voltStates);
    QFETCH(QList<int>, tempStates);
    WorkDir dir(false);
    const QList<Event> written = {
        example(),
        journalEvent(1, 128, false, false, 13.37, 1.25, -7.25, -4.5, at("2024-02-29 00:00:01")),
        journalEvent(6, 1, true, false, 10.5, -1.5, 30.0, 0.0, at("2025-01-02 03:04:05"))};
    {
        Settings s;
        Journal journal(&s.store);
        for (const Event& e : written)
            journal.addEvent(e, true);
    }
    // The file is written under default thresholds in the block above and read under these ones.
    // The expected states therefore show the loader recomputing them from the settings in force at
    // load time.
    Settings s;
    if (warning > 0) {
        s.thresholds.voltHighWarningThreshold = s.thresholds.voltLowWarningThreshold = warning;
        s.thresholds.voltHighEmergencyThreshold = s.thresholds.voltLowEmergencyThreshold =
            emergency;
        s.thresholds.tempWarningThreshold = warning;
        s.thresholds.tempEmergencyThreshold = emergency;
    }
    Journal journal(&s.store);
    QVERIFY(journal.loadFromFile());
    const QList<Event> read = journal.getEvents();
    QCOMPARE(read.size(), written.size());
    for (int i = 0; i < read.size(); ++i) {
        const Event& r = read[i];
        const Event& w = written[i];
        QCOMPARE(r.getGroupId(), w.getGroupId());
        QCOMPARE(r.getMSD(), w.getMSD());
        QCOMPARE(r.getMKP(), w.getMKP());
        QCOMPARE(r.getIsStarted(), w.getIsStarted());
        QCOMPARE(r.getIsConfirmed(), w.getIsConfirmed());
        QCOMPARE(r.getDateTime(), w.getDateTime());
        // Reloaded numbers match the written ones only to the digits the line keeps: two decimals
        // for volts, one for temperatures.
        QCOMPARE(r.getVolt(), QString::number(w.getVolt(), 'f', 2).toDouble());
        QCOMPARE(r.getDiffVolt(), QString::number(w.getDiffVolt(), 'f', 2).toDouble());
        QCOMPARE(r.getTemperature(), QString::number(w.getTemperature(), 'f', 1).toDouble());
        QCOMPARE(r.getDiffTemp(), QString::number(w.getDiffTemp(), 'f', 1).toDouble());
        QCOMPARE(int(r.getStateVoltage()), voltStates[i]);
        QCOMPARE(int(r.getStateTemperature()), tempStates[i]);
    }
}

// Lines of other kinds than alarms: their own paragraph class, the words of what happened.
void TestJournal::noteLine_data()
{
    QTest::addColumn<Event>("event");
    QTest::addColumn<QString>("line");
    const qint64 when = at("2024-03-12 14:05:09").toMSecsSinceEpoch();
    QTest::newRow("comm start")
        << Event::note(EventKind::Communication, 2, 13, true, false, QStringLiteral("Нет связи"),
                       when)
        << QStringLiteral("<p class=\"comm\"><h>Группа 2 </h>№ Батареи 13 Начало 14:05:09 "
                          "12/03/2024 Нет связи Не подтверждено</p>");
    QTest::newRow("no sensor confirmed")
        << Event::note(EventKind::Communication, 6, 128, true, true, QStringLiteral("Нет датчика"),
                       when)
        << QStringLiteral("<p class=\"comm\"><h>Группа 6 </h>№ Батареи 128 Начало 14:05:09 "
                          "12/03/2024 Нет датчика Подтверждено</p>");
    QTest::newRow("comm end") << Event::note(EventKind::Communication, 1, 1, false, false,
                                             QStringLiteral("Нет связи"), when)
                              << QStringLiteral(
                                     "<p class=\"comm\"><h>Группа 1 </h>№ Батареи 1 Конец 14:05:09 "
                                     "12/03/2024 Нет связи Не подтверждено</p>");
    // Markup characters in the words become entities and the line feed becomes a space, so a note
    // always takes one line of the file.
    QTest::newRow("fault without battery, escaped, one line")
        << Event::note(EventKind::Fault, 0, 0, true, false,
                       QStringLiteral("settings.xml <mode> & \"x\"\nrefused"), when)
        << QStringLiteral("<p class=\"fault\"><h>Группа 0 </h>№ Батареи 0 Начало 14:05:09 "
                          "12/03/2024 settings.xml &lt;mode&gt; &amp; &quot;x&quot; refused Не "
                          "подтверждено</p>");
    // Empty words leave nothing between the date and the confirmation word.
    QTest::newRow("settings, no words")
        << Event::note(EventKind::SettingsChange, 0, 0, true, true, QString(), when)
        << QStringLiteral("<p class=\"settings\"><h>Группа 0 </h>№ Батареи 0 Начало 14:05:09 "
                          "12/03/2024 Подтверждено</p>");
}

void TestJournal::noteLine()
{
    QFETCH(Event, event);
    QFETCH(QString, line);
    QCOMPARE(Journal::getHtmlEventLine(event), line);

    // Filed and read back: the same line, with its kind and words.
    WorkDir dir(false);
    {
        Settings s;
        Journal journal(&s.store);
        journal.post(event);
        journal.stop();
    }
    // The file is reloaded through a fresh journal, the same way start-up reads it.
    QList<Event> events;
    QVERIFY(loadFrom(dir.path(), &events));
    QCOMPARE(events.size(), 1);
    const Event& back = events.first();
    QCOMPARE(back.kind(), event.kind());
    // The words come back simplified, since the line feed was written as a space.
    QCOMPARE(back.text(), event.text().simplified());
    QCOMPARE(back.getGroupId(), event.getGroupId());
    QCOMPARE(back.getBatN(), event.getBatN());
    QCOMPARE(back.getIsStarted(), event.getIsStarted());
    QCOMPARE(back.getIsConfirmed(), event.getIsConfirmed());
    QCOMPARE(back.getEpochMs(), event.getEpochMs());
    // Formatting the reloaded event must give back the original line exactly.
    QCOMPARE(Journal::getHtmlEventLine(back), line);
}

// A journal with lines of a kind this program does not know (written by a newer one) loads
// every line it knows and skips the others without calling them damaged; alarm lines beside
// the new kinds keep their bytes.
void TestJournal::notesReadBackBesideAlarms()
{
    WorkDir dir(false);
    const QString comm =
        QStringLiteral("<p class=\"comm\"><h>Группа 2 </h>№ Батареи 13 Конец 14:06:00 12/03/2024 "
                       "Нет связи Не подтверждено</p>");
    const QByteArray content = cp1251(
        QStringLiteral("<html>\n<body>\n") + kExampleLine + "\n" +
        QStringLiteral("<p class=\"future\"><h>Группа 1 </h>something new</p>\n") + comm + "\n" +
        QStringLiteral("<p class=\"comm\">torn words</p>\n") + kExampleLine + "\n</body>\n</html>");
    QVERIFY(writeFile("journal.html", content));
    Settings s;
    Journal journal(&s.store);
    QVERIFY(journal.loadFromFile());
    const QList<Event> events = journal.getEvents();
    // Three events load: both alarm lines and the well-formed comm line. The future-class line is
    // passed over and not counted as skipped.
    QCOMPARE(events.size(), 3);
    QCOMPARE(journal.skippedLines(), 1); // the torn comm line, not the unknown kind
    QCOMPARE(events[0].kind(), EventKind::Alarm);
    QCOMPARE(Journal::getHtmlEventLine(events[0]), kExampleLine);
    QCOMPARE(events[1].kind(), EventKind::Communication);
    QCOMPARE(events[1].text(), QStringLiteral("Нет связи"));
    QCOMPARE(Journal::getHtmlEventLine(events[1]), comm);
    QCOMPARE(Journal::getHtmlEventLine(events[2]), kExampleLine);

    // Appending keeps every line, the unknown one included.
    journal.addEvent(example(), true);
    QVERIFY(readFile("journal.html").contains(cp1251(QStringLiteral("<p class=\"future\">"))));
    // The two alarm lines already in the file plus the one just appended make three copies.
    QCOMPARE(readFile("journal.html").count(cp1251(kExampleLine)), 3);
}

void TestJournal::loadKeepsTheNewestOfEveryKind_data()
{
    QTest::addColumn<QString>("kinds"); // the file's lines, oldest first: 'a' alarm, 'n' note
    // Row lengths are 4000, 2600, 6000, 3660 (61 × 60) and 50000 lines. Each must hold at least
    // keptEvents lines for the size check to hold.
    QTest::newRow("notes after alarms") << QString(2000, 'a') + QString(2000, 'n');
    QTest::newRow("alarms after notes") << QString(2000, 'n') + QString(600, 'a');
    QTest::newRow("one to one") << QStringLiteral("an").repeated(3000);
    QTest::newRow("few alarms among notes")
        << (QStringLiteral("a") + QString(60, 'n')).repeated(60);
    QTest::newRow("notes only, megabytes of them") << QString(50000, 'n');
}

// The load reads only the end of the file: it must still hold the newest events, notes (the
// <p class="…"> lines) counted like alarms.
void TestJournal::loadKeepsTheNewestOfEveryKind()
{
    QFETCH(QString, kinds);
    WorkDir dir(false);
    QByteArray content = "<html>\n<body>\n";
    for (int i = 0; i < kinds.size(); ++i) {
        // Each event stores its index i, as the temperature of an alarm or the words of a note, so
        // every loaded event can be traced to its line.
        const Event e =
            kinds[i] == 'a'
                ? journalEvent(1, 1 + i % 128, true, false, 1, 0, i, 0)
                : Event::note(EventKind::Communication, 2, 1 + i % 128, true, false,
                              QString::number(i), at("2024-03-12 14:05:09").toMSecsSinceEpoch());
        content += cp1251(Journal::getHtmlEventLine(e)) + '\n';
    }
    QVERIFY(writeFile("journal.html", content + "</body>\n</html>"));
    Settings s;
    Journal journal(&s.store);
    QVERIFY(journal.loadFromFile());
    const QList<Event> events = journal.getEvents();
    QCOMPARE(events.size(), Journal::keptEvents);
    QCOMPARE(journal.skippedLines(), 0);
    for (int k = 0; k < events.size(); ++k) {
        const int i = kinds.size() - Journal::keptEvents + k;
        const Event& e = events[k];
        if (kinds[i] == 'a') {
            QCOMPARE(e.kind(), EventKind::Alarm);
            QCOMPARE(e.getTemperature(), double(i));
        } else {
            QCOMPARE(e.kind(), EventKind::Communication);
            QCOMPARE(e.text(), QString::number(i));
        }
    }
}

void TestJournal::loadSkipsUnreadableLine_data()
{
    QTest::addColumn<QString>("badLine");
    // 31 February does not exist, so the date cannot be read.
    QTest::newRow("invalid date") << QStringLiteral(
        "<p><h>Группа 1 </h>№ Батареи 2 Начало 10:00:00 31/02/2024 1.00 В "
        "(0.10 В) 2.0 С (0.2 С) Подтверждено</p>");
    // The closing confirmation word is missing.
    QTest::newRow("word missing") << QStringLiteral(
        "<p><h>Группа 1 </h>№ Батареи 2 Начало 10:00:00 01/02/2024 1.00 В "
        "(0.10 В) 2.0 С (0.2 С)</p>");
    // The paragraph never reaches </p>.
    QTest::newRow("paragraph not closed") << QStringLiteral("<p><h>Группа 1 </h>№ Батар");
}

// One line that cannot be read no longer hides the events after it: it is skipped and counted.
void TestJournal::loadSkipsUnreadableLine()
{
    QFETCH(QString, badLine);
    WorkDir dir(false);
    // The <div> line has no paragraph and is passed over without being counted. The upper-case
    // line with unparsable numbers still loads. The copy of kExampleLine is turned into an
    // unconfirmed end, and only badLine counts as skipped.
    const QByteArray content =
        cp1251(QStringLiteral("<html>\n<body>\n<div>no paragraph, skipped</div>\n"
                              "<p><h>Группа 3 </h>№ Батареи 9 НАЧАЛО 01:02:03 04/05/2024 abc В "
                              "(-1.25 В) 25.0 С (x С) ПОДТВЕРЖДЕНО</p>\n") +
               QString(kExampleLine)
                   .replace(QStringLiteral("Начало"), QStringLiteral("Конец"))
                   .replace(QStringLiteral("Подтверждено"), QStringLiteral("Не подтверждено")) +
               "\n" + badLine + "\n" + kExampleLine + "\n</body>\n</html>");
    QVERIFY(writeFile("journal.html", content));
    Settings s;
    Journal journal(&s.store);
    QVERIFY(journal.loadFromFile());
    const QList<Event> events = journal.getEvents();
    QCOMPARE(events.size(), 3);
    QCOMPARE(journal.skippedLines(), 1);
    QCOMPARE(events[0].getMSD(), 1);
    QCOMPARE(events[0].getMKP(), 0);
    // Upper-case words are accepted, so that line reads as a confirmed start.
    QVERIFY(events[0].getIsStarted());
    QVERIFY(events[0].getIsConfirmed());
    QCOMPARE(events[0].getVolt(), 0.0); // numbers that do not parse become 0
    QCOMPARE(events[0].getDiffVolt(), -1.25);
    QCOMPARE(events[0].getDiffTemp(), 0.0);
    QVERIFY(!events[1].getIsStarted());
    QVERIFY(!events[1].getIsConfirmed());
    QCOMPARE(Journal::getHtmlEventLine(events[2]), kExampleLine);
    // Loading leaves the file byte for byte as it was, the unreadable lines included.
    QCOMPARE(readFile("journal.html"), content);
}

void TestJournal::hostileJournal_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("skipped");
    QList<QByteArray> lines;
    for (int i = 1; i <= 100; ++i)
        lines.append(cp1251(Journal::getHtmlEventLine(
            journalEvent(1 + i % 6, 1 + i % 128, i % 2, i % 3, 12.0, 0.1, i, 0.2))));
    QTest::newRow("carriage returns only")
        << "<html>\r<body>\r" + lines.join('\r') + "\r</body>\r</html>" << 100 << 0;
    QTest::newRow("everything on one line")
        << "<html><body>" + lines.join(QByteArray()) + "</body></html>" << 100 << 0;
    QTest::newRow("event on the line of </body>")
        << "<html>\n<body>\n" + lines.mid(0, 99).join('\n') + '\n' + lines[99] + "</body>\n</html>"
        << 100 << 0;
    // Both the bare paragraph and the torn one are counted, giving 2 skipped.
    QTest::newRow("unreadable lines between")
        << "<html>\n<body>\n" + lines.mid(0, 50).join('\n') + "\n<p>garbage</p>\n<p><h>torn\n" +
               lines.mid(50).join('\n') + "\n</body>\n</html>"
        << 100 << 2;
    QByteArray extreme = lines[0];
    // lines[0] is event 1, with battery 1 + 1 % 128 = 2. Its number is replaced with the smallest
    // 32-bit int, and the check below proves the replacement took.
    extreme.replace(cp1251(QStringLiteral("Батареи ") + QString::number(2)),
                    cp1251(QStringLiteral("Батареи -2147483648")));
    QVERIFY(extreme.contains("-2147483648"));
    QTest::newRow("battery number at the int limit")
        << "<html>\n<body>\n" + extreme + '\n' + lines.mid(1).join('\n') + "\n</body>\n</html>"
        << 100 << 0;
    // Megabytes of text without a line end before the events: read in bounded time and memory.
    QTest::newRow("20 MB without line ends, then events")
        << "<html><body>" + QByteArray(20 << 20, 'x') + lines.join(QByteArray()) + "</body></html>"
        << 100 << 0;
}

// Journals not written by this program: every event the loader can read is read and survives
// the first append, which reflows the file to one event per line.
void TestJournal::hostileJournal()
{
    QFETCH(QByteArray, content);
    QFETCH(int, events);
    QFETCH(int, skipped);
    WorkDir dir(false);
    QVERIFY(writeFile("journal.html", content));
    Settings s;
    s.store.setJournalSize(1000); // no rotation here
    QElapsedTimer clock;
    // The clock covers construction and load together. The 20 MiB row without line ends must come
    // in under the same bound as the small ones.
    clock.start();
    QList<Event> before;
    {
        Journal journal(&s.store);
        QVERIFY(journal.loadFromFile());
        QVERIFY2(clock.elapsed() < 10000, "the load must not depend on the file's shape");
        before = journal.getEvents();
        QCOMPARE(before.size(), events);
        QCOMPARE(journal.skippedLines(), skipped);
        // The append happens before the journal goes out of scope, so the reload below sees the
        // rewritten file.
        journal.addEvent(example(), true);
    }
    QList<Event> after;
    // A fresh journal must read every earlier event exactly as before, plus the new one at the
    // end.
    QVERIFY(loadFrom(dir.path(), &after));
    QCOMPARE(after.size(), events + 1);
    for (int i = 0; i < events; ++i)
        QCOMPARE(Journal::getHtmlEventLine(after[i]), Journal::getHtmlEventLine(before[i]));
    QCOMPARE(Journal::getHtmlEventLine(after.last()), kExampleLine);
    const QByteArray file = readFile("journal.html");
    QVERIFY(file.endsWith("\n</body>\n</html>"));
    // Every line of the rewritten file holds at most one plain <p>, that is, one alarm per line.
    for (const QByteArray& line : file.split('\n'))
        QVERIFY2(line.count("<p>") <= 1, line.left(200).constData());
}

namespace {

// A small tmpfs mounted over a folder for the life of the object (root only).
class SmallDisk
{
public:
    // The folder is created first because mount needs it to exist. mounted is true only when mount
    // exits with 0, and the test skips otherwise.
    explicit SmallDisk(const QString& path) : path(path)
    {
        QDir().mkpath(path);
        mounted =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=256k"), QStringLiteral("tmpfs"), path}) == 0;
    }
    // umount -l detaches the tmpfs even if a file inside it is still open.
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
    }
    bool mounted = false;

private:
    QString path;
};

} // namespace

void TestJournal::fullDiskLeavesTheFileAndFilesHeldEventsLater()
{
    // Mounting a tmpfs requires an effective user id of 0.
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small tmpfs for the full disk");
    WorkDir dir(false);
    const QString diskPath = dir.file("disk");
    SmallDisk disk(diskPath);
    if (!disk.mounted)
        QSKIP("could not mount a tmpfs here");
    // The journal is built after the directory change, so its frame and every later write go to
    // the 256 KiB tmpfs.
    QDir::setCurrent(diskPath);
    Settings s;
    Journal journal(&s.store);
    QSignalSpy filed(&journal, &Journal::updateJournalWidget);
    QSignalSpy said(&journal, &Journal::statusMessage);
    {
        // Fills the disk to the last byte.
        QFile filler(QStringLiteral("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Writes 4096-byte blocks until one is short or a flush fails, then one byte more to take
        // any space a whole block could not.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.write("f");
        filler.flush();
    }
    // Events reach the journal as queued calls, filed from the event loop that QTRY_COMPARE runs
    // while it waits. Each event carries n as its temperature.
    auto queue = [&journal](int n) {
        QMetaObject::invokeMethod(&journal, "addEvent", Qt::QueuedConnection,
                                  Q_ARG(Event, journalEvent(1, 1, true, false, 1, 0, n, 0)),
                                  Q_ARG(bool, true));
    };
    int failedAt = -1;
    for (int i = 0; i < 200 && failedAt < 0; ++i) {
        const QByteArray before = readFile("journal.html");
        queue(i);
        // updateJournalWidget comes once per request whether or not the line reached the disk, so
        // the count advances by one each time.
        QTRY_COMPARE(filed.count(), i + 1);
        // The first statusMessage marks the append that hit the full disk. The file must then be
        // exactly as it was before that append.
        if (said.count() > 0) {
            failedAt = i;
            QCOMPARE(readFile("journal.html"), before); // as it was, no torn line
        }
    }
    QVERIFY(failedAt >= 0);
    const QByteArray atFailure = readFile("journal.html");
    queue(failedAt + 1);
    QTRY_COMPARE(filed.count(), failedAt + 2);
    // A second failing append must raise no further message.
    QCOMPARE(said.count(), 1); // reported once
    QVERIFY(said.at(0).at(0).toString().startsWith(QStringLiteral("Ошибка записи журнала")));
    QCOMPARE(readFile("journal.html"), atFailure);

    QVERIFY(QFile::remove(QStringLiteral("filler")));
    // Once space is freed, the journal retries on its own within a few retry periods, writes the
    // held events and announces it.
    QTRY_COMPARE_WITH_TIMEOUT(said.count(), 2, Journal::retryMs * 5);
    QCOMPARE(said.at(1).at(0).toString(), QStringLiteral("Журнал событий снова записывается"));
    journal.stop();
    QList<Event> back;
    QVERIFY(loadFrom(diskPath, &back));
    // All failedAt + 2 events must be in the file, the held ones included, ordered by their
    // temperatures 0, 1, 2 and on.
    QCOMPARE(back.size(), failedAt + 2);
    for (int i = 0; i < back.size(); ++i)
        QCOMPARE(back[i].getTemperature(), double(i));
    // Leaves the tmpfs before it is unmounted at the end of the scope.
    QDir::setCurrent(dir.path());
}

// The battery is read on the requesting thread; the journal's thread only files the value.
void TestJournal::requestIsTakenAtTheMomentItIsMade()
{
    WorkDir dir(false);
    Settings s;
    MKPGroup group(4);
    Battery a(0, 2, 3), b(1, 2, 4);
    // Both batteries join group 4 with the shared thresholds. Only a's state is updated, from the
    // values set just before.
    for (Battery* bat : {&a, &b}) {
        bat->setSettings(&s.thresholds);
        group.addBattery(bat);
    }
    a.setVolt(13.0);
    b.setVolt(12.0);
    a.setTemperature(30.0);
    b.setTemperature(20.0);
    a.updateState();

    Journal journal(&s.store);
    QThread* filingThread = nullptr;
    connect(
        &journal, &Journal::updateJournalWidget, this,
        [&filingThread] { filingThread = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy spy(&journal, &Journal::updateJournalWidget);
    // A direct call reads the battery on this thread before it returns. The line itself is written
    // on the journal's thread, as filingThread shows.
    QVERIFY(QMetaObject::invokeMethod(&journal, "addEvent", Qt::DirectConnection,
                                      Q_ARG(Battery*, &a), Q_ARG(bool, true)));
    a.setVolt(99.0); // too late to be filed
    QTRY_COMPARE(spy.count(), 1);
    QVERIFY(filingThread && filingThread != QThread::currentThread());

    const Event e = spy.at(0).at(0).value<Event>();
    QCOMPARE(e.getGroupId(), 4);
    QCOMPARE(e.getBatN(), 20);
    QCOMPARE(e.getVolt(), 13.0);
    // The expected deviations match a's distance from the mean of the two batteries: 13.0 - 12.5 =
    // 0.5 and 30.0 - 25.0 = 5.0.
    QCOMPARE(e.getDiffVolt(), 0.5);
    QCOMPARE(e.getDiffTemp(), 5.0);
    QCOMPARE(e.getStateTemperature(), Warning);
    QVERIFY(!e.getIsConfirmed());
    // The time is taken when the request is made, so it must lie within a minute of now.
    QVERIFY(qAbs(e.getDateTime().secsTo(QDateTime::currentDateTime())) < 60);
    QVERIFY(readFile("journal.html").contains(cp1251(Journal::getHtmlEventLine(e))));
}

void TestJournal::stopFilesEveryQueuedRequest()
{
    WorkDir dir(false);
    Settings s;
    Battery bat(0, 0, 0);
    {
        Journal journal(&s.store);
        for (int i = 0; i < 200; ++i) {
            // The battery is read at each call, so the 200 requests carry temperatures 0 to 199
            // even though they share one battery.
            bat.setTemperature(i);
            journal.addEvent(&bat, true, false, true);
        }
    }
    QList<Event> events;
    QVERIFY(loadFrom(dir.path(), &events));
    QCOMPARE(events.size(), 200);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(events[i].getTemperature(), double(i));
}

void TestJournal::queuedEventsGoOutInGroupsAndAfterTheirSync_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("queued calls of the slot") << QStringLiteral("slot");
    QTest::newRow("post, as the program files notes") << QStringLiteral("post");
    QTest::newRow("from a battery, as the program files alarms") << QStringLiteral("battery");
}

// Requests that wait together are written together, in the order they were made; each event is
// announced only once its line is in the file.
void TestJournal::queuedEventsGoOutInGroupsAndAfterTheirSync()
{
    QFETCH(QString, how);
    WorkDir dir(false);
    Settings s;
    Battery bat(0, 0, 0);
    Journal journal(&s.store);
    const int count = 250;
    QSet<qint64> sizesSeen;
    int missing = 0;
    std::atomic<int> announced{0}; // the others are read once this has reached its end
    connect(
        &journal, &Journal::updateJournalWidget, this,
        [&](Event e) {
            const QByteArray file = readFile("journal.html");
            if (!file.contains(cp1251(Journal::getHtmlEventLine(e))))
                ++missing;
            sizesSeen.insert(file.size());
            ++announced;
        },
        Qt::DirectConnection);
    // The same once per group, for receivers that take a group at a time.
    QList<int> groupedNumbers;
    int groups = 0;
    connect(
        &journal, &Journal::eventsFiled, this,
        [&](const QList<Event>& events) {
            const QByteArray file = readFile("journal.html");
            for (const Event& e : events) {
                if (!file.contains(cp1251(Journal::getHtmlEventLine(e))))
                    ++missing;
                groupedNumbers.append(int(e.getTemperature()));
            }
            ++groups;
        },
        Qt::DirectConnection);
    // The journal's thread is busy (as with the sync of a group) while the requests come in.
    QSemaphore busy;
    // The queued lambda blocks the journal's thread on a semaphore with no permits until release()
    // below, so all requests pile up waiting.
    QMetaObject::invokeMethod(
        &journal, [&busy] { busy.acquire(); }, Qt::QueuedConnection);
    for (int i = 0; i < count; ++i) {
        const Event e = journalEvent(1, 1 + i % 128, true, false, 1, 0, i, 0);
        if (how == QLatin1String("slot")) {
            QMetaObject::invokeMethod(&journal, "addEvent", Qt::QueuedConnection, Q_ARG(Event, e),
                                      Q_ARG(bool, true));
        } else if (how == QLatin1String("post")) {
            journal.post(e);
        } else {
            bat.setTemperature(i);
            journal.addEvent(&bat, true);
        }
    }
    busy.release();
    QTRY_COMPARE(announced.load(), count);
    QCOMPARE(missing, 0);
    // One write per group of at most a hundred: far fewer file sizes than events.
    QVERIFY2(sizesSeen.size() <= count / Journal::maxGroup + 1,
             qPrintable(QString::number(sizesSeen.size())));
    // One eventsFiled signal per write, so the number of groups equals the number of distinct file
    // sizes.
    QCOMPARE(groups, sizesSeen.size());
    QCOMPARE(groupedNumbers.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(groupedNumbers.value(i, -1), i);
    journal.stop();
    QList<Event> back;
    QVERIFY(loadFrom(dir.path(), &back));
    QCOMPARE(back.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(back[i].getTemperature(), double(i));
}

void TestJournal::pdfHoldsTheNewestEvents()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    const QList<Event> events = {journalEvent(1, 1, true, false, 1.0, 0.5, 10.0, 1.0), example(),
                                 journalEvent(5, 40, false, true, 12.0, -1.3, 26.0, -4.1)};
    // With false the events stay in memory only, yet the export below still shows them.
    for (const Event& e : events)
        journal.addEvent(e, false);

    // Exports the newest 2 of the 3 events. The oldest, unconfirmed one must be absent, and the
    // rows run oldest first.
    QVERIFY(journal.exportToPDF(2, dir.file("two.pdf")));
    const QString text = pdfText(dir.file("two.pdf"));
    // A title, the time range covered, the column headers, then one row per event.
    QVERIFY2(text.startsWith(QStringLiteral("Журнал событий События с 14:05:09 12/03/2024 по "
                                            "14:05:09 12/03/2024, всего 2 Время Группа "
                                            "№ батареи Событие U, В dU, В T, °C dT, °C "
                                            "Подтверждение")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("14:05:09 12/03/2024 2 13 Начало 12.41 -0.35 24.5 3.1 "
                                          "Подтверждено")),
             qPrintable(text));
    // dU is written with two decimals, so -1.3 shows as -1.30.
    QVERIFY(text.contains(QStringLiteral("14:05:09 12/03/2024 5 40 Конец 12.00 -1.30 26.0 -4.1")));
    QVERIFY(!text.contains(QStringLiteral("Не подтверждено")));
    QVERIFY(!text.contains(QStringLiteral(" 1 1 Начало")));
    QVERIFY(text.indexOf(QStringLiteral(" 2 13 ")) < text.indexOf(QStringLiteral(" 5 40 ")));

    // Nothing to export still gives a page that says so, with its headers.
    QVERIFY(journal.exportToPDF(0, dir.file("none.pdf")));
    const QString none = pdfText(dir.file("none.pdf"));
    QVERIFY2(none.contains(QStringLiteral("Событий в таблице нет")), qPrintable(none));
    QVERIFY(none.contains(QStringLiteral("Время Группа № батареи")));
    QVERIFY(!none.contains(QStringLiteral("Начало")));
}

void TestJournal::pdfFileName_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    // ".pdf" is added unless the name already ends in lower-case .pdf after some stem. Upper-case
    // .PDF, a bare ".pdf" and other suffixes each gain one.
    QTest::newRow("no suffix") << "/tmp/report"
                               << "/tmp/report.pdf";
    QTest::newRow("pdf") << "/tmp/report.pdf"
                         << "/tmp/report.pdf";
    QTest::newRow("upper case") << "report.PDF"
                                << "report.PDF.pdf";
    QTest::newRow("bare suffix") << ".pdf"
                                 << ".pdf.pdf";
    QTest::newRow("other suffix") << "a.txt"
                                  << "a.txt.pdf";
}

void TestJournal::pdfFileName()
{
    QFETCH(QString, given);
    QFETCH(QString, written);
    QCOMPARE(Journal::pdfFileName(given), written);
}

void TestJournal::cancelledSaveDialogWritesNothing()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    journal.addEvent(example(), false);
    // Hidden files are listed too, so no dot file may appear either.
    const QStringList before = QDir().entryList(QDir::Files | QDir::Hidden);

    QString caption, suggested;
    // The handler runs when the next QFileDialog opens. It records the caption and the suggested
    // name, then rejects the dialog.
    testsupport::onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        suggested = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        dialog->reject();
    });
    QSignalSpy said(&journal, &Journal::statusMessage);
    // Without a path, exportToPDF asks through the dialog, and an export of 1 takes only the
    // newest event.
    journal.exportToPDF(1);
    QCOMPARE(caption, QStringLiteral("Save to PDF"));
    QVERIFY2(suggested.startsWith(QStringLiteral("journal_") +
                                  QDate::currentDate().toString(Qt::ISODate) + '_') &&
                 suggested.endsWith(QStringLiteral(".pdf")),
             qPrintable(suggested));
    // A cancelled dialog must leave the directory unchanged and send no message.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(said.count(), 0);

    testsupport::onNextModal<QFileDialog>(
        [&dir](QFileDialog* dialog) { testsupport::acceptFile(dialog, dir.file("chosen")); });
    journal.exportToPDF(1);
    QVERIFY2(pdfText(dir.file("chosen.pdf")).contains(QStringLiteral(" 2 13 Начало")),
             qPrintable(QDir().entryList(QDir::Files).join(' ')));
    // The operator is told where the file went.
    QCOMPARE(said.count(), 1);
    QCOMPARE(said.at(0).at(0).toString(), QStringLiteral("Журнал сохранён в ") +
                                              QFileInfo(dir.file("chosen.pdf")).absoluteFilePath());
}

QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
