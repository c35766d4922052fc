/*
 * Runs the device simulator as a child process for a test. The constructor names the
 * pseudo-terminal link, and start() writes the scenario, launches the program and polls the log
 * file until the simulator reports it is ready. It then reads the TCP port the simulator chose
 * from that log. Each call to log(), logCount() or waitForLog() reads the log file again, so each
 * one sees the output written so far.
 */
#include "devsimprocess.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "testsupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

namespace testsupport {

// This relies on dir being declared before linkName, so that it is built first. The process id and
// the last six characters of the temporary directory's name keep the link name distinct across
// processes and across objects.
DevSimProcess::DevSimProcess()
    : linkName(QStringLiteral("ttyDEVSIM%1_%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QFileInfo(dir.path()).fileName().right(6)))
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A file, not a pipe: the simulator never blocks on a test that does not read its log.
    process.setStandardOutputFile(dir.filePath(QStringLiteral("devsim.log")));
}

DevSimProcess::~DevSimProcess()
{
    stop();
}

QString DevSimProcess::program()
{
    return QStringLiteral(TAVRIX_BINARY_DIR "/tools/simulator/tavrix-devsim");
}

bool DevSimProcess::start(const QByteArray& scenario, const QStringList& options)
{
    // Port 0 lets the simulator pick a free port, which it then reports in its log.
    QStringList args{QStringLiteral("--pty-link"), ptyLink(), QStringLiteral("--tcp-port"),
                     QStringLiteral("0"), QStringLiteral("--die-with-parent")};
    if (!scenario.isEmpty()) {
        if (!writeFile(scenarioPath(), scenario))
            return false;
        args << QStringLiteral("--scenario") << scenarioPath();
    }
    process.start(program(), args + options);
    if (!process.waitForStarted(5000))
        return false;
    // Waits up to 10 s for the ready line, but gives up at once if the process exits.
    const QDeadlineTimer deadline(10000);
    while (!log().contains(QLatin1String("devsim: ready"))) {
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return false;
        QTest::qWait(10);
    }
    const auto m = QRegularExpression(QStringLiteral("devsim: tcp [0-9.]+:(\\d+)")).match(log());
    // If no tcp line was logged, tcpPort() returns 0.
    port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
    return true;
}

void DevSimProcess::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // The simulator gets 3 s to exit on its own before it is killed.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool DevSimProcess::rewriteScenario(const QByteArray& scenario)
{
    const QString temp = scenarioPath() + QStringLiteral(".new");
    // The text goes to a sibling ".new" file that is then renamed over the scenario, so a reader
    // sees either the old file or the new one, never a half-written one.
    return writeFile(temp, scenario) &&
           ::rename(QFile::encodeName(temp).constData(),
                    QFile::encodeName(scenarioPath()).constData()) == 0;
}

QString DevSimProcess::log() const
{
    return QString::fromUtf8(readFile(dir.filePath(QStringLiteral("devsim.log"))));
}

bool DevSimProcess::waitForLog(const QString& text, int times, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (logCount(text) < times) {
        if (deadline.hasExpired())
            return false;
        // qWait keeps processing events between checks of the log.
        QTest::qWait(10);
    }
    return true;
}

} // namespace testsupport
