// Journal benchmark. Run by journal_bench.sh; each mode works on journal.html in the current
// directory and prints one line of figures.
//   gen MB           writes a journal.html of about MB megabytes
//   gen-notes MB     the same of communication notes only (<p class="comm"> lines)
//   append N         hands N events to Journal at once, as the program does (post), and waits
//                    until all are announced as filed (groups of up to 100 lines, one write and
//                    one fdatasync per group)
//   raw N            the baseline: appends N lines to raw.html, one write and one fdatasync per
//   line rewrite N        files N events by rewriting the whole file each time, as a text stream
//   load             start-up load through Journal (the newest events only)
//   load-naive       start-up load line by line through a text stream, split and date parser

#include "config/globalsettings.h"
#include "journal/journal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

Event sample(int i)
{
    return Event(i % 16, i % 8, 1 + i % 6, QDateTime::currentMSecsSinceEpoch(), 24.5, 12.41, 3.1,
                 -0.35, i % 2 == 0, i % 3 == 0, Normal, Normal);
}

// Peak and current resident memory of this process, in MB.
void memory(double* peak, double* now)
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.size() >= 2 && w[0] == "VmHWM:")
            *peak = w[1].toDouble() / 1024;
        if (w.size() >= 2 && w[0] == "VmRSS:")
            *now = w[1].toDouble() / 1024;
    }
}

// A communication note (<p class="comm">) of cell i.
Event note(int i)
{
    return Event::note(EventKind::Communication, 1 + i % 6, 1 + i % 128, i % 2 == 0, false,
                       QStringLiteral("Нет связи"));
}

