#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A fresh temporary working directory holding copies of the program's data files (pictures,
// sounds); the process's current directory is moved into it until the object goes away.
class WorkDir
{
public:
    explicit WorkDir(bool withDataFiles = true);
    ~WorkDir();
    QString path() const { return dir.path(); }
    QString file(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};

// Writes text to a file, replacing it. Returns false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// The seed of a crash test's random choices: TAVRIX_CRASH_SEED=N replays a run whose seed a
// failure printed, otherwise a fresh one (printed).
quint32 crashSeed();

// A power cut in the middle of writing: runs `program` with `args` in `dir` until it has printed
// `lines` lines, lets it go on for a random moment of up to 3 ms and kills it. Appends the N of
// every "ack N" line it printed to *acked. False, with *error set, when it does not start, stalls
// or does not end.
bool killMidWrite(const QString& program, const QStringList& args, const QString& dir, int lines,
                  QRandomGenerator& rng, QList<int>* acked, QString* error);

} // namespace testsupport

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace testsupport {

// Answers modal message boxes while it lives: records each box's title and text, then presses
// the button whose text is `button` (or closes the box when no such button exists).
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(const QString& button = QString());
    QStringList titles;
    QStringList texts;

private:
    void poll();
    QString button;
    QTimer timer;
};

} // namespace testsupport
