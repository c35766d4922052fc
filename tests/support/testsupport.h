#pragma once

#include <QString>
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
