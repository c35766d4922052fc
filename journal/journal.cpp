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
#include <cmath>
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

// Appends "HH:mm:ss dd/MM/yyyy" of a local time given as milliseconds since the epoch. The local
// date and hour are looked up once per hour of time and reused, as in the loader.
void appendLocalTime(QByteArray* out, qint64 ms)
{
    static thread_local qint64 hourStart = 1;
    static thread_local QByteArray hourText; // "HH:" and " dd/MM/yyyy"
    static thread_local QByteArray dateText;
    if (hourStart == 1 || ms < hourStart || ms >= hourStart + 3600000) {
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
        const QTime t = dt.time();
        hourStart = ms - (t.minute() * 60 + t.second()) * 1000 - t.msec();
        hourText = QLocale::c().toString(t, QStringLiteral("HH:")).toLatin1();
        dateText = QLocale::c().toString(dt.date(), QStringLiteral(" dd/MM/yyyy")).toLatin1();
    }
    const int secs = int((ms - hourStart) / 1000);
    const char text[] = {char('0' + secs / 600), char('0' + secs / 60 % 10), ':',
                         char('0' + secs % 60 / 10), char('0' + secs % 10)};
    out->append(hourText).append(text, int(sizeof text)).append(dateText);
}

QString localTimeText(qint64 ms)
{
    QByteArray text;
    appendLocalTime(&text, ms);
    return QString::fromLatin1(text);
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// Appends what fixed() gives, without the detour through a QString for the usual values. The
// toolkit rounds an exact tie away from zero and writes a negative zero without its sign; the
// standard conversion rounds ties to even, so ties and the unusual values take the long way.
void appendFixed(QByteArray* out, double v, int decimals)
{
    if (v == 0.0) {
        out->append("0.").append(decimals, '0');
        return;
    }
    const double halves = std::ldexp(v, decimals + 1); // odd for a tie: v is m / 2^(decimals+1)
    const bool tie = std::trunc(halves) == halves && std::fmod(halves, 2.0) != 0.0;
    char buf[40];
    if (!tie && std::fabs(v) < 1e15) { // false for a NaN too
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        if (r.ec == std::errc()) {
            out->append(buf, int(r.ptr - buf));
            return;
        }
    }
    out->append(QByteArray::number(v, 'f', decimals));
}

void appendNumber(QByteArray* out, int v)
{
    char buf[16];
    out->append(buf, int(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// The fixed words of an alarm line, in the journal's encoding.
struct AlarmWords
{
    QByteArray group, battery, start, end, volt, diffVolt, temperature, diffTemperature, confirmed,
        unconfirmed;
};

const AlarmWords& alarmWords()
{
    static const AlarmWords words = [] {
        auto w = [](const char16_t* text) {
            return codec()->fromUnicode(QString::fromUtf16(text));
        };
        return AlarmWords{
            w(u"<p><h>Группа "),    w(u" </h>№ Батареи "),    w(u" Начало "),  w(u" Конец "),
            w(u" \u0412 ("),        w(u" \u0412) "),          w(u" \u0421 ("), w(u" \u0421) "),
            w(u"Подтверждено</p>"), w(u"Не подтверждено</p>")};
    }();
    return words;
}

// Appends the event's journal line in the journal's encoding and a line feed: the bytes of
// getHtmlEventLine, built directly for an alarm, the most frequent line by far.
void appendJournalLine(QByteArray* out, const Event& e)
{
    if (e.kind() != EventKind::Alarm) {
        out->append(codec()->fromUnicode(Journal::getHtmlEventLine(e))).append('\n');
        return;
    }
    const AlarmWords& w = alarmWords();
    out->append(w.group);
    appendNumber(out, e.getGroupId());
    out->append(w.battery);
    appendNumber(out, e.getBatN());
    out->append(e.getIsStarted() ? w.start : w.end);
    if (e.hasTime())
        appendLocalTime(out, e.getEpochMs());
    out->append(' ');
    appendFixed(out, e.getVolt(), 2);
    out->append(w.volt);
    appendFixed(out, e.getDiffVolt(), 2);
    out->append(w.diffVolt);
    appendFixed(out, e.getTemperature(), 1);
    out->append(w.temperature);
    appendFixed(out, e.getDiffTemp(), 1);
    out->append(w.diffTemperature);
    out->append(e.getIsConfirmed() ? w.confirmed : w.unconfirmed).append('\n');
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

// The kind a paragraph's class names; false for a class this program does not know.
bool kindOfClass(const char* b, const char* e, EventKind* kind)
{
    *kind = eventKindOf(QLatin1String(b, int(e - b)));
    return *kind != EventKind::Alarm;
}

QString unescapedHtml(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The text of a non-alarm paragraph: the alarm line's first eight words (group, battery,
// start or end, time), the words of what happened, and the confirmation.
bool parseNote(EventKind kind, const char* text, const char* textEnd, Event* event)
{
    static const QList<QByteArray> startWords = encoded({u"Начало", u"НАЧАЛО", u"начало"});
    static const QList<QByteArray> confirmWords =
        encoded({u"подтверждено", u"Подтверждено", u"ПОДТВЕРЖДЕНО"});
    static const QList<QByteArray> notWords = encoded({u"Не", u"НЕ", u"не"});

    QList<Word> words;
    for (const char* w = text;;) {
        const char* blank = static_cast<const char*>(std::memchr(w, ' ', size_t(textEnd - w)));
        words.append(Word{w, blank ? blank : textEnd});
        if (!blank)
            break;
        w = blank + 1;
    }
    if (words.size() < 9 || !words.last().isOneOf(confirmWords))
        return false;
    const bool confirmed = !words.at(words.size() - 2).isOneOf(notWords);
    const int textEndWord = words.size() - (confirmed ? 1 : 2);
    if (textEndWord < 8)
        return false;
    const qint64 when = toEpochMs(words[6], words[7]);
    if (when == std::numeric_limits<qint64>::min())
        return false;
    const char* from = words[8].begin;
    const char* to = textEndWord > 8 ? words[textEndWord - 1].end : from;
    *event = Event::note(kind, toInt(words[1]), toInt(words[4]), words[5].isOneOf(startWords),
                         confirmed, unescapedHtml(codec()->toUnicode(from, int(to - from))), when);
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
            static const char classOpen[] = "<p class=\"";
            const size_t classOpenSize = sizeof classOpen - 1;
            const char* at = b;
            for (;;) {
                const char* open = static_cast<const char*>(::memmem(at, size_t(e - at), "<p", 2));
                if (!open)
                    return;
                // "<p>": an alarm; "<p class="…">": a line of another kind; else not a paragraph.
                const char* from = nullptr;
                const char* cls = nullptr;
                const char* clsEnd = nullptr;
                if (open + 2 < e && open[2] == '>') {
                    from = open + 3;
                } else if (size_t(e - open) > classOpenSize &&
                           std::memcmp(open, classOpen, classOpenSize) == 0) {
                    cls = open + classOpenSize;
                    clsEnd = static_cast<const char*>(std::memchr(cls, '"', size_t(e - cls)));
                    if (clsEnd && clsEnd + 1 < e && clsEnd[1] == '>')
                        from = clsEnd + 2;
                }
                if (!from) {
                    at = open + 2;
                    continue;
                }
                const char* close =
                    static_cast<const char*>(::memmem(from, size_t(e - from), "</p>", 4));
                Event event;
                if (!close) {
                    ++*skipped;
                    return;
                }
                EventKind kind = EventKind::Alarm;
                if (cls && !kindOfClass(cls, clsEnd, &kind)) {
                    // A kind of a newer program: not ours to read, and no damage either.
                } else if (cls ? parseNote(kind, from, close, &event)
                               : parseEvent(from, close, thresholds, &event)) {
                    out.append(event);
                } else {
                    ++*skipped;
                }
                at = close + 4;
            }
        });
    return out;
}

} // namespace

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
        this,
        [this] {
            while (fileGroup()) {
            }
        },
        Qt::BlockingQueuedConnection);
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
    enqueue(Event(bat, isStarted, isConfirmed), saveIntoFile);
}

void Journal::post(const Event& event)
{
    enqueue(event, true);
}

void Journal::addEvent(Event event, bool saveIntoFile)
{
    if (QThread::currentThread() != thread) {
        // Called directly from another thread: filed at once, as a group of one.
        file({Request(std::move(event), saveIntoFile)});
        return;
    }
    enqueue(std::move(event), saveIntoFile);
}

void Journal::enqueue(Event event, bool saveIntoFile)
{
    if (!thread->isRunning()) {
        file({Request(std::move(event), saveIntoFile)});
        return;
    }
    bool wake;
    {
        QMutexLocker lock(&queueMutex);
        queue.emplace_back(std::move(event), saveIntoFile);
        wake = !wakePosted;
        wakePosted = true;
    }
    // Behind every request already waiting: they all go out with this one. Only the first
    // request of a burst wakes the journal's thread.
    if (wake)
        QMetaObject::invokeMethod(
            this, [this] { fileQueued(); }, Qt::QueuedConnection);
}

bool Journal::fileGroup()
{
    QVector<Request> group;
    bool more;
    {
        QMutexLocker lock(&queueMutex);
        const int n = int(qMin(queue.size(), size_t(maxGroup)));
        group.reserve(n);
        for (int i = 0; i < n; ++i) {
            group.append(std::move(queue.front()));
            queue.pop_front();
        }
        more = !queue.empty();
        wakePosted = more;
    }
    if (!group.isEmpty())
        file(group);
    return more;
}

void Journal::fileQueued()
{
    // One group, then the next one behind whatever else waits (a history request, a retry):
    // a steady stream of events does not keep the thread from them.
    if (fileGroup())
        QMetaObject::invokeMethod(
            this, [this] { fileQueued(); }, Qt::QueuedConnection);
}

void Journal::file(const QVector<Request>& requests)
{
    QByteArray block;
    int lines = 0;
    block.reserve(requests.size() * 160);
    for (const Request& r : requests)
        if (r.second) {
            appendJournalLine(&block, r.first);
            ++lines;
        }
    QMutexLocker lock(&mutex);
    if (lines > 0 || heldLines > 0) {
        if (heldLines > 0) {
            block.prepend(held);
            lines += heldLines;
        }
        if (journalFile.appendBlock(block)) {
            const bool recovered = heldLines > 0;
            held.clear();
            heldLines = 0;
            {
                QMutexLocker count(&eventsMutex);
                filedThisRun += lines;
            }
            if (recovered) {
                emit statusMessage(QStringLiteral("Журнал событий снова записывается"), 10000);
                emit writeFailing(false);
            }
        } else {
            // The file is as it was; the lines wait for space, reported once.
            if (heldLines == 0) {
                emit statusMessage(QStringLiteral("Ошибка записи журнала событий: события "
                                                  "сохраняются в памяти до освобождения места"),
                                   0);
                emit writeFailing(true);
            }
            // The newest lines only, should the disk stay full for long.
            int from = 0;
            for (heldLines = lines; heldLines > maxHeldLines; --heldLines)
                from = block.indexOf('\n', from) + 1;
            held = block.mid(from);
            if (retryTimer && QThread::currentThread() == thread)
                retryTimer->start();
        }
        journalFile.rotateIfLarger(settings ? settings->getJournalSize()
                                            : GlobalSettings().getJournalSize());
    }
    lock.unlock();
    // Shown even when the disk refused them: the operator must see the alarm.
    QList<Event> filed;
    filed.reserve(requests.size());
    for (const Request& r : requests)
        filed.append(r.first);
    remember(filed);
    if (!filed.isEmpty())
        emit eventsFiled(filed);
    for (const Event& e : qAsConst(filed))
        emit updateJournalWidget(e);
}

void Journal::retryHeld()
{
    file({}); // writes the held lines, if any are left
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
    if (e.kind() != EventKind::Alarm) {
        QString text = e.text().simplified().toHtmlEscaped();
        return QStringLiteral("<p class=\"") + eventKindName(e.kind()) +
               QStringLiteral("\"><h>Группа ") + QString::number(e.getGroupId()) +
               QStringLiteral(" </h>№ Батареи ") + QString::number(e.getBatN()) +
               (e.getIsStarted() ? QStringLiteral(" Начало ") : QStringLiteral(" Конец ")) +
               (e.hasTime() ? localTimeText(e.getEpochMs()) : QString()) + ' ' +
               (text.isEmpty() ? QString() : text + ' ') +
               (e.getIsConfirmed() ? QStringLiteral("Подтверждено</p>")
                                   : QStringLiteral("Не подтверждено</p>"));
    }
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
    QByteArray line;
    appendJournalLine(&line, getLastEvent());
    QMutexLocker lock(&mutex);
    journalFile.appendBlock(line); // on failure the event stays in memory only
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
        const QString what = e.getIsStarted() ? QStringLiteral("Начало") : QStringLiteral("Конец");
        const bool alarm = e.kind() == EventKind::Alarm;
        html +=
            QStringLiteral("<tr>") + cell(pdfTime(e)) + cell(QString::number(e.getGroupId())) +
            cell(QString::number(e.getBatN())) +
            (alarm ? cell(what) + cell(fixed(e.getVolt(), 2)) + cell(fixed(e.getDiffVolt(), 2)) +
                         cell(fixed(e.getTemperature(), 1)) + cell(fixed(e.getDiffTemp(), 1))
                   : QStringLiteral("<td colspan=\"5\">") +
                         (what + QStringLiteral(": ") + e.text()).toHtmlEscaped() +
                         QStringLiteral("</td>")) +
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
