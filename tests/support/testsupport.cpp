/*
 * Helpers shared by the tests: a temporary working directory the process moves into, whole-file
 * I/O, a replayable crash seed, a child process killed partway through its output, and an object
 * that answers message boxes by polling the top-level widgets every 5 ms.
 */
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace testsupport {

// previous is read in the initializer list, before the current directory changes, so the
// destructor can move back.
WorkDir::WorkDir(bool withDataFiles) : previous(QDir::currentPath())
{
    if (withDataFiles) {
        const QDir data(QStringLiteral(TAVRIX_DATA_DIR));
        // Only regular files are copied; subdirectories are left out.
        for (const QString& name : data.entryList(QDir::Files))
            QFile::copy(data.filePath(name), dir.filePath(name));
    }
    QDir::setCurrent(dir.path());
}

WorkDir::~WorkDir()
{
    QDir::setCurrent(previous);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure.
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

quint32 crashSeed()
{
    bool given = false;
    // given is set only when the variable parses as an unsigned number; otherwise a random seed is
    // used.
    const quint32 fromEnvironment = qEnvironmentVariable("TAVRIX_CRASH_SEED").toUInt(&given);
    const quint32 seed = given ? fromEnvironment : QRandomGenerator::global()->generate();
    qInfo("seed %u (set TAVRIX_CRASH_SEED to replay)", seed);
    return seed;
}

bool killMidWrite(const QString& program, const QStringList& args, const QString& dir, int lines,
                  QRandomGenerator& rng, QList<int>* acked, QString* error)
{
    QProcess helper;
    helper.setWorkingDirectory(dir);
    helper.start(program, args);
    if (!helper.waitForStarted()) {
        *error = program + QStringLiteral(" did not start");
        return false;
    }
    QByteArray out;
    // Reads until at least `lines` newlines have arrived. 20 s without output counts as a stall.
    while (out.count('\n') < lines) {
        if (!helper.waitForReadyRead(20000)) {
            *error = QString::fromLocal8Bit(helper.readAllStandardError());
            return false;
        }
        out += helper.readAllStandardOutput();
    }
    QThread::usleep(rng.bounded(3000)); // a random point of the next writes
    // SIGKILL gives the program no chance to finish the write in progress.
    helper.kill();
    if (!helper.waitForFinished(20000)) {
        *error = program + QStringLiteral(" did not end");
        return false;
    }
    // Output written before the kill but not yet read is gathered before the acks are parsed.
    out += helper.readAllStandardOutput();
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("ack "))
            acked->append(line.mid(4).toInt());
    return true;
}

} // namespace testsupport

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace testsupport {

ModalAnswerer::ModalAnswerer(const QString& button) : button(button)
{
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start();
}

void ModalAnswerer::poll()
{
    // Found among the top-level widgets: the active modal widget can lag behind on a loaded
    // machine.
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* b = qobject_cast<QMessageBox*>(w);
        // The answered mark keeps a box that is still visible from being handled again on a later
        // tick. When several boxes are unanswered, the last one in the list is taken.
        if (b && b->isVisible() && !b->property("answered").toBool())
            box = b;
    }
    if (!box)
        return;
    box->setProperty("answered", true);
    titles << box->windowTitle();
    texts << box->text();
    for (QAbstractButton* b : box->buttons()) {
        if (!button.isEmpty() && b->text() == button) {
            b->click();
            return;
        }
    }
    // When no button was named or none matched, the box is rejected.
    box->reject();
}

} // namespace testsupport
