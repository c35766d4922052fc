// The field-bus link on an in-memory line (open, write and line failures, bytes in pieces,
// re-opening), on a real pseudo-terminal (bytes handed on once as many as asked for are there)
// and on a real socket of 127.0.0.1 (a frame waits for the connection; nothing is written to a
// socket that is not connected).
#include "fieldbus/modbuslink.h"
#include "fieldbus/pollcycle.h"
#include "service/sensorparameterwriter.h"
#include "support/memorychannel.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QStringList messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    messages << text;
}

// The far end of a serial line: the master side of a pseudo-terminal.
class PtyMaster
{
public:
    PtyMaster() : fd(posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0)
            slave = QString::fromLocal8Bit(ptsname(fd));
    }
    ~PtyMaster()
    {
        if (fd >= 0)
            ::close(fd);
    }
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;
    bool write(const QByteArray& bytes) const
    {
        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    int fd;
    QString slave;
};

// Bytes the terminal holds that the port has not read yet.
int waitingBytes(const ModbusLink& link)
{
    int n = -1;
    return ioctl(int(link.serialPort()->handle()), FIONREAD, &n) == 0 ? n : -1;
}

} // namespace

class TestModbusLink : public QObject
{
    Q_OBJECT

private slots:
    // The program's diagnostics are off unless asked for (--verbose, QT_LOGGING_RULES).
    void diagnosticsOffByDefault()
    {
        if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
            QSKIP("QT_LOGGING_RULES is set");
        QVERIFY(!lcLink().isDebugEnabled());
        QVERIFY(!lcPoll().isDebugEnabled());
        QVERIFY(!lcService().isDebugEnabled());
        QVERIFY(lcPoll().isWarningEnabled());
        QLoggingCategory::setFilterRules(QStringLiteral("tavrix.*.debug=true"));
        QVERIFY(lcLink().isDebugEnabled());
        QVERIFY(lcPoll().isDebugEnabled());
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!lcPoll().isDebugEnabled());
    }

    void serialLineFromTheSettingsChoices_data()
    {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("expectedParity");
        QTest::addColumn<int>("expectedStop");
        QTest::addColumn<int>("bits");
        QTest::newRow("2400 none 1") << "2400" << 0 << 0 << 2400 << int(QSerialPort::NoParity)
                                     << int(QSerialPort::OneStop) << 10;
        QTest::newRow("19200 odd 1") << "19200" << 1 << 0 << 19200 << int(QSerialPort::OddParity)
                                     << int(QSerialPort::OneStop) << 11;
        QTest::newRow("38400 even 2") << "38400" << 2 << 1 << 38400 << int(QSerialPort::EvenParity)
                                      << int(QSerialPort::TwoStop) << 12;
        QTest::newRow("nothing chosen")
            << "" << -1 << -1 << 0 << int(QSerialPort::NoParity) << int(QSerialPort::OneStop) << 10;
    }
    void serialLineFromTheSettingsChoices()
    {
        QFETCH(QString, speed);
        QFETCH(int, parity);
        QFETCH(int, stop);
        const SerialLineParameters line =
            SerialLineParameters::fromChoices(QStringLiteral("ttyX"), speed, parity, stop);
        QCOMPARE(line.portName, QStringLiteral("ttyX"));
        QTEST(int(line.baudRate), "baud");
        QTEST(int(line.parity), "expectedParity");
        QTEST(int(line.stopBits), "expectedStop");
        QTEST(line.bitsPerCharacter(), "bits");
    }

    void openFailureIsReported()
    {
        testsupport::MemoryChannel line;
        ModbusLink link(&line);
        line.failNextOpen(QStringLiteral("No such file or directory"));
        QVERIFY(!link.open());
        QCOMPARE(link.errorString(), QStringLiteral("No such file or directory"));
        QVERIFY(!link.isUp());
        // A closed line takes no frame and is not retried at once.
        QCOMPARE(link.send("\x01\x03", 2), qint64(-1));
        QVERIFY(line.frames.isEmpty());
    }

    void writeFailureIsReturned()
    {
        testsupport::MemoryChannel line;
        ModbusLink link(&line);
        QVERIFY(link.open());
        line.failWrites = true;
        QCOMPARE(link.send("\x01\x03\x00", 3), qint64(-1));
        line.failWrites = false;
        QCOMPARE(link.send("\x01\x03\x00", 3), qint64(3));
        QCOMPARE(line.frames, QList<QByteArray>({QByteArray("\x01\x03\x00", 3)}));
    }

    void bytesInPiecesArriveInOrder()
    {
        testsupport::MemoryChannel line;
        ModbusLink link(&line);
        QVERIFY(link.open());
        QSignalSpy received(&link, &ModbusLink::received);
        const QByteArray frame = QByteArray::fromHex("0103040001000255f2");
        for (int i = 0; i < frame.size(); i += 2)
            line.feed(frame.mid(i, 2));
        QByteArray all;
        for (const QList<QVariant>& args : received)
            all += args.at(0).toByteArray();
        QCOMPARE(all, frame);
        QCOMPARE(received.count(), 5);
    }

    void lostLineIsReportedOnceAndReopened()
    {
        testsupport::MemoryChannel line;
        ModbusLink link(&line);
        QVERIFY(link.open());
        QSignalSpy lost(&link, &ModbusLink::lost);
        line.vanish(QStringLiteral("Input/output error"));
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("Input/output error"));
        QVERIFY(!link.isUp());
        // The next frame brings the line up again (the last attempt lies a while back).
        QTRY_VERIFY_WITH_TIMEOUT(link.send("\x01", 1) == 1, ModbusLink::redialIntervalMs + 2000);
        QVERIFY(link.isUp());
        QCOMPARE(line.opens, 2);
        // Our own close is no lost line.
        link.close();
        QCOMPARE(lost.count(), 1);
        // redial() opens a closed line at once.
        link.redial();
        QVERIFY(link.isUp());
        QCOMPARE(line.opens, 3);
    }

    void serialLineHandsOnWhatWasAskedFor_data()
    {
        QTest::addColumn<int>("wakeAfter");
        QTest::addColumn<bool>("frameSent"); // between wakeAfter() and the bytes
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        const QByteArray a = QByteArray::fromHex("010304");
        const QByteArray b = QByteArray::fromHex("000100");
        QTest::newRow("six asked, three and three come") << 6 << false << a << b;
        QTest::newRow("every byte after a frame sent") << 6 << true << a << b;
        QTest::newRow("every byte when asked for one") << 1 << false << a << b;
    }
    // An answer paced at the line speed comes a byte at a time; the link hands it on when the
    // bytes asked for are there. A frame sent (a write's echo is awaited) hands on every byte.
    void serialLineHandsOnWhatWasAskedFor()
    {
        QFETCH(int, wakeAfter);
        QFETCH(bool, frameSent);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        PtyMaster far;
        QVERIFY(!far.slave.isEmpty());
        ModbusLink link;
        SerialLineParameters line;
        line.portName = far.slave;
        link.setSerialLine(line);
        QVERIFY2(link.open(), qPrintable(link.errorString()));
        QSignalSpy received(&link, &ModbusLink::received);
        link.wakeAfter(wakeAfter);
        if (frameSent)
            QCOMPARE(link.send("\x01\x06\x00\x05\x00\x01\x58\x0A", 8), qint64(8));
        const bool whole = wakeAfter > 1 && !frameSent;
        QVERIFY(far.write(first));
        if (whole) {
            // The piece waits on the line, and a round of the event loop leaves it there.
            QTRY_COMPARE(waitingBytes(link), int(first.size()));
            QCoreApplication::processEvents();
            QCOMPARE(received.count(), 0);
        } else {
            QTRY_COMPARE(received.count(), 1);
        }
        QVERIFY(far.write(second));
        QTRY_COMPARE(received.count(), whole ? 1 : 2);
        QByteArray all;
        for (const QList<QVariant>& args : received)
            all += args.at(0).toByteArray();
        QCOMPARE(all, first + second);
    }

    void gatewayFrameWaitsForTheConnection()
    {
        QTcpServer gateway;
        QVERIFY(gateway.listen(QHostAddress::LocalHost));
        ModbusLink link;
        link.setTransport(ModbusLink::Transport::Tcp);
        link.setGateway(QStringLiteral("127.0.0.1"), gateway.serverPort());
        QCOMPARE(link.channelName(),
                 QStringLiteral("127.0.0.1:") + QString::number(gateway.serverPort()));
        // Not connected: the frame is held and the gateway dialled.
        QCOMPARE(link.send("\x01\x03\x00\x00\x00\x7D\x85\xEB", 8), qint64(8));
        QTRY_VERIFY(gateway.hasPendingConnections());
        QTcpSocket* far = gateway.nextPendingConnection();
        QTRY_COMPARE(far->bytesAvailable(), qint64(8));
        QCOMPARE(far->readAll(), QByteArray::fromHex("01030000007D85EB"));
        // Bytes back come out of received().
        QSignalSpy received(&link, &ModbusLink::received);
        far->write("\x01\x83\x02", 3);
        QTRY_COMPARE(received.count(), 1);

        // The gateway goes away: a frame for a connection that cannot be made is dropped and
        // said so, never written to the unconnected socket.
        QSignalSpy dropped(&link, &ModbusLink::frameDropped);
        far->close();
        gateway.close();
        QTRY_COMPARE(link.tcpSocket()->state(), QAbstractSocket::UnconnectedState);
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(link.send("\x01\x03", 2), qint64(2));
        QTRY_VERIFY(dropped.count() >= 1);
        QTRY_COMPARE(link.tcpSocket()->state(), QAbstractSocket::UnconnectedState);
        qInstallMessageHandler(previous);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        QCOMPARE(link.tcpSocket()->bytesToWrite(), qint64(0));
    }

    // A frame thrown away with its connection (our own close or redial, before the gateway
    // answered or before the socket sent it) is said dropped, once; the next frame on the new
    // connection goes out.
    void gatewayFrameDroppedWithItsConnection_data()
    {
        QTest::addColumn<bool>("connectedFirst");
        QTest::addColumn<bool>("redial");
        QTest::newRow("held, redialled") << false << true;
        QTest::newRow("held, closed") << false << false;
        QTest::newRow("written, not yet sent, redialled") << true << true;
        QTest::newRow("written, not yet sent, closed") << true << false;
    }
    void gatewayFrameDroppedWithItsConnection()
    {
        QFETCH(bool, connectedFirst);
        QFETCH(bool, redial);
        QTcpServer gateway;
        QVERIFY(gateway.listen(QHostAddress::LocalHost));
        ModbusLink link;
        link.setTransport(ModbusLink::Transport::Tcp);
        link.setGateway(QStringLiteral("127.0.0.1"), gateway.serverPort());
        QVERIFY(link.open());
        if (connectedFirst)
            QTRY_VERIFY(link.isUp());
        QSignalSpy dropped(&link, &ModbusLink::frameDropped);
        QSignalSpy written(&link, &ModbusLink::frameWritten);
        QCOMPARE(link.send("\x01\x06\x01\x09\x00\x02\xD8\x35", 8), qint64(8));
        if (redial)
            link.redial();
        else
            link.close();
        QCOMPARE(dropped.count(), 1);
        if (redial) {
            QTRY_VERIFY(link.isUp());
            QCOMPARE(link.send("\x01\x03\x00\x00\x00\x7D\x85\xEB", 8), qint64(8));
            QTRY_COMPARE(written.count(), 1);
            QCOMPARE(dropped.count(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestModbusLink)
#include "tst_modbuslink.moc"
