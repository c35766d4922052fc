#include "journal.h"

#include "config/globalsettings.h"
#include "model/mkpgroup.h"

#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPrinter>
#include <QTextCodec>
#include <QTextDocument>
#include <QThread>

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

// The journal's own spelling is read directly; anything else goes through the toolkit's parser.
QDateTime toDateTime(const Word& time, const Word& date)
{
    if (time.size() == 8 && date.size() == 10 && time.begin[2] == ':' && time.begin[5] == ':' &&
        date.begin[2] == '/' && date.begin[5] == '/') {
        const int hh = twoDigits(time.begin), mm = twoDigits(time.begin + 3),
                  ss = twoDigits(time.begin + 6), dd = twoDigits(date.begin),
                  mo = twoDigits(date.begin + 3), y1 = twoDigits(date.begin + 6),
                  y2 = twoDigits(date.begin + 8);
        if (hh >= 0 && mm >= 0 && ss >= 0 && dd >= 0 && mo >= 0 && y1 >= 0 && y2 >= 0) {
            const QDate d(y1 * 100 + y2, mo, dd);
            const QTime t(hh, mm, ss);
            if (d.isValid() && t.isValid()) {
                const QDateTime dt(d, t);
                if (dt.isValid())
                    return dt;
            }
        }
    }
    return QDateTime::fromString(time.text() + ' ' + date.text(), QLatin1String(kDateTimeFormat));
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

enum class LineKind
{
    Other,
    Event,
    End,
    Unreadable
};

// One line of journal.html: an event, a line without a paragraph, the end of what can be read
// (a paragraph not closed), or an unreadable event (word count, date-time).
LineKind parseLine(QByteArray line, const MKPSettings& thresholds, Event* event)
{
    static const QList<QByteArray> startWords = encoded({u"Начало", u"НАЧАЛО", u"начало"});
    static const QList<QByteArray> confirmWords =
        encoded({u"подтверждено", u"Подтверждено", u"ПОДТВЕРЖДЕНО"});

    if (line.contains('\r')) // as a text-mode read gives it
        line.replace('\r', QByteArray());
    const int open = line.indexOf("<p>");
    if (open < 0)
        return LineKind::Other;
    const int close = line.indexOf("</p>");
    if (close < 0)
        return LineKind::End;
    const int from = open + 3;
    const char* text = line.constData() + from;
    const char* textEnd = close >= from ? line.constData() + close : line.constEnd();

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
        return LineKind::Unreadable;

    const QDateTime dateTime = toDateTime(words[6], words[7]);
    if (!dateTime.isValid())
        return LineKind::Unreadable;
    const int batN = toInt(words[4]);
    const double diffVolt =
        toDouble(Word{words[10].begin + qMin(1, words[10].size()), words[10].end});
    const double diffTemp =
        toDouble(Word{words[14].begin + qMin(1, words[14].size()), words[14].end});
    *event = Event((batN - 1) / 8, (batN - 1) % 8, toInt(words[1]), dateTime, toDouble(words[12]),
                   toDouble(words[8]), diffTemp, diffVolt, words[5].isOneOf(startWords),
                   words[16].isOneOf(confirmWords), temperatureState(diffTemp, thresholds),
                   voltageState(diffVolt, thresholds));
    return LineKind::Event;
}

} // namespace

// ---- Event ------------------------------------------------------------------------------------

Event::Event(Battery* bat, bool isStarted, bool isConfirmed)
    : dateTime(QDateTime::currentDateTime()), isStarted(isStarted), isConfirmed(isConfirmed)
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
    : dateTime(dateTime), msd(msd), mkp(mkp), groupId(groupId), temperature(temperature),
      volt(volt), diffTemp(diffTemp), diffVolt(diffVolt), stateTemperature(stateTemperature),
      stateVoltage(stateVoltage), isStarted(isStarted), isConfirmed(isConfirmed)
{
}

// ---- Journal ----------------------------------------------------------------------------------

Journal::Journal(GlobalSettings* settings)
    : settings(settings), file(getFileName(), getBackupFileName())
{
    qRegisterMetaType<Event>("Event");
    loadFromFile();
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
    // Queued behind every pending request, so none of them is lost at exit.
    QMetaObject::invokeMethod(
        this, [t = thread] { t->quit(); }, Qt::QueuedConnection);
    thread->wait();
}

