#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QTextStream;

// History as CSV: one row per stored sample, header "time,cell,group,voltage,temperature,state",
// local time in ISO 8601 to the second, the battery as the journal numbers it (1..128), a
// decimal point, UTF-8. From the finest tier that still covers the range (minute and hour
// slots give their means and the most severe state).
class CsvExport
{
public:
    // Writes into `file` through a temporary file renamed at the end: a failed export leaves no
    // file behind (and an older file of that name untouched). cells: batteries 0..127, empty
    // for all. Returns the number of rows, or -1 with *error set (also for no rows).
    static qint64 write(const QString& file, const QString& store, const QVector<int>& cells,
                        qint64 from, qint64 to, QString* error);

    // "1,2,5-8" (journal numbers 1..128) into batteries 0..127. False on anything else.
    static bool parseCells(const QString& text, QVector<int>* cells);
    // "YYYY-MM-DD HH:MM" in local time into epoch seconds.
    static bool parseTime(const QString& text, qint64* epoch);
};

// The command line `--export-csv FILE --from "YYYY-MM-DD HH:MM" --to "YYYY-MM-DD HH:MM"
// [--cells 1,2,5-8]` (arguments without the program name), read from the history store at
// `store`; FILE is taken as given (relative to the directory the command runs in). Messages go
// to err; returns the process's exit status.
int runCsvExport(const QStringList& args, const QString& store, QTextStream& err);

// True when the program was started for an export (no window is opened then).
bool isCsvExportCall(int argc, char** argv);
