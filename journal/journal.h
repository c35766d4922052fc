#pragma once

#include "journal/event.h"
#include "journal/journalfile.h"
#include "model/battery.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QVector>

#include <deque>
#include <limits>

class GlobalSettings;
class QThread;
class QTimer;

// The event journal: the newest events (those read back from journal.html, then every event
// of this run, at most keptEvents) in memory, and journal.html on disk, rotated into
// journal_bak.html beyond the size limit. Events are filed in the journal's own thread, in
// groups: every request queued at the moment the thread comes to write goes out in one write
// and one sync, and only after that sync is an event announced. The list is shared with the
// user-interface thread under a mutex of its own, so the page never waits for the disk.
class Journal : public QObject
{
    Q_OBJECT
public:
    static constexpr int keptEvents = 1024; // as many as the page shows and the export takes
    static constexpr int maxGroup = 100;    // events filed by one write at most
    static constexpr int retryMs = 2000;    // a failed write is tried again this often

    // Creates journal.html when missing, then starts the thread. The history is read later
    // (requestHistory). No parent: the journal lives in its thread.
    explicit Journal(GlobalSettings* settings);
    ~Journal() override;

    QList<Event> getEvents() const;
    // The newest n events (all when n exceeds their number), oldest first.
    QList<Event> getNewestEvents(int n) const;
    Event getLastEvent() const;

    static QString getFileName() { return QStringLiteral("journal.html"); }
    static QString getBackupFileName() { return QStringLiteral("journal_bak.html"); }
    static QString getHtmlEventLine(const Event& event);

    void saveLastEventIntoFile();
    // Reads the newest keptEvents events of journal.html into the list, in the calling thread.
    // Lines it cannot read are skipped and counted. False when the file could not be read.
    bool loadFromFile();
    int skippedLines() const;
    // Reads the history on the journal's thread, then emits historyLoaded with it.
    void requestHistory();

    // Asks for a file name (suggesting one with the date), then writes the rows as an A4 PDF
    // and says where it went (statusMessage). A cancelled dialog writes nothing. The rows are
    // taken before the dialog opens: what arrives meanwhile is not in this export.
    void exportToPDF(int n);
    void exportToPDF(const QList<Event>& rows);
    bool exportToPDF(const QList<Event>& rows, const QString& fileName);
    bool exportToPDF(int n, const QString& fileName);
    // The name the export writes for the name the operator gave.
    static QString pdfFileName(const QString& name);
    static QString suggestedPdfName(const QDateTime& now);

    // Files every request already queued, then ends the thread and waits for it.
    void stop();

public slots:
    // Builds the event in the calling thread (which must own the battery) and files it in the
    // journal's thread, without waiting for the disk.
    void addEvent(Battery* bat, bool isStarted, bool isConfirmed = false, bool saveIntoFile = true);
    // Called directly from another thread, files the event at once, as a group of one; a queued
    // call joins the requests waiting when it runs.
    void addEvent(Event event, bool saveIntoFile);
    // Files an event made elsewhere (Event::note for the lines of other kinds) in the
    // journal's thread, from any thread, without waiting for the disk. Requests by post and by
    // addEvent(Battery*, …) are filed in the order of the calls.
    void post(const Event& event);

signals:
    // An event is filed: after the sync of its group, or held in memory when the disk refused it.
    void updateJournalWidget(Event event);
    // The same for the events of one group together, oldest first: one queued call for the
    // group where a receiver in another thread would get one per event.
    void eventsFiled(QList<Event> events);
    // The events read back from journal.html, oldest first.
    void historyLoaded(QList<Event> events);
    // A text for the window's status bar (timeout in ms, 0: until replaced): the journal could
    // not be written (once, until it can again), it is written again, where an export went.
    void statusMessage(QString text, int timeoutMs);
    // journal.html cannot be written (true, once) or is written again (false).
    void writeFailing(bool failing);

private slots:
    // Runs on the journal's thread as it starts: makes the objects that live there.
    void event_loop();

private:
    using Request = QPair<Event, bool>;
    // From any thread: the request goes behind the others, in the order of the calls.
    void enqueue(Event event, bool saveIntoFile);
    // Files the oldest requests queued, at most maxGroup, as one group. True when more wait.
    bool fileGroup();
    void fileQueued();
    void file(const QVector<Request>& requests);
    void retryHeld();
    void remember(const QList<Event>& filed);

    static constexpr int maxHeldLines = 100000; // lines the disk refused, kept at most

    QThread* thread = nullptr;
    QList<Event> events;
    GlobalSettings* settings = nullptr;
    QMutex mutex;               // held for the whole update of the journal files
    mutable QMutex eventsMutex; // the list, shared with the user-interface thread
    JournalFile journalFile;
    int skipped = 0;      // under eventsMutex
    int filedThisRun = 0; // under eventsMutex: lines this journal wrote
    bool historyRead = false;

    QMutex queueMutex;
    std::deque<Request> queue;    // under queueMutex: requests not yet filed, oldest first
    bool wakePosted = false;      // under queueMutex: the journal's thread will look at the queue
    QByteArray held;              // under mutex: lines the disk refused, written with the next ones
    int heldLines = 0;            // under mutex
    QTimer* retryTimer = nullptr; // journal thread only
};
