/*
 * Turns a command line into a CSV file of stored history. runCsvExport reads flag and value pairs,
 * checks the times with parseTime and the battery list with parseCells, then calls write. write
 * opens the store for reading, picks the finest tier that reaches back to the start, and streams
 * every sample through forEachSample into a buffer. The QSaveFile is committed only when the read,
 * the writes and at least one row all succeeded. Usage errors give exit status 2, export failures
 * 1, success 0.
 */
#include "csvexport.h"

#include "history/historydatabase.h"

#include <QDateTime>
#include <QSaveFile>
#include <QTextStream>

#include <cstring>

qint64 CsvExport::write(const QString& file, const QString& store, const QVector<int>& cells,
                        qint64 from, qint64 to, QString* error)
{
    // from equal to to is accepted: in the raw tier it still covers one whole second, from*1000 to
    // to*1000+999 milliseconds.
    if (from > to) {
        *error = QStringLiteral("the range is empty: --from lies after --to");
        return -1;
    }
    HistoryDatabase db;
    // Opened with forWriting false, so a missing store fails here and is not created.
    if (!db.open(store, false)) {
        *error = QStringLiteral("cannot read the history store %1: %2").arg(store, db.lastError());
        return -1;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return -1;
    }
    // Rows collect in this buffer and go to the file in chunks of a little over 64 KiB, so a long
    // range does not sit in memory at once.
    QByteArray buffer = "time,cell,group,voltage,temperature,state\n";
    qint64 rows = 0;
    bool writeOk = true;
    // The tier is chosen once, from the start of the range, and serves the whole range even if a
    // finer tier covers its later part.
    const bool readOk = db.forEachSample(
        cells, from, to, db.finestCovering(from), [&](const HistoryPoint& p, int battery) {
            // fromSecsSinceEpoch gives local time, and ISODate then prints it to the second with
            // no zone offset.
            buffer += QDateTime::fromSecsSinceEpoch(p.t).toString(Qt::ISODate).toUtf8();
            // battery + 1 turns the store's 0-based index into the journal number. The 3 and 1
            // decimals match the millivolt and tenth-of-a-degree steps the store keeps, and
            // QByteArray::number always writes a decimal point, whatever the locale.
            buffer += ',' + QByteArray::number(battery + 1) + ',' + QByteArray::number(p.group) +
                      ',' + QByteArray::number(double(p.v), 'f', 3) + ',' +
                      QByteArray::number(double(p.temp), 'f', 1) + ',' +
                      QByteArray::number(p.state) + '\n';
            ++rows;
            // writeOk short-circuits: after one failed write, later chunks are not written but are
            // still cleared.
            if (buffer.size() > (1 << 16)) {
                writeOk = writeOk && out.write(buffer) == buffer.size();
                buffer.clear();
            }
        });
    // Flushes the rest, which is the whole output, header included, when the buffer never passed
    // the threshold.
    writeOk = writeOk && out.write(buffer) == buffer.size();
    // The tier was chosen by queries too: one that failed may have chosen a coarser one.
    if (!readOk || db.lastFailure() != HistoryDatabase::Failure::None) {
        *error = QStringLiteral("cannot read the history store %1: %2").arg(store, db.lastError());
        return -1; // QSaveFile discards the temporary file
    }
    // Zero rows counts as a failure even though the header was written; returning before commit()
    // drops the temporary file.
    if (rows == 0) {
        *error = QStringLiteral("no stored samples between %1 and %2")
                     .arg(QDateTime::fromSecsSinceEpoch(from).toString(Qt::ISODate),
                          QDateTime::fromSecsSinceEpoch(to).toString(Qt::ISODate));
        return -1;
    }
    if (!writeOk || !out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return -1;
    }
    return rows;
}

