#pragma once

#include "journal/journalfile.h"
#include "model/battery.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>

class GlobalSettings;
class QThread;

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

    QDateTime getDateTime() const { return dateTime; }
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
    int getBatN() const { return msd * 8 + mkp + 1; }

private:
    QDateTime dateTime;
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

// The event journal: every event since start-up (after those read back from journal.html) in
// memory, and journal.html on disk, rotated into journal_bak.html beyond the size limit. Events
// are filed in the journal's own thread; the list is shared with the user-interface thread
// under a mutex of its own, so the page never waits for the disk.
class Journal : public QObject
{
    Q_OBJECT
public:
    // Loads journal.html, then starts the thread. No parent: the journal lives in its thread.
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
    bool loadFromFile();

    // Asks for a file name, then writes the newest n events as an A4 PDF. A cancelled dialog
    // writes nothing.
    void exportToPDF(int n);
    bool exportToPDF(int n, const QString& fileName);
    // The name the export writes for the name the operator gave.
    static QString pdfFileName(const QString& name);

    // Files every request already queued, then ends the thread and waits for it.
    void stop();

public slots:
    // Builds the event in the calling thread (which must own the battery) and files it in the
    // journal's thread.
    void addEvent(Battery* bat, bool isStarted, bool isConfirmed = false, bool saveIntoFile = true);
    void addEvent(Event event, bool saveIntoFile);

signals:
    void updateJournalWidget(Event event);

private slots:
    void event_loop();

private:
    QThread* thread = nullptr;
    QList<Event> events;
    GlobalSettings* settings = nullptr;
    QMutex mutex;               // held for the whole update of the journal files
    mutable QMutex eventsMutex; // the list, shared with the user-interface thread
    JournalFile file;
};
