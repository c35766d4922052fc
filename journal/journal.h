#pragma once

#include "journal/journalfile.h"
#include "model/battery.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPair>

#include <limits>

class GlobalSettings;
class QThread;
class QTimer;

// One journal event: a battery's values at the moment its alarm state changed. A plain value,
// so it can cross to the journal's thread.
class Event
{
public:
    Event() = default;
    // Takes the battery's and its group's values now; call it on the battery's thread.
    Event(Battery* bat, bool isStarted, bool isConfirmed);
    Event(int msd, int mkp, int groupId, QDateTime dateTime, double temperature, double volt,
          double diffTemp, double diffVolt, bool isStarted, bool isConfirmed,
          MKPState stateTemperature, MKPState stateVoltage);
    // The same with the time as milliseconds since the epoch: no time-zone lookup.
    Event(int msd, int mkp, int groupId, qint64 epochMs, double temperature, double volt,
          double diffTemp, double diffVolt, bool isStarted, bool isConfirmed,
          MKPState stateTemperature, MKPState stateVoltage);

    // Local time; invalid for a default event.
    QDateTime getDateTime() const;
    bool hasTime() const { return epochMs != kNoTime; }
    qint64 getEpochMs() const { return epochMs; }
    int getMSD() const { return msd; }
    int getMKP() const { return mkp; }
    int getGroupId() const { return groupId; }
    double getTemperature() const { return temperature; }
    double getVolt() const { return volt; }
    double getDiffTemp() const { return diffTemp; }
    double getDiffVolt() const { return diffVolt; }
    MKPState getStateTemperature() const { return stateTemperature; }
    MKPState getStateVoltage() const { return stateVoltage; }
    bool getIsStarted() const { return isStarted; }
    bool getIsConfirmed() const { return isConfirmed; }
    // Wide arithmetic: a battery number read from a foreign journal may be any int.
    int getBatN() const { return int(qint64(msd) * 8 + mkp + 1); }

private:
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
    qint64 epochMs = kNoTime;
    int msd = 0;
    int mkp = 0;
    int groupId = 0;
    double temperature = 0.0;
    double volt = 0.0;
    double diffTemp = 0.0;
    double diffVolt = 0.0;
    MKPState stateTemperature = Off;
    MKPState stateVoltage = Off;
    bool isStarted = false;
    bool isConfirmed = false;
};

Q_DECLARE_METATYPE(Event)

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
    // journal's thread.
    void addEvent(Battery* bat, bool isStarted, bool isConfirmed = false, bool saveIntoFile = true);
    void addEvent(Event event, bool saveIntoFile);

signals:
    void updateJournalWidget(Event event);
    // The events read back from journal.html, oldest first.
    void historyLoaded(QList<Event> events);
    // A text for the window's status bar (timeout in ms, 0: until replaced): the journal could
    // not be written (once, until it can again), it is written again, where an export went.
    void statusMessage(QString text, int timeoutMs);

private slots:
    // Runs on the journal's thread as it starts: makes the objects that live there.
    void event_loop();

private:
    using Request = QPair<Event, bool>;
    void fileQueued();
    void file(const QList<Request>& requests);
    void retryHeld();
    void remember(const QList<Event>& filed);

    QThread* thread = nullptr;
    QList<Event> events;
    GlobalSettings* settings = nullptr;
    QMutex mutex;               // held for the whole update of the journal files
    mutable QMutex eventsMutex; // the list, shared with the user-interface thread
    JournalFile journalFile;
    int skipped = 0;      // under eventsMutex
    int filedThisRun = 0; // under eventsMutex: lines this journal wrote
    bool historyRead = false;

    // Journal thread only.
    QList<Request> queue;
    bool flushPosted = false;
    QList<QByteArray> held; // under mutex: lines the disk refused, written with the next ones
    QTimer* retryTimer = nullptr;
};
