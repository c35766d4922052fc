#include "journal.h"

#include "config/globalsettings.h"
#include "model/mkpgroup.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPrinter>
#include <QTextCodec>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <charconv>
#include <cstring>

namespace {

const char* const kDateTimeFormat = "HH:mm:ss dd/MM/yyyy";
const QString kPdfStyle = QStringLiteral("<style>h {font-family: Times New Roman;"
                                         "font-weight: bold;font-size: 14pt;}</style>\n");

QTextCodec* codec()
{
    static QTextCodec* const c = QTextCodec::codecForName("windows-1251");
    return c;
}

// A word of a journal line: bytes of the mapped file, not copied.
struct Word
{
    const char* begin = nullptr;
    const char* end = nullptr;
    int size() const { return int(end - begin); }
    QString text() const { return codec()->toUnicode(begin, size()); }
    bool isOneOf(const QList<QByteArray>& spellings) const
    {
        for (const QByteArray& s : spellings)
            if (s.size() == size() && std::memcmp(s.constData(), begin, size_t(size())) == 0)
                return true;
        return false;
    }
};

QList<QByteArray> encoded(std::initializer_list<const char16_t*> words)
{
    QList<QByteArray> out;
    for (const char16_t* w : words)
        out.append(codec()->fromUnicode(QString::fromUtf16(w)));
    return out;
}

// Numbers that do not parse become 0, as QString's conversions give them.
double toDouble(const Word& w)
{
    double v = 0.0;
    const auto r = std::from_chars(w.begin, w.end, v);
    if (r.ec == std::errc() && r.ptr == w.end)
        return v;
    return w.text().toDouble();
}

int toInt(const Word& w)
{
    int v = 0;
    const auto r = std::from_chars(w.begin, w.end, v);
    if (r.ec == std::errc() && r.ptr == w.end)
        return v;
    return w.text().toInt();
}

int twoDigits(const char* p)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// Milliseconds since the epoch of a local date and time. The offset from UTC is looked up once
// per hour of local time and reused for the lines of that hour: the time-zone lookup is what a
// date-time per line would cost. Invalid: std::numeric_limits<qint64>::min().
qint64 localEpochMs(const QDate& d, int hh, int mm, int ss)
{
    static thread_local QDate cachedDate;
    static thread_local int cachedHour = -1;
    static thread_local qint64 cachedBase = 0;
    if (d != cachedDate || hh != cachedHour) {
        const QDateTime hour(d, QTime(hh, 0, 0));
        if (!hour.isValid()) { // a local time the clock skipped
            const QDateTime exact(d, QTime(hh, mm, ss));
            return exact.isValid() ? exact.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        }
        cachedDate = d;
        cachedHour = hh;
        cachedBase = hour.toMSecsSinceEpoch();
    }
    return cachedBase + (mm * 60 + ss) * 1000;
}

// The journal's own spelling is read directly; anything else goes through the toolkit's parser.
qint64 toEpochMs(const Word& time, const Word& date)
{
    if (time.size() == 8 && date.size() == 10 && time.begin[2] == ':' && time.begin[5] == ':' &&
        date.begin[2] == '/' && date.begin[5] == '/') {
        const int hh = twoDigits(time.begin), mm = twoDigits(time.begin + 3),
                  ss = twoDigits(time.begin + 6), dd = twoDigits(date.begin),
                  mo = twoDigits(date.begin + 3), y1 = twoDigits(date.begin + 6),
                  y2 = twoDigits(date.begin + 8);
        if (hh >= 0 && mm >= 0 && ss >= 0 && dd >= 0 && mo >= 0 && y1 >= 0 && y2 >= 0) {
            const QDate d(y1 * 100 + y2, mo, dd);
            if (d.isValid() && QTime::isValid(hh, mm, ss))
                return localEpochMs(d, hh, mm, ss);
            return std::numeric_limits<qint64>::min();
        }
    }
    const QDateTime dt =
        QDateTime::fromString(time.text() + ' ' + date.text(), QLatin1String(kDateTimeFormat));
    return dt.isValid() ? dt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// "HH:mm:ss dd/MM/yyyy" of a local time given as milliseconds since the epoch. The local date
// and hour are looked up once per hour of time and reused, as in the loader.
QString localTimeText(qint64 ms)
{
    static thread_local qint64 hourStart = 1;
    static thread_local QString hourText; // "HH:" and " dd/MM/yyyy"
    static thread_local QString dateText;
    if (hourStart == 1 || ms < hourStart || ms >= hourStart + 3600000) {
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
        const QTime t = dt.time();
        hourStart = ms - (t.minute() * 60 + t.second()) * 1000 - t.msec();
        hourText = QLocale::c().toString(t, QStringLiteral("HH:"));
        dateText = QLocale::c().toString(dt.date(), QStringLiteral(" dd/MM/yyyy"));
    }
    const int secs = int((ms - hourStart) / 1000);
    auto two = [](int v) { return QString::number(v).rightJustified(2, '0'); };
    return hourText + two(secs / 60) + ':' + two(secs % 60) + dateText;
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// The text between "<p>" and "</p>" of an event paragraph, as an event. False when it cannot be
// read (word count, date-time).
bool parseEvent(const char* text, const char* textEnd, const MKPSettings& thresholds, Event* event)
{
    static const QList<QByteArray> startWords = encoded({u"Начало", u"НАЧАЛО", u"начало"});
    static const QList<QByteArray> confirmWords =
        encoded({u"подтверждено", u"Подтверждено", u"ПОДТВЕРЖДЕНО"});

    Word words[18];
    int count = 0;
    for (const char* w = text;; ++count) {
        const char* blank = static_cast<const char*>(std::memchr(w, ' ', size_t(textEnd - w)));
        if (count < 18)
            words[count] = Word{w, blank ? blank : textEnd};
        if (!blank) {
            ++count;
            break;
        }
        w = blank + 1;
    }
    if (count != 17 && count != 18)
        return false;

    const qint64 when = toEpochMs(words[6], words[7]);
    if (when == std::numeric_limits<qint64>::min())
        return false;
    const qint64 batIndex = qint64(toInt(words[4])) - 1;
    const double diffVolt =
        toDouble(Word{words[10].begin + qMin(1, words[10].size()), words[10].end});
    const double diffTemp =
        toDouble(Word{words[14].begin + qMin(1, words[14].size()), words[14].end});
    *event = Event(int(batIndex / 8), int(batIndex % 8), toInt(words[1]), when, toDouble(words[12]),
                   toDouble(words[8]), diffTemp, diffVolt, words[5].isOneOf(startWords),
                   words[16].isOneOf(confirmWords), temperatureState(diffTemp, thresholds),
                   voltageState(diffVolt, thresholds));
    return true;
}

// Every event paragraph of the text, in order: a line may hold several (a file written with
// other line ends, or none). A paragraph without its end, or one that cannot be read, is
// counted in *skipped and the reading goes on.
QList<Event> parseEvents(const QByteArray& text, const MKPSettings& thresholds, int* skipped)
{
    QList<Event> out;
    JournalFile::forEachLine(
        text.constData(), size_t(text.size()), [&](const char* b, const char* e) {
            const char* at = b;
            for (;;) {
                const char* open = static_cast<const char*>(::memmem(at, size_t(e - at), "<p>", 3));
                if (!open)
                    return;
                const char* from = open + 3;
                const char* close =
                    static_cast<const char*>(::memmem(from, size_t(e - from), "</p>", 4));
                Event event;
                if (!close) {
                    ++*skipped;
                    return;
                }
                if (parseEvent(from, close, thresholds, &event))
                    out.append(event);
                else
                    ++*skipped;
                at = close + 4;
            }
        });
    return out;
}

} // namespace

// ---- Event ------------------------------------------------------------------------------------

Event::Event(Battery* bat, bool isStarted, bool isConfirmed)
    : epochMs(QDateTime::currentMSecsSinceEpoch()), isStarted(isStarted), isConfirmed(isConfirmed)
{
    if (!bat)
        return;
    msd = bat->getMSD();
    mkp = bat->getMKP();
    groupId = bat->getGroupId();
    temperature = bat->getTemperature();
    volt = bat->getVolt();
    if (MKPGroup* group = bat->getGroup()) {
        diffTemp = temperature - group->getAverageTemperature();
        diffVolt = volt - group->getAverageVoltage();
    }
    stateTemperature = bat->getStateTemperature();
    stateVoltage = bat->getStateVoltage();
}

Event::Event(int msd, int mkp, int groupId, QDateTime dateTime, double temperature, double volt,
             double diffTemp, double diffVolt, bool isStarted, bool isConfirmed,
             MKPState stateTemperature, MKPState stateVoltage)
    : Event(msd, mkp, groupId, dateTime.isValid() ? dateTime.toMSecsSinceEpoch() : kNoTime,
            temperature, volt, diffTemp, diffVolt, isStarted, isConfirmed, stateTemperature,
            stateVoltage)
{
}

Event::Event(int msd, int mkp, int groupId, qint64 epochMs, double temperature, double volt,
             double diffTemp, double diffVolt, bool isStarted, bool isConfirmed,
             MKPState stateTemperature, MKPState stateVoltage)
    : epochMs(epochMs), msd(msd), mkp(mkp), groupId(groupId), temperature(temperature), volt(volt),
      diffTemp(diffTemp), diffVolt(diffVolt), stateTemperature(stateTemperature),
      stateVoltage(stateVoltage), isStarted(isStarted), isConfirmed(isConfirmed)
{
}

QDateTime Event::getDateTime() const
{
    return hasTime() ? QDateTime::fromMSecsSinceEpoch(epochMs) : QDateTime();
}

// ---- Journal ----------------------------------------------------------------------------------

Journal::Journal(GlobalSettings* settings)
    : settings(settings), journalFile(getFileName(), getBackupFileName())
{
    qRegisterMetaType<Event>("Event");
    qRegisterMetaType<QList<Event>>("QList<Event>");
    if (!QFile::exists(getFileName()))
        JournalFile::writeAtomically(getFileName(), JournalFile::startupFrame());
    thread = new QThread;
    thread->setObjectName(QStringLiteral("journal"));
    moveToThread(thread);
    connect(thread, &QThread::started, this, &Journal::event_loop);
    thread->start(QThread::InheritPriority);
}

// The thread is stopped and freed here rather than left to a deferred delete, which would never
// run once the application's event loop has ended.
Journal::~Journal()
{
    stop();
    delete thread;
}

void Journal::stop()
{
    if (!thread || !thread->isRunning())
        return;
    Q_ASSERT(QThread::currentThread() != thread);
    // Every request queued so far is filed before this returns; only then is the thread told
    // to quit, from here. Had the thread quit itself on a posted request, it could tear down
    // its event dispatcher while this thread was still waking it up after the post.
    QMetaObject::invokeMethod(
        this, [this] { fileQueued(); }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
}

// Runs on the journal's thread as it starts. Its objects live there and go with the thread's
// end; the thread's own event loop does the rest.
void Journal::event_loop()
{
    retryTimer = new QTimer;
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(retryMs);
    connect(retryTimer, &QTimer::timeout, this, &Journal::retryHeld);
    connect(thread, &QThread::finished, retryTimer, &QObject::deleteLater);
}

void Journal::addEvent(Battery* bat, bool isStarted, bool isConfirmed, bool saveIntoFile)
{
    if (!bat)
        return;
    const Event event(bat, isStarted, isConfirmed);
    if (QThread::currentThread() == thread || !thread->isRunning())
        addEvent(event, saveIntoFile);
    else
        QMetaObject::invokeMethod(
            this, [this, event, saveIntoFile] { addEvent(event, saveIntoFile); },
            Qt::QueuedConnection);
}

void Journal::addEvent(Event event, bool saveIntoFile)
{
    if (QThread::currentThread() != thread) {
        // Called directly from another thread: filed at once, as a group of one.
        file({Request(event, saveIntoFile)});
        return;
    }
    queue.append(Request(event, saveIntoFile));
    if (!flushPosted) {
        // Behind every request already waiting: they all go out with this one.
        flushPosted = true;
        QMetaObject::invokeMethod(
            this, [this] { fileQueued(); }, Qt::QueuedConnection);
    }
}

void Journal::fileQueued()
{
    flushPosted = false;
    while (!queue.isEmpty()) {
        const int n = qMin(maxGroup, queue.size());
        const QList<Request> group = queue.mid(0, n);
        queue.erase(queue.begin(), queue.begin() + n);
        file(group);
    }
}

void Journal::file(const QList<Request>& requests)
{
    QList<QByteArray> lines;
    QList<Event> filed;
    for (const Request& r : requests) {
        filed.append(r.first);
        if (r.second)
            lines.append(codec()->fromUnicode(getHtmlEventLine(r.first)));
    }
    QMutexLocker lock(&mutex);
    if (!lines.isEmpty() || !held.isEmpty()) {
        const QList<QByteArray> all = held + lines;
        if (journalFile.append(all)) {
            const bool recovered = !held.isEmpty();
            held.clear();
            {
                QMutexLocker count(&eventsMutex);
                filedThisRun += all.size();
            }
            if (recovered)
                emit statusMessage(QStringLiteral("Журнал событий снова записывается"), 10000);
        } else {
            // The file is as it was; the lines wait for space, reported once.
            if (held.isEmpty())
                emit statusMessage(QStringLiteral("Ошибка записи журнала событий: события "
                                                  "сохраняются в памяти до освобождения места"),
                                   0);
            held = all.mid(qMax(0, all.size() - 100000));
            if (retryTimer && QThread::currentThread() == thread)
                retryTimer->start();
        }
        journalFile.rotateIfLarger(settings ? settings->getJournalSize()
                                            : GlobalSettings().getJournalSize());
    }
    lock.unlock();
    // Shown even when the disk refused them: the operator must see the alarm.
    remember(filed);
    for (const Event& e : qAsConst(filed))
        emit updateJournalWidget(e);
}

void Journal::retryHeld()
{
    if (!held.isEmpty())
        file({});
}

void Journal::remember(const QList<Event>& filed)
{
    QMutexLocker lock(&eventsMutex);
    events += filed;
    if (events.size() > keptEvents)
        events.erase(events.begin(), events.begin() + (events.size() - keptEvents));
}

QList<Event> Journal::getEvents() const
{
    QMutexLocker lock(&eventsMutex);
    return events;
}

QList<Event> Journal::getNewestEvents(int n) const
{
    QMutexLocker lock(&eventsMutex);
    n = qBound(0, n, events.size());
    return events.mid(events.size() - n);
}

Event Journal::getLastEvent() const
{
    QMutexLocker lock(&eventsMutex);
    return events.isEmpty() ? Event() : events.last();
}

int Journal::skippedLines() const
{
    QMutexLocker lock(&eventsMutex);
    return skipped;
}

QString Journal::getHtmlEventLine(const Event& e)
{
    return QStringLiteral("<p><h>Группа ") + QString::number(e.getGroupId()) +
           QStringLiteral(" </h>№ Батареи ") + QString::number(e.getBatN()) +
           (e.getIsStarted() ? QStringLiteral(" Начало ") : QStringLiteral(" Конец ")) +
           (e.hasTime() ? localTimeText(e.getEpochMs()) : QString()) + ' ' + fixed(e.getVolt(), 2) +
           QStringLiteral(" \u0412 (") + fixed(e.getDiffVolt(), 2) + QStringLiteral(" \u0412) ") +
           fixed(e.getTemperature(), 1) + QStringLiteral(" \u0421 (") + fixed(e.getDiffTemp(), 1) +
           QStringLiteral(" \u0421) ") +
           (e.getIsConfirmed() ? QStringLiteral("Подтверждено</p>")
                               : QStringLiteral("Не подтверждено</p>"));
}

void Journal::saveLastEventIntoFile()
{
    const QByteArray line = codec()->fromUnicode(getHtmlEventLine(getLastEvent()));
    QMutexLocker lock(&mutex);
    journalFile.append(line); // on failure the event stays in memory only
    journalFile.rotateIfLarger(settings ? settings->getJournalSize()
                                        : GlobalSettings().getJournalSize());
}

bool Journal::loadFromFile()
{
    if (!QFile::exists(getFileName())) {
        JournalFile::writeAtomically(getFileName(), JournalFile::startupFrame());
        return true;
    }
    const MKPSettings thresholds =
        settings && settings->getMKPSettings() ? *settings->getMKPSettings() : MKPSettings();
    // Only the end that the page and the export can use, however large the file: the history
    // costs the same memory and time for a journal of any size.
    QByteArray tail;
    {
        QMutexLocker lock(&mutex);
        // Relative to the working directory as it is now, as the appends are.
        JournalFile reader(getFileName(), getBackupFileName());
        tail = reader.readTail(keptEvents, 4 << 20);
        if (QThread::currentThread() == thread || !thread->isRunning())
            journalFile = reader; // it knows where the closing tags are: no rescan on append
    }
    if (tail.isNull() && QFileInfo(getFileName()).size() > 0)
        return false;
    int bad = 0;
    QList<Event> loaded = parseEvents(tail, thresholds, &bad);
    QMutexLocker lock(&eventsMutex);
    skipped += bad;
    // Lines this run already wrote are at the file's end and in the list already.
    loaded.erase(loaded.end() - qMin(filedThisRun, loaded.size()), loaded.end());
    if (loaded.size() > keptEvents)
        loaded.erase(loaded.begin(), loaded.end() - keptEvents);
    events = loaded + events;
    if (events.size() > keptEvents)
        events.erase(events.begin(), events.begin() + (events.size() - keptEvents));
    return true;
}

void Journal::requestHistory()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            QList<Event> history;
            if (!historyRead) {
                historyRead = true;
                const int before = getEvents().size();
                loadFromFile();
                history = getEvents();
                history.erase(history.end() - qMin(before, history.size()), history.end());
            }
            emit historyLoaded(history);
        },
        Qt::QueuedConnection);
}

