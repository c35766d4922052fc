// Publishing to a real mosquitto broker on 127.0.0.1: group passes and events as a subscriber
// sees them, events kept through a broker outage and through a restart of the publishing
// program, refused logins reported once; the outbox file and the settings elements alone.
#include "config/globalsettings.h"
#include "journal/journal.h"
#include "model/battery.h"
#include "mqtt/mqttoutbox.h"
#include "mqtt/mqttpublisher.h"
#include "support/mosquittoprocess.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using testsupport::MosquittoProcess;
using testsupport::MqttSubscriber;

namespace {

// Each i gives a different event: cell, group and the third value cycle with i, and 2.0 + i /
// 100.0 is a floating-point division, so alarmEvent(1) carries the voltage 2.01 that
// eventsSurviveBrokerOutage checks. Whether i is even decides the published kind: the same test
// expects "end" for i = 1 and "start" for i = 2.
Event alarmEvent(int i)
{
    return Event(i % 16, i % 8, 1 + i % 6, QDateTime::currentDateTime(), 20.0 + i, 2.0 + i / 100.0,
                 0.5, -0.25, i % 2 == 0, i % 3 == 0, Normal, Warning);
}

// Reads the "seq" number from each payload. A payload that is not a JSON object, or has no "seq",
// gives 0. allInOrder then skips that 0 because it is below its first expected number.
QList<qint64> sequences(const QList<QByteArray>& payloads)
{
    QList<qint64> out;
    for (const QByteArray& p : payloads)
        out.append(QJsonDocument::fromJson(p).object().value("seq").toVariant().toLongLong());
    return out;
}

// Every number 1..n, none missing, each first seen after the one before it (a number may come
// twice when its acknowledgement was lost with the connection).
bool allInOrder(const QList<qint64>& seqs, qint64 n)
{
    // Worked example with n = 3. The list 1,2,2,3 passes because the repeated 2 is below next and
    // is skipped. The list 1,3 fails at the 3 because 2 was never seen. The list 1,2 fails at the
    // end because next stops at 3.
    qint64 next = 1;
    for (qint64 s : seqs) {
        if (s == next)
            ++next;
        else if (s > next)
            return false; // a gap, or out of order
    }
    // A number above n also fails this check, since it pushes next past n + 1.
    return next == n + 1;
}

// Counts newline characters, so a torn last line without its '\n' is not counted. Every complete
// line in the outbox file ends with one, as outboxSurvivesTornWrite shows.
int outboxLines(const QString& dir)
{
    return testsupport::readFile(dir + '/' + MqttOutbox::fileName()).count('\n');
}

// A broker outage long enough for several failed reconnects; TAVRIX_MQTT_OUTAGE_MS=20000 gives
// the full twenty seconds.
int outageMs()
{
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number. Zero and
    // negative values both fall back to 4000 ms.
    const int ms = qEnvironmentVariableIntValue("TAVRIX_MQTT_OUTAGE_MS");
    return ms > 0 ? ms : 4000;
}

// With no user or password the publisher logs in anonymously. The site "room1" puts every topic
// under "tavrix/room1/", which the subscribers below listen on.
MqttSettings settingsFor(quint16 port, const QString& user = QString(),
                         const QString& password = QString())
{
    MqttSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.site = QStringLiteral("room1");
    s.user = user;
    s.password = password;
    return s;
}

bool subscribed(const MosquittoProcess& broker, const MqttSubscriber& sub)
{
    // The broker logs each SUBSCRIBE with the client id. Waiting for that line means the
    // subscription is in place before anything is published.
    return broker.log().contains(QStringLiteral("Received SUBSCRIBE from ") + sub.clientId());
}

} // namespace

// Each test gets a fresh working directory from init(), and cleanup() removes it, so an outbox
// file never carries over from one test to the next.
class TestMqtt : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::WorkDir> dir;

