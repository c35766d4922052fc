/*
 * Runs a mosquitto broker and a mosquitto_sub client as child processes of a test. The broker's
 * constructor picks a port once and writes the configuration, the log and the optional password
 * file into its temporary directory. start() launches the broker under setpriv and polls the port
 * until it accepts connections. stop() lets the broker shut down by itself before killing it. The
 * subscriber builds its arguments once and parses its output only when payloads() is called.
 */
#include "mosquittoprocess.h"

#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Listening on port 0 makes the system choose a free port. The server closes when it goes out of
// scope, so the broker can bind that port. Returns 0 when listening fails.
quint16 freePort()
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

bool accepts(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(200);
}

} // namespace

MosquittoProcess::MosquittoProcess(const QString& user, const QString& password)
{
    // The port is chosen once and kept, so a restarted broker listens where the clients already
    // point.
    tcpPort = freePort();
    QByteArray conf = "listener " + QByteArray::number(tcpPort) + " 127.0.0.1\n";
    // Started as root, the broker would otherwise become the user "mosquitto", a stranger to
    // the test's files.
    if (const passwd* me = ::getpwuid(::getuid()))
        conf += "user " + QByteArray(me->pw_name) + '\n';
    conf += "persistence true\npersistence_location " + QFile::encodeName(dir.path()) + "/\n";
    conf += "log_dest file " + QFile::encodeName(dir.filePath(QStringLiteral("broker.log"))) +
            "\nlog_type all\nconnection_messages true\n";
    if (user.isEmpty()) {
        conf += "allow_anonymous true\n";
    } else {
        const QString pw = dir.filePath(QStringLiteral("passwd"));
        // -c creates the password file and -b takes the password from the command line. execute()
        // blocks until the file exists, before the configuration names it.
        QProcess::execute(QStringLiteral("mosquitto_passwd"),
                          {QStringLiteral("-b"), QStringLiteral("-c"), pw, user, password});
        conf += "allow_anonymous false\npassword_file " + QFile::encodeName(pw) + "\n";
    }
    writeFile(dir.filePath(QStringLiteral("mosquitto.conf")), conf);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(dir.filePath(QStringLiteral("stdout.log")), QIODevice::Append);
}

MosquittoProcess::~MosquittoProcess()
{
    stop();
}

bool MosquittoProcess::start()
{
    if (isRunning())
        return true;
    // --pdeathsig KILL makes the kernel kill the broker when the test process dies.
    process.start(QStringLiteral("setpriv"), {QStringLiteral("--pdeathsig"), QStringLiteral("KILL"),
                                              QStringLiteral("mosquitto"), QStringLiteral("-c"),
                                              dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!process.waitForStarted(5000))
        return false;
    // A started process may not be listening yet. The port is polled every 20 ms for up to 10 s,
    // giving up early if the broker has exited.
    const QDeadlineTimer deadline(10000);
    while (!accepts(tcpPort)) {
        if (deadline.hasExpired() || !isRunning())
            return false;
        QTest::qWait(20);
    }
    return true;
}

void MosquittoProcess::stop()
{
    if (!isRunning())
        return;
    process.terminate(); // stores the sessions for the next start
    // A broker still running after 5 s is killed outright.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString MosquittoProcess::log() const
{
    return QString::fromUtf8(readFile(dir.filePath(QStringLiteral("broker.log"))));
}

MqttSubscriber::MqttSubscriber(quint16 port, const QString& user, const QString& password)
    : id(QStringLiteral("tst-sub-%1-%2").arg(QCoreApplication::applicationPid()).arg(port))
{
    // -c with the fixed id from -i asks the broker to keep the session. -v prefixes each payload
    // with its topic.
    args << QStringLiteral("-h") << QStringLiteral("127.0.0.1") << QStringLiteral("-p")
         << QString::number(port) << QStringLiteral("-t") << QStringLiteral("tavrix/#")
         << QStringLiteral("-v") << QStringLiteral("-q") << QStringLiteral("1")
         << QStringLiteral("-c") << QStringLiteral("-i") << id;
    if (!user.isEmpty())
        args << QStringLiteral("-u") << user << QStringLiteral("-P") << password;
}

MqttSubscriber::~MqttSubscriber()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool MqttSubscriber::start()
{
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("KILL"),
                              QStringLiteral("mosquitto_sub")} +
                      args);
    return process.waitForStarted(5000);
}

QList<QByteArray> MqttSubscriber::payloads(const QString& topic)
{
    // A line split across reads stays in the buffer until its newline arrives.
    buffer += process.readAllStandardOutput();
    int nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(nl);
        buffer.remove(0, nl + 1);
        // The topic ends at the first space. For example, "tavrix/a 1 2" gives topic tavrix/a and
        // payload "1 2". A line with no space, or one that starts with a space, is dropped.
        const int blank = line.indexOf(' ');
        if (blank > 0)
            messages.append({QString::fromUtf8(line.left(blank)), line.mid(blank + 1)});
    }
    // Messages are never removed, so each call returns every match since start, not only the new
    // ones.
    QList<QByteArray> out;
    for (const auto& m : qAsConst(messages))
        if (m.first == topic)
            out.append(m.second);
    return out;
}

} // namespace testsupport