QString Journal::pdfFileName(const QString& name)
{
    const QFileInfo info(name);
    if (info.suffix() == QLatin1String("pdf") && info.fileName() != QLatin1String(".pdf"))
        return name;
    return name + QStringLiteral(".pdf");
}

QString Journal::suggestedPdfName(const QDateTime& now)
{
    return QStringLiteral("journal_") + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm")) +
           QStringLiteral(".pdf");
}

void Journal::exportToPDF(int n)
{
    exportToPDF(getNewestEvents(n));
}

void Journal::exportToPDF(const QList<Event>& rows)
{
    const QString name = QFileDialog::getSaveFileName(
        nullptr, QStringLiteral("Save to PDF"),
        QDir::current().filePath(suggestedPdfName(QDateTime::currentDateTime())),
        QStringLiteral("*.pdf"));
    if (name.isEmpty())
        return; // cancelled: nothing is written
    const QString target = QFileInfo(pdfFileName(name)).absoluteFilePath();
    if (exportToPDF(rows, target))
        emit statusMessage(QStringLiteral("Журнал сохранён в ") + target, 15000);
    else
        emit statusMessage(QStringLiteral("Не удалось сохранить журнал в ") + target, 15000);
}

bool Journal::exportToPDF(int n, const QString& fileName)
{
    return exportToPDF(getNewestEvents(n), fileName);
}

