#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file so that it is either the old one or the complete new one, after a crash, a
// power cut or a full disk alike: the bytes go to a temporary file beside it ("<name>.XXXXXX"),
// are synced, and only then renamed over it.
namespace AtomicFile {

// Writes all of data to fd (at offset, or at the file position when offset is negative),
// carrying on after partial writes and interrupts; false on the first error (errno tells).
bool writeAll(int fd, const char* data, qint64 size, qint64 offset = -1);

// False, with the reason in *error when given, if any step failed; the old file is then as it
// was and no temporary file is left. ownerOnly: readable by its owner alone (it holds a
// password); otherwise the new file keeps the old one's permissions.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr,
           bool ownerOnly = false);

// Removes the temporary files of `path` that a killed writer left behind; returns how many.
int removeStaleTemporaries(const QString& path);

} // namespace AtomicFile