// Each comma-separated part is a single number or a range a-b, with 1 <= a <= b <= kCells. The
// numbers are stored 0-based, duplicates are dropped and first-seen order is kept. For example,
// "3,1-2,2" gives {2, 0, 1}. An empty part or a negative number fails, because an empty end does
// not convert.
bool CsvExport::parseCells(const QString& text, QVector<int>* cells)
{
    cells->clear();
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        const QStringList ends = part.trimmed().split(QLatin1Char('-'));
        if (ends.size() > 2)
            return false;
        bool ok1 = false, ok2 = false;
        const int a = ends.first().trimmed().toInt(&ok1);
        // The comma expression marks a single number as valid and uses it for both ends.
        const int b = ends.size() == 2 ? ends.last().trimmed().toInt(&ok2) : (ok2 = true, a);
        // Checking b against kCells is enough for the upper bound because a <= b. A reversed range
        // such as "8-5" fails.
        if (!ok1 || !ok2 || a < 1 || b > HistoryDatabase::kCells || a > b)
            return false;
        for (int n = a; n <= b; ++n)
            if (!cells->contains(n - 1))
                cells->append(n - 1);
    }
    return !cells->isEmpty();
}

bool CsvExport::parseTime(const QString& text, qint64* epoch)
{
    // The format needs exactly minutes, with no seconds, and QDateTime reads the result as local
    // time.
    const QDateTime t = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!t.isValid())
        return false;
    *epoch = t.toSecsSinceEpoch();
    return true;
}

// Each flag takes the next argument as its value. A repeated flag keeps its last value, and any
// other token stops the run with the usage text.
int runCsvExport(const QStringList& args, const QString& store, QTextStream& err)
{
    const QString usage = QStringLiteral(
        "usage: tavrix-monitor --export-csv FILE --from \"YYYY-MM-DD HH:MM\" --to \"YYYY-MM-DD "
        "HH:MM\" [--cells 1,2,5-8]");
    QString file, fromText, toText, cellsText;
    bool haveCells = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString* target = a == QLatin1String("--export-csv") ? &file
                          : a == QLatin1String("--from")     ? &fromText
                          : a == QLatin1String("--to")       ? &toText
                          : a == QLatin1String("--cells")    ? &cellsText
                                                             : nullptr;
        if (!target) {
            err << "unknown argument \"" << a << "\"\n" << usage << '\n';
            return 2;
        }
        // A missing or empty value is refused. A following flag is taken as the value, so "--from
        // --to" puts "--to" into fromText, which parseTime then rejects.
        if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
            err << a << " needs a value\n" << usage << '\n';
            return 2;
        }
        // Without --cells the vector stays empty, and write reads an empty vector as every
        // battery.
        if (target == &cellsText)
            haveCells = true;
        *target = args[++i];
    }
    if (file.isEmpty() || fromText.isEmpty() || toText.isEmpty()) {
        err << "--export-csv, --from and --to are all required\n" << usage << '\n';
        return 2;
    }
    qint64 from = 0, to = 0;
    if (!CsvExport::parseTime(fromText, &from)) {
        err << "--from expects \"YYYY-MM-DD HH:MM\", got \"" << fromText << "\"\n";
        return 2;
    }
    if (!CsvExport::parseTime(toText, &to)) {
        err << "--to expects \"YYYY-MM-DD HH:MM\", got \"" << toText << "\"\n";
        return 2;
    }
    QVector<int> cells;
    // Only the cell list is optional; files, times and cells have all been checked before the
    // store is touched.
    if (haveCells && !CsvExport::parseCells(cellsText, &cells)) {
        err << "--cells expects cell numbers 1..128 and ranges such as 1,2,5-8, got \"" << cellsText
            << "\"\n";
        return 2;
    }
    QString error;
    const qint64 rows = CsvExport::write(file, store, cells, from, to, &error);
    // write reports every failure as -1 with text, including an empty range; that becomes exit
    // status 1, unlike the usage errors.
    if (rows < 0) {
        err << error << '\n';
        return 1;
    }
    err << rows << " rows written to " << file << '\n';
    return 0;
}

// Starts at 1 to skip the program name and needs an exact match, so a form like
// "--export-csv=FILE" is not recognised.
bool isCsvExportCall(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--export-csv") == 0)
            return true;
    return false;
}