namespace {

QString pdfTime(const Event& e)
{
    return QLocale::c().toString(e.getDateTime(), QLatin1String(kDateTimeFormat));
}

QString cell(const QString& text)
{
    return QStringLiteral("<td>") + text.toHtmlEscaped() + QStringLiteral("</td>");
}

} // namespace

bool Journal::exportToPDF(const QList<Event>& rows, const QString& fileName)
{
    QPrinter printer(QPrinter::PrinterResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(fileName);

    QString html = QStringLiteral("<html>\n<body>\n") + kPdfStyle +
                   QStringLiteral("<p><h>Журнал событий</h></p>\n<p>");
    if (rows.isEmpty())
        html += QStringLiteral("Событий в таблице нет (таблица очищена или пуста), ") +
                QStringLiteral("выгружено ") +
                QLocale::c().toString(QDateTime::currentDateTime(), QLatin1String(kDateTimeFormat));
    else
        html += QStringLiteral("События с ") + pdfTime(rows.first()) + QStringLiteral(" по ") +
                pdfTime(rows.last()) + QStringLiteral(", всего ") + QString::number(rows.size());
    html += QStringLiteral("</p>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                           "width=\"100%\" style=\"white-space: nowrap; font-size: 8pt\">\n<tr>");
    for (const char16_t* head : {u"Время", u"Группа", u"№ батареи", u"Событие", u"U, В", u"dU, В",
                                 u"T, °C", u"dT, °C", u"Подтверждение"})
        html += QStringLiteral("<th>") + QString::fromUtf16(head) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (const Event& e : rows) {
        html += QStringLiteral("<tr>") + cell(pdfTime(e)) + cell(QString::number(e.getGroupId())) +
                cell(QString::number(e.getBatN())) +
                cell(e.getIsStarted() ? QStringLiteral("Начало") : QStringLiteral("Конец")) +
                cell(fixed(e.getVolt(), 2)) + cell(fixed(e.getDiffVolt(), 2)) +
                cell(fixed(e.getTemperature(), 1)) + cell(fixed(e.getDiffTemp(), 1)) +
                cell(e.getIsConfirmed() ? QStringLiteral("Подтверждено")
                                        : QStringLiteral("Не подтверждено")) +
                QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body>\n</html>");

    QTextDocument doc;
    doc.setHtml(html);
    doc.print(&printer);
    return printer.printerState() != QPrinter::Error;
}