void Journal::event_loop()
{
    QEventLoop loop;
    loop.exec();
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
    {
        QMutexLocker lock(&eventsMutex);
        events.append(event);
    }
    if (saveIntoFile)
        saveLastEventIntoFile();
    emit updateJournalWidget(event);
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

QString Journal::getHtmlEventLine(const Event& e)
{
    return QStringLiteral("<p><h>Группа ") + QString::number(e.getGroupId()) +
           QStringLiteral(" </h>№ Батареи ") + QString::number(e.getBatN()) +
           (e.getIsStarted() ? QStringLiteral(" Начало ") : QStringLiteral(" Конец ")) +
           QLocale::c().toString(e.getDateTime(), QLatin1String(kDateTimeFormat)) + ' ' +
           fixed(e.getVolt(), 2) + QStringLiteral(" \u0412 (") + fixed(e.getDiffVolt(), 2) +
           QStringLiteral(" \u0412) ") + fixed(e.getTemperature(), 1) +
           QStringLiteral(" \u0421 (") + fixed(e.getDiffTemp(), 1) + QStringLiteral(" \u0421) ") +
           (e.getIsConfirmed() ? QStringLiteral("Подтверждено</p>")
                               : QStringLiteral("Не подтверждено</p>"));
}

void Journal::saveLastEventIntoFile()
{
    const QByteArray line = codec()->fromUnicode(getHtmlEventLine(getLastEvent()));
    QMutexLocker lock(&mutex);
    file.append(line); // on failure the event stays in memory only
    file.rotateIfLarger(settings ? settings->getJournalSize() : GlobalSettings().getJournalSize());
}

bool Journal::loadFromFile()
{
    QFile f(getFileName());
    if (!f.open(QIODevice::ReadOnly)) {
        if (!f.exists())
            JournalFile::writeAtomically(getFileName(), JournalFile::startupFrame());
        return true;
    }
    const MKPSettings thresholds =
        settings && settings->getMKPSettings() ? *settings->getMKPSettings() : MKPSettings();

    // Read in blocks: a 100 MB journal never sits in memory beside its events.
    QByteArray pending;
    for (bool atEnd = false; !atEnd;) {
        const QByteArray block = f.read(1 << 20);
        atEnd = block.isEmpty();
        pending += block;
        int start = 0;
        for (;;) {
            int eol = pending.indexOf('\n', start);
            if (eol < 0) {
                if (!atEnd || start >= pending.size())
                    break;
                eol = pending.size();
            }
            Event event;
            switch (parseLine(pending.mid(start, eol - start), thresholds, &event)) {
            case LineKind::Other:
                break;
            case LineKind::Event:
                addEvent(event, false);
                break;
            case LineKind::End:
                return true;
            case LineKind::Unreadable:
                return false;
            }
            start = eol + 1;
        }
        pending.remove(0, start);
    }
    return true;
}

QString Journal::pdfFileName(const QString& name)
{
    const QFileInfo info(name);
    if (info.suffix() == QLatin1String("pdf") && info.fileName() != QLatin1String(".pdf"))
        return name;
    return name + QStringLiteral(".pdf");
}

void Journal::exportToPDF(int n)
{
    const QString name = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save to PDF"),
                                                      QString(), QStringLiteral("*.pdf"));
    if (name.isEmpty())
        return; // cancelled: nothing is written
    exportToPDF(n, pdfFileName(name));
}

bool Journal::exportToPDF(int n, const QString& fileName)
{
    QPrinter printer(QPrinter::PrinterResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(fileName);

    QString html = QStringLiteral("<html>\n<body>\n") + kPdfStyle;
    const QList<Event> newest = getNewestEvents(n);
    for (const Event& e : newest)
        html += getHtmlEventLine(e) + '\n';
    html += QStringLiteral("</body>\n</html>");

    QTextDocument doc;
    doc.setHtml(html);
    doc.print(&printer);
    return printer.printerState() != QPrinter::Error;
}
