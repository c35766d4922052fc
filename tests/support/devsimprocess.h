#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// The device simulator tavrix-devsim as a child process of a test: its pseudo-terminal link
// and its log live in a private temporary directory, its gateway on a free port of 127.0.0.1.
// Stopped when the object goes away (and by the simulator itself should the test die).
class DevSimProcess
{
public:
    DevSimProcess();
    ~DevSimProcess();
    DevSimProcess(const DevSimProcess&) = delete;
    DevSimProcess& operator=(const DevSimProcess&) = delete;

    static QString program();

    // Starts with the scenario text (may be empty: no scenario file) and extra options, and
    // waits until it serves. False when it did not come up; log() then tells why.
    bool start(const QByteArray& scenario, const QStringList& options = QStringList());
    void stop();

    // Unique across processes: QSerialPort locks a port by its file name, so two tests running
    // side by side must not give their links the same name.
    QString ptyLink() const { return dir.filePath(linkName); }
    quint16 tcpPort() const { return port; }
    QString scenarioPath() const { return dir.filePath(QStringLiteral("scenario.txt")); }

    // Replaces the scenario file in one step (write and rename), as an editor would.
    bool rewriteScenario(const QByteArray& scenario);
    // Everything the simulator has logged so far (its standard output and errors).
    QString log() const;
    int logCount(const QString& text) const { return log().count(text); }
    // Waits until `text` occurs at least `times` times in the log.
    bool waitForLog(const QString& text, int times = 1, int timeoutMs = 5000) const;

private:
    QTemporaryDir dir;
    QString linkName;
    QProcess process;
    quint16 port = 0;
};

} // namespace testsupport
