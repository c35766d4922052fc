#pragma once

#include <QString>

// Where the program finds its files. It reads its data files (pictures, sounds, the manual) and
// writes its settings and journals by plain names in its working directory. Installed from the
// package, the program lies in PREFIX/bin and its data files in PREFIX/share/tavrix-monitor;
// started from the desktop's menu (in the home directory, say) it works in a directory of the
// user's own, with the data files linked into it, so that nothing needs root.
class Installation
{
public:
    // PREFIX/share/tavrix-monitor when programDir is PREFIX/bin and that folder holds the data
    // files; empty for a build tree or a working directory with the program copied into it.
    static QString sharedDataDir(const QString& programDir);

    // True when dir holds the program's data files.
    static bool holdsDataFiles(const QString& dir);

    // The user's working directory: $XDG_DATA_HOME/tavrix-monitor, by default
    // ~/.local/share/tavrix-monitor.
    static QString userDir();

    // Creates dir when needed, links into it every file of sharedDir that it lacks (a link that
    // leads nowhere any more is renewed, the user's own files are kept; where links cannot be
    // made the file is copied) and makes it the current directory. False, with the reason in
    // *error, when that fails.
    static bool enterUserDir(const QString& sharedDir, const QString& dir, QString* error);

    // The directory the program works in when started from programDir in the current
    // directory: the current one when it holds the data files or the program is not installed,
    // otherwise the user's working directory. Changes nothing.
    static QString workingDirectory(const QString& programDir);

    // At start: an installed program started outside a directory with the data files enters
    // the user's working directory. False, with the reason in *error, only when it should have
    // and could not.
    static bool chooseWorkingDirectory(QString* error);

    // The folder the help menu opens the manual from: the program's own, or the shared data
    // folder of an installed program (nothing but programs lies in PREFIX/bin).
    static QString manualDir();
};
