/*
 * Finds the program's data files and chooses the directory it works in, since the program reads
 * and writes everything by plain relative names. sharedDataDir accepts a program directory only
 * when it is named bin and its sibling share folder holds the marker file. workingDirectory keeps
 * the current directory when that holds the marker or no such folder exists, otherwise it picks
 * the per-user folder. chooseWorkingDirectory acts only when that choice differs from the current
 * directory: enterUserDir then fills the user folder with links or copies and changes into it.
 */
#include "installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Every working directory of the program holds the window icon; its absence marks a directory
// the program was merely started in.
const char* const markerFile = "Batt_green.png";

} // namespace

QString Installation::sharedDataDir(const QString& programDir)
{
    const QDir bin(programDir);
    // A program outside a directory named bin, such as one in a build tree, counts as not
    // installed.
    if (bin.dirName() != QLatin1String("bin"))
        return QString();
    // cleanPath folds the "..", so programDir /usr/bin gives a folder under /usr/share.
    const QString shared = QDir::cleanPath(bin.absoluteFilePath("../share/tavrix-monitor"));
    return holdsDataFiles(shared) ? shared : QString();
}

bool Installation::holdsDataFiles(const QString& dir)
{
    // QFileInfo::exists follows symbolic links, so a link whose target is gone counts as absent.
    return QFileInfo::exists(QDir(dir).filePath(QLatin1String(markerFile)));
}

QString Installation::userDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tavrix-monitor");
}

bool Installation::enterUserDir(const QString& sharedDir, const QString& dir, QString* error)
{
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create the working directory %1").arg(dir);
        return false;
    }
    const QDir shared(sharedDir);
    const QDir work(dir);
    for (const QString& name : shared.entryList(QDir::Files)) {
        const QString target = shared.filePath(name);
        const QString place = work.filePath(name);
        const QFileInfo present(place);
        if (present.exists())
            continue; // ours from an earlier start, or the user's own
        // Reached only for a dangling link, since exists() was false; removing it lets link()
        // create the name again.
        if (present.isSymLink())
            QFile::remove(place); // dangling: the package moved or was removed
        // A copy is made only where the file system refuses the link.
        if (!QFile::link(target, place) && !QFile::copy(target, place)) {
            *error = QStringLiteral("cannot place %1 in %2").arg(name, dir);
            return false;
        }
    }
    // Changed last, so a failure above leaves the process in its old directory.
    if (!QDir::setCurrent(dir)) {
        *error = QStringLiteral("cannot enter the working directory %1").arg(dir);
        return false;
    }
    return true;
}

QString Installation::workingDirectory(const QString& programDir)
{
    const QString current = QDir::currentPath();
    if (holdsDataFiles(current) || sharedDataDir(programDir).isEmpty())
        return current;
    return userDir();
}

bool Installation::chooseWorkingDirectory(QString* error)
{
    const QString programDir = QCoreApplication::applicationDirPath();
    // Equal paths mean no move is needed, and the user folder is never created.
    if (workingDirectory(programDir) == QDir::currentPath())
        return true;
    return enterUserDir(sharedDataDir(programDir), userDir(), error);
}

QString Installation::manualDir()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString shared = sharedDataDir(programDir);
    return shared.isEmpty() ? programDir : shared;
}