private slots:
    // Qt Test calls init() before each test function and cleanup() after it.
    void init() { dir.reset(new testsupport::WorkDir(false)); }
    void cleanup() { dir.reset(); }

    void groupPassReachesSubscriber_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("anonymous") << QString() << QString();
        QTest::newRow("password file") << QStringLiteral("operator") << QStringLiteral("s3cr&t");
    }
    void groupPassReachesSubscriber()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        MosquittoProcess broker(user, password);
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        MqttSubscriber sub(broker.port(), user, password);
        QVERIFY(sub.start());
        QTRY_VERIFY(subscribed(broker, sub));

        // Held in a unique_ptr so the publisher can be destroyed in the middle of the test, which
        // sends its goodbye.
        auto pub = std::make_unique<MqttPublisher>(dir->path());
        QSignalSpy connected(pub.get(), &MqttPublisher::connectedChanged);
        QSignalSpy problems(pub.get(), &MqttPublisher::problem);
        pub->setSettings(settingsFor(broker.port(), user, password));
        // The last connectedChanged must carry true, meaning the publisher is connected at that
        // point and not just trying.
        QTRY_VERIFY(!connected.isEmpty() && connected.last().at(0).toBool());
        QTRY_VERIFY(sub.payloads("tavrix/room1/state").contains("online"));

        MqttGroupPass pass;
        pass.group = 2;
        // The +03:00 offset and the 120 ms are chosen so the check below can see that both survive
        // in the published time string.
        pass.time =
            QDateTime(QDate(2026, 3, 12), QTime(14, 5, 9, 120), Qt::OffsetFromUTC, 3 * 3600);
        pass.hasAverages = true;
        pass.avgVoltage = 2.225;
        pass.avgTemperature = 25.25;
        // The third cell has no data. Its zero values must come out as a null voltage with the
        // state "nodata", not as 0.
        pass.cells = {{9, 2.25, 25.5, MqttGroupPass::Warning},
                      {10, 0.01 * 220, 25.0, MqttGroupPass::Normal},
                      {11, 0.0, 0.0, MqttGroupPass::NoData}};
        pub->publishGroupPass(pass);
        QTRY_COMPARE(sub.payloads("tavrix/room1/group/2").size(), 1);

        const QJsonObject o =
            QJsonDocument::fromJson(sub.payloads("tavrix/room1/group/2").first()).object();
        QCOMPARE(o.value("time").toString(), QStringLiteral("2026-03-12T14:05:09.120+03:00"));
        QCOMPARE(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs), pass.time);
        QCOMPARE(o.value("avgVoltage").toDouble(), 2.225);
        QCOMPARE(o.value("avgTemperature").toDouble(), 25.25);
        const QJsonArray cells = o.value("cells").toArray();
        QCOMPARE(cells.size(), 3);
        QCOMPARE(cells.at(0).toObject().value("cell").toInt(), 9);
        QCOMPARE(cells.at(0).toObject().value("voltage").toDouble(), 2.25);
        QCOMPARE(cells.at(0).toObject().value("temperature").toDouble(), 25.5);
        QCOMPARE(cells.at(0).toObject().value("state").toString(), QStringLiteral("warning"));
        // 0.01 * 220 is 2.2000000000000002 in binary: the message says what the device said.
        QVERIFY(sub.payloads("tavrix/room1/group/2").first().contains("\"voltage\":2.2,"));
        QCOMPARE(cells.at(1).toObject().value("state").toString(), QStringLiteral("normal"));
        QVERIFY(cells.at(2).toObject().value("voltage").isNull());
        QCOMPARE(cells.at(2).toObject().value("state").toString(), QStringLiteral("nodata"));

        // Retained: a subscriber coming later still gets the latest pass.
        MqttSubscriber late(broker.port() + 0, user, password);
        QVERIFY(late.start());
        QTRY_COMPARE(late.payloads("tavrix/room1/group/2").size(), 1);

        pub.reset(); // a clean goodbye leaves "offline" behind
        QTRY_COMPARE(sub.payloads("tavrix/room1/state").value(1), QByteArray("offline"));
        QCOMPARE(problems.count(), 0);
    }

    void eventsSurviveBrokerOutage()
    {
        MosquittoProcess broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        MqttSubscriber sub(broker.port());
        QVERIFY(sub.start());
        QTRY_VERIFY(subscribed(broker, sub));

        MqttPublisher pub(dir->path());
        // Short retry delays so reconnect attempts keep coming during the outage below.
        pub.setRetryDelays(100, 1000);
        QSignalSpy acked(&pub, &MqttPublisher::acknowledged);
        pub.setSettings(settingsFor(broker.port()));
        for (int i = 1; i <= 5; ++i)
            pub.publishEvent(alarmEvent(i));
        // Sequence numbers start at 1, so an acknowledgement of 5 means the five events before the
        // outage have been delivered.
        QTRY_VERIFY(!acked.isEmpty() && acked.last().at(0).toLongLong() == 5);

        // Alarms come and go while the broker is away.
        broker.stop();
        int published = 5;
        QTimer alarms;
        // With the default 4000 ms the timer fires every 400 ms, so events 6 to 15 take about four
        // seconds. The wait allows three times the outage.
        alarms.setInterval(outageMs() / 10);
        connect(&alarms, &QTimer::timeout, this,
                [&] { pub.publishEvent(alarmEvent(++published)); });
        alarms.start();
        QTRY_VERIFY_WITH_TIMEOUT(published == 15, outageMs() * 3);
        alarms.stop();
        // Only the ten events from the outage remain on disk, because 1 to 5 were acknowledged and
        // removed.
        QTRY_COMPARE(outboxLines(dir->path()), 10); // on disk, not merely in memory

        QVERIFY2(broker.start(), qPrintable(broker.log()));
        // First wait until enough messages have arrived, then check their order. Repeats are
        // allowed when an acknowledgement was lost with the connection.
        QTRY_VERIFY_WITH_TIMEOUT(sequences(sub.payloads("tavrix/room1/event")).size() >= 15, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(allInOrder(sequences(sub.payloads("tavrix/room1/event")), 15),
                                 10000);
        QTRY_COMPARE(acked.last().at(0).toLongLong(), qint64(15));
        QTRY_COMPARE(outboxLines(dir->path()), 0); // delivered, so gone from the disk

        const QJsonObject first =
            QJsonDocument::fromJson(sub.payloads("tavrix/room1/event").first()).object();
        const Event e = alarmEvent(1);
        QCOMPARE(first.value("cell").toInt(), e.getBatN());
        QCOMPARE(first.value("group").toInt(), e.getGroupId());
        // 2.0 + 1 / 100.0 from alarmEvent(1).
        QCOMPARE(first.value("voltage").toDouble(), 2.01);
        QCOMPARE(first.value("diffVoltage").toDouble(), -0.25);
        QCOMPARE(first.value("stateVoltage").toString(), QStringLiteral("warning"));
        QCOMPARE(first.value("kind").toString(), QStringLiteral("end"));
        QCOMPARE(QJsonDocument::fromJson(sub.payloads("tavrix/room1/event").at(1))
                     .object()
                     .value("kind")
                     .toString(),
                 QStringLiteral("start"));
    }

    void eventsSurviveProgramRestart()
    {
        MosquittoProcess broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        MqttSubscriber sub(broker.port());
        QVERIFY(sub.start());
        QTRY_VERIFY(subscribed(broker, sub));

        // The helper program publishes from its own process with the same outbox directory. It
        // prints "ready" when it has started, takes one "event" line per event on its standard
        // input, and reports "acked N" on its output. peek() leaves the output unread, so later
        // checks see everything printed so far.
        auto startHelper = [&](QProcess& p) {
            p.setWorkingDirectory(dir->path());
            p.start(QStringLiteral(MQTT_PUBLISH_HELPER),
                    {dir->path(), QString::number(broker.port()), QStringLiteral("room1")});
            QVERIFY(p.waitForStarted(5000));
            QTRY_VERIFY(p.peek(64).startsWith("ready"));
        };
        auto events = [](QProcess& p, int n) {
            for (int i = 0; i < n; ++i)
                p.write("event\n");
        };

        QProcess first;
        startHelper(first);
        events(first, 3);
        QTRY_VERIFY(first.peek(4096).contains("acked 3\n"));
        broker.stop();
        events(first, 4);
        // The broker is down, so the four new events stay in the outbox file.
        QTRY_COMPARE(outboxLines(dir->path()), 4);
        first.kill(); // no goodbye, no chance to tidy up
        QVERIFY(first.waitForFinished(5000));

        QProcess second;
        startHelper(second);
        events(second, 3);
        // The second process finds the four lines the killed one left and adds three more: 4 + 3 =
        // 7.
        QTRY_COMPARE(outboxLines(dir->path()), 7);
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        // Ten events, numbered 1 to 10 across both processes: 3 delivered, then 4 and 3 held.
        // allInOrder only passes if the second process went on numbering after the first one's
        // lines.
        QTRY_VERIFY_WITH_TIMEOUT(allInOrder(sequences(sub.payloads("tavrix/room1/event")), 10),
                                 30000);
        QTRY_VERIFY(second.peek(1 << 16).contains("acked 10\n"));

        // Killed while connected: the broker speaks the last will.
        QTRY_VERIFY(sub.payloads("tavrix/room1/state").endsWith("online"));
        second.kill();
        QVERIFY(second.waitForFinished(5000));
        QTRY_VERIFY(sub.payloads("tavrix/room1/state").endsWith("offline"));
    }

    void refusedLoginReportedOnce_data()
    {
        QTest::addColumn<QString>("brokerUser");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("text");
        // The last column is a fragment of text that the single problem message must contain.
        QTest::newRow("wrong password")
            << "operator"
            << "operator"
            << "wrong" << false << "отклонил имя пользователя или пароль";
        QTest::newRow("no user") << "operator"
                                 << ""
                                 << "" << false << "отклонил имя пользователя или пароль";
        QTest::newRow("TLS to a plain listener")
            << ""
            << ""
            << "" << true << "ошибка TLS при соединении с брокером";
    }
    void refusedLoginReportedOnce()
    {
        QFETCH(QString, brokerUser);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, tls);
        QFETCH(QString, text);
        // The broker accepts the user brokerUser with the password "right". In the row "no user"
        // the broker expects "operator" but the publisher sends no login at all.
        MosquittoProcess broker(brokerUser, QStringLiteral("right"));
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        MqttPublisher pub(dir->path());
        // Very short retry delays, so many connection attempts happen within the wait.
        pub.setRetryDelays(50, 100);
        QSignalSpy problems(&pub, &MqttPublisher::problem);
        MqttSettings s = settingsFor(broker.port(), user, password);
        s.tls = tls;
        pub.setSettings(s);
        // Several attempts, one message.
        QTRY_VERIFY(broker.log().count(QStringLiteral("New connection from 127.0.0.1")) >= 4);
        QCOMPARE(problems.count(), 1);
        QVERIFY2(problems.first().at(0).toString().contains(text),
                 qPrintable(problems.first().at(0).toString()));
    }

    void eventsHandedOverAtExitAreKept()
    {
        // Port 0 lets the system pick a free port. Closing the server right after leaves that port
        // with nothing listening, so connections to it are refused.
        QTcpServer nobody; // a port of 127.0.0.1 where no broker listens
        QVERIFY(nobody.listen(QHostAddress::LocalHost, 0));
        const quint16 port = nobody.serverPort();
        nobody.close();
        {
            MqttPublisher pub(dir->path());
            pub.setSettings(settingsFor(port));
            for (int i = 1; i <= 3; ++i)
                pub.publishEvent(alarmEvent(i));
        } // gone at once, with the events perhaps still on their way to its thread
        // The events are already in the outbox file after the publisher is destroyed, even though
        // it never connected.
        QCOMPARE(outboxLines(dir->path()), 3);
        MqttOutbox box(dir->path());
        QVERIFY(box.open());
        // Events 1 to 3 took the numbers 1 to 3, so the next event gets 4.
        QCOMPARE(box.nextSequence(), qint64(4));
    }

    void outboxSurvivesTornWrite()
    {
        const QString path = dir->file(MqttOutbox::fileName());
        {
            MqttOutbox box(dir->path());
            QVERIFY(box.open());
            for (qint64 seq = 1; seq <= 3; ++seq)
                QVERIFY(box.append(seq, "{\"seq\":" + QByteArray::number(seq) + ",\"x\":1}"));
            box.acknowledge(1);
            box.flush();
        }
        // A power cut in the middle of the fourth line.
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("{\"seq\":4,\"ti");
        f.close();
        {
            MqttOutbox box(dir->path());
            QVERIFY(box.open());
            QCOMPARE(int(box.pending().size()), 2);
            QCOMPARE(box.pending().front().seq, qint64(2));
            // The torn line with seq 4 is not counted, so 4 is still the next number.
            QCOMPARE(box.nextSequence(), qint64(4));
            // Opening cut the torn tail away, so the file ends with the last complete line.
            QVERIFY(testsupport::readFile(path).endsWith("\"x\":1}\n"));
            box.acknowledge(3); // out of order: held until 2 comes
            // Acknowledgements only count from an unbroken run starting at the lowest pending
            // number. With 3 acknowledged but 2 still open, the count stays at 1. Once 2 arrives
            // it jumps to 3.
            QCOMPARE(box.acknowledgedUpTo(), qint64(1));
            box.acknowledge(2);
            QCOMPARE(box.acknowledgedUpTo(), qint64(3));
            box.flush();
            // Everything is acknowledged, so flush() empties the file down to zero bytes.
            QCOMPARE(QFileInfo(path).size(), qint64(0));
        }
        MqttOutbox box(dir->path());
        QVERIFY(box.open());
        QVERIFY(box.pending().empty());
        QCOMPARE(box.nextSequence(), qint64(4)); // numbering goes on after an emptied file
    }

    void settingsElements()
    {
        // Checks two things. First, settings saved without MQTT contain no Mqtt elements, and
        // loading then saving them gives identical bytes. Second, MQTT elements in a file are read
        // and written back unchanged.
        MKPSettings thresholds;
        GlobalSettings g;
        g.setMKPSettings(&thresholds);
        QVERIFY(g.saveSettings("plain.xml"));
        const QByteArray plain = testsupport::readFile("plain.xml");
        QVERIFY(!plain.contains("Mqtt"));
        GlobalSettings h;
        h.setMKPSettings(&thresholds);
        QVERIFY(h.loadSettings("plain.xml"));
        // A file without Mqtt elements loads with MQTT not enabled.
        QVERIFY(!h.getMqttSettings().enabled());
        QVERIFY(h.saveSettings("plain.xml"));
        QCOMPARE(testsupport::readFile("plain.xml"), plain);

        QByteArray xml = plain;
        // The XML escapes &lt;, &gt; and &amp; are decoded on load, as the site and password
        // checks show. They are written back in the same form, since the saved file must equal the
        // input byte for byte.
        xml.replace("</settings>",
                    " <MqttHost>broker.local</MqttHost>\n <MqttPort>8883</MqttPort>\n"
                    " <MqttSite>room&lt;1&gt;</MqttSite>\n <MqttUser>op</MqttUser>\n"
                    " <MqttPassword>p&amp;w</MqttPassword>\n <MqttTls>true</MqttTls>\n"
                    " <MqttCaFile>/etc/ca.pem</MqttCaFile>\n</settings>");
        QVERIFY(testsupport::writeFile("mqtt.xml", xml));
        GlobalSettings m;
        m.setMKPSettings(&thresholds);
        QVERIFY(m.loadSettings("mqtt.xml"));
        const MqttSettings s = m.getMqttSettings();
        QCOMPARE(s.host, QStringLiteral("broker.local"));
        QCOMPARE(s.port, 8883);
        QCOMPARE(s.topicPrefix(), QStringLiteral("tavrix/room<1>/"));
        QCOMPARE(s.password, QStringLiteral("p&w"));
        QVERIFY(s.tls);
        QCOMPARE(s.caFile, QStringLiteral("/etc/ca.pem"));
        QVERIFY(m.saveSettings("mqtt.xml"));
        QCOMPARE(testsupport::readFile("mqtt.xml"), xml);
        struct stat st;
        QCOMPARE(::stat("mqtt.xml", &st), 0);
        // After saving MQTT settings, the file can be read and written only by its owner.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
};

// Creates a QCoreApplication with no GUI. Its event loop is what lets the QTRY waits and the
// queued signals make progress.
QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
