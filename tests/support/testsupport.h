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