int generate(double mb, bool notes)
{
    QByteArray bytes = "<html>\n<body>\n";
    const qint64 target = qint64(mb * 1048576) - 15;
    QTextCodec* codec = QTextCodec::codecForName("windows-1251");
    QByteArray lines;
    for (int i = 0; i < 1000; ++i)
        lines += codec->fromUnicode(Journal::getHtmlEventLine(notes ? note(i) : sample(i))) + '\n';
    while (bytes.size() + lines.size() < target)
        bytes += lines;
    QFile f(QStringLiteral("journal.html"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    return f.write(bytes + "</body>\n</html>") > 0 ? 0 : 1;
}

// The whole-file rewrite: every line without a closing tag is read and written back.
void rewriteAppend(const QString& line)
{
    QFile f(QStringLiteral("journal.html"));
    if (!f.open(QIODevice::ReadWrite | QIODevice::Text))
        return;
    QTextStream in(&f);
    in.setCodec("windows-1251");
    QString kept;
    while (!in.atEnd()) {
        const QString l = in.readLine();
        if (!l.contains(QLatin1String("</body>")) && !l.contains(QLatin1String("</html>")))
            kept += l + '\n';
    }
    f.resize(0);
    QTextStream out(&f);
    out.setCodec("windows-1251");
    out << kept << line << '\n'
        << "</body>\n"
        << "</html>";
}

// The start-up load done with the toolkit's general tools, line by line.
QList<Event> naiveLoad(const MKPSettings& th)
{
    QList<Event> events;
    QFile f(QStringLiteral("journal.html"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return events;
    QTextStream in(&f);
    in.setCodec("windows-1251");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int p = line.indexOf(QLatin1String("<p>"));
        if (p < 0)
            continue;
        const int q = line.indexOf(QLatin1String("</p>"));
        if (q < 0)
            break;
        const QStringList w = line.mid(p + 3, q - p - 3).split(' ');
        if (w.size() != 17 && w.size() != 18)
            break;
        const QDateTime dt =
            QDateTime::fromString(w[6] + ' ' + w[7], QStringLiteral("HH:mm:ss dd/MM/yyyy"));
        if (!dt.isValid())
            break;
        const int n = w[4].toInt();
        const double dV = w[10].mid(1).toDouble(), dT = w[14].mid(1).toDouble();
        events.append(Event((n - 1) / 8, (n - 1) % 8, w[1].toInt(), dt, w[12].toDouble(),
                            w[8].toDouble(), dT, dV, w[5] == QStringLiteral("Начало"),
                            w[16] == QStringLiteral("Подтверждено"), temperatureState(dT, th),
                            voltageState(dV, th)));
    }
    return events;
}

// Processor time of this process so far, all threads, user and system, in microseconds.
double cpuMicroseconds()
{
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const QString mode = args[1];
    MKPSettings thresholds;
    GlobalSettings settings;
    settings.setMKPSettings(&thresholds);
    settings.setDefaultSettings();
    settings.setJournalSize(1000); // no rotation during the measurement
    QElapsedTimer clock;
    double peak = 0, now = 0;

    if (mode == QLatin1String("gen") || mode == QLatin1String("gen-notes"))
        return generate(args.value(2).toDouble(), mode == QLatin1String("gen-notes"));

    if (mode == QLatin1String("append") || mode == QLatin1String("rewrite") ||
        mode == QLatin1String("raw")) {
        const int n = args.value(2).toInt();
        const qint64 size = QFile(mode == QLatin1String("raw") ? QStringLiteral("raw.html")
                                                               : QStringLiteral("journal.html"))
                                .size();
        double first = 0;
        double cpuStart = 0;
        int groups = 0;
        double secs = -1;
        double cpuEnd = 0;
        if (mode == QLatin1String("append")) {
            Journal journal(&settings);
            // As the program starts: the history is read on the journal's thread first, which
            // also finds where the next lines go.
            bool read = false;
            QObject::connect(&journal, &Journal::historyLoaded, &app, [&read] { read = true; });
            journal.requestHistory();
            while (!read)
                app.processEvents(QEventLoop::WaitForMoreEvents);
            int filed = 0;
            // As the program's page and broker take them: a group at a time.
            QObject::connect(&journal, &Journal::eventsFiled, &app,
                             [&filed, &groups, &app, n](const QList<Event>& events) {
                                 filed += events.size();
                                 ++groups;
                                 if (filed == n + 1)
                                     app.quit();
                             });
            clock.start();
            journal.post(sample(0));
            while (filed < 1)
                app.processEvents(QEventLoop::WaitForMoreEvents);
            first = clock.nsecsElapsed() / 1e6;
            cpuStart = cpuMicroseconds();
            clock.start();
            // As the program files an alarm storm: each event handed over as it occurs, from
            // the user-interface thread; counted once announced, which is after its sync.
            for (int i = 1; i <= n; ++i)
                journal.post(sample(i));
            app.exec();
            secs = clock.nsecsElapsed() / 1e9;
            cpuEnd = cpuMicroseconds();
            journal.stop();
            // Every event announced is in the file.
            QFile f(QStringLiteral("journal.html"));
            if (!f.open(QIODevice::ReadOnly) || !f.seek(size - 15) ||
                f.readAll().count("<p>") != n + 1)
                return 1;
        } else if (mode == QLatin1String("raw")) {
            QTextCodec* codec = QTextCodec::codecForName("windows-1251");
            const int fd = ::open("raw.html", O_WRONLY | O_CREAT | O_APPEND, 0644);
            clock.start();
            for (int i = 0; i <= n; ++i) {
                if (i == 1) {
                    first = clock.nsecsElapsed() / 1e6;
                    cpuStart = cpuMicroseconds();
                    clock.start();
                }
                const QByteArray line =
                    codec->fromUnicode(Journal::getHtmlEventLine(sample(i))) + '\n';
                if (::write(fd, line.constData(), size_t(line.size())) != line.size() ||
                    ::fdatasync(fd) != 0)
                    return 1;
            }
            ::close(fd);
        } else {
            clock.start();
            rewriteAppend(Journal::getHtmlEventLine(sample(0)));
            first = clock.nsecsElapsed() / 1e6;
            cpuStart = cpuMicroseconds();
            clock.start();
            for (int i = 1; i <= n; ++i)
                rewriteAppend(Journal::getHtmlEventLine(sample(i)));
        }
        if (secs < 0) {
            secs = clock.nsecsElapsed() / 1e9;
            cpuEnd = cpuMicroseconds();
        }
        const double cpu = (cpuEnd - cpuStart) / n;
        // The first event went alone, before the clock started.
        const QByteArray grouping =
            groups > 1 ? QByteArray::number(double(n) / (groups - 1), 'f', 1) + " a group  "
                       : QByteArray();
        std::printf("%-8s file %7.1f MB  first append %8.1f ms  processor %6.1f us/event  %sthen "
                    "%6d events in %7.2f s = %9.1f events/s\n",
                    qPrintable(mode), size / 1048576.0, first, cpu, grouping.constData(), n, secs,
                    n / secs);
        return 0;
    }

    if (mode == QLatin1String("load") || mode == QLatin1String("load-naive")) {
        const qint64 size = QFile(QStringLiteral("journal.html")).size();
        memory(&peak, &now);
        const double base = now;
        clock.start();
        int count;
        double secs;
        if (mode == QLatin1String("load")) {
            Journal journal(&settings);
            journal.loadFromFile();
            count = journal.getEvents().size();
            secs = clock.nsecsElapsed() / 1e9;
            memory(&peak, &now);
        } else {
            const QList<Event> events = naiveLoad(thresholds);
            count = events.size();
            secs = clock.nsecsElapsed() / 1e9;
            memory(&peak, &now);
        }
        std::printf("%-10s file %7.1f MB  %8d events in %6.2f s  RSS before %5.1f MB, peak "
                    "%6.1f MB, holding the events %6.1f MB\n",
                    qPrintable(mode), size / 1048576.0, count, secs, base, peak, now);
        return 0;
    }
    return 2;
}
