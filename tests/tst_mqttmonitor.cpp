// The monitor publishing what it polls: a real main window polls the device simulator through
// its TCP gateway on 127.0.0.1 while a mosquitto broker on 127.0.0.1, named in settings.xml,
// passes the group passes and the journal's events on to a subscriber.
#include "alarm/alarmannunciator.h"
#include "app/globals.h"
#include "app/mainwindow.h"
#include "mqtt/mqttoutbox.h"
#include "mqtt/mqttpublisher.h"
#include "support/devsimprocess.h"
#include "support/mosquittoprocess.h"
#include "support/testsupport.h"
#include "ui_mainwindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QtTest>

#include <clocale>
#include <memory>

namespace {

// Group 1: MSD 0, MKP 0..3 at device 1, published as site "room1" to the broker on `port`.
QByteArray settingsXml(quint16 port)
{
    QByteArray xml = "<!DOCTYPE settings>\n<settings>\n <mode>true</mode>\n";
    for (int mkp = 0; mkp < 4; ++mkp)
        xml += " <group_id msd=\"0\" mkp=\"" + QByteArray::number(mkp) + "\">1</group_id>\n";
    xml += " <ModbusAddr1>1</ModbusAddr1>\n <MqttHost>127.0.0.1</MqttHost>\n <MqttPort>" +
           QByteArray::number(port) + "</MqttPort>\n <MqttSite>room1</MqttSite>\n</settings>\n";
    return xml;
}

QByteArray scenario(const QByteArray& extra = {})
{
    return "[device 1]\nchannels = 4\nvoltage = 2.20\ntemperature = 25.0\nch 1 = 2.25 25.5\n" +
           extra + "\n";
}

QJsonObject lastObject(const QList<QByteArray>& payloads)
{
    return payloads.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(payloads.last()).object();
}

} // namespace

class TestMqttMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(images);
        std::setlocale(LC_NUMERIC, "C");
        QLoggingCategory::setFilterRules(QStringLiteral("tavrix.poll=false"));
    }

    void publishesWhatItPolls()
    {
        testsupport::WorkDir dir;
        testsupport::MosquittoProcess broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        testsupport::MqttSubscriber sub(broker.port());
        QVERIFY(sub.start());
        QTRY_VERIFY(broker.log().contains("Received SUBSCRIBE from " + sub.clientId()));
        testsupport::DevSimProcess sim;
        QVERIFY2(sim.start(scenario(), {"--pace", "--baud", "38400", "--parity", "N"}),
                 qPrintable(sim.log()));
        QVERIFY(testsupport::writeFile("settings.xml", settingsXml(broker.port())));

        auto w = std::make_unique<MainWindow>();
        mw = w.get();
        QVERIFY(w->mqtt->enabled());
        w->presetGateway(QStringLiteral("127.0.0.1"), sim.tcpPort());
        w->ui->pb_stop_start->click();

        // Battery 2 (MSD 0, MKP 1) carries the simulator's channel 1.
        const QString groupTopic = QStringLiteral("tavrix/room1/group/1");
        QTRY_VERIFY_WITH_TIMEOUT(!sub.payloads(groupTopic).isEmpty(), 10000);
        QJsonObject pass = lastObject(sub.payloads(groupTopic));
        const QJsonArray cells = pass.value("cells").toArray();
        QCOMPARE(cells.size(), 4);
        QCOMPARE(cells.at(1).toObject().value("cell").toInt(), 2);
        QCOMPARE(cells.at(1).toObject().value("voltage").toDouble(), 2.25);
        QCOMPARE(cells.at(1).toObject().value("temperature").toDouble(), 25.5);
        QCOMPARE(cells.at(0).toObject().value("voltage").toDouble(), 2.2);
        QCOMPARE(cells.at(0).toObject().value("state").toString(), QStringLiteral("normal"));
        QCOMPARE(pass.value("avgVoltage").toDouble(), 2.2125);

        // Cell 3 rises far above its group: a warning in the next pass and a journal event.
        QVERIFY(sim.rewriteScenario(scenario("ch 2 = 3.85 25.0\n")));
        const QString eventTopic = QStringLiteral("tavrix/room1/event");
        QTRY_VERIFY_WITH_TIMEOUT(!sub.payloads(eventTopic).isEmpty(), 10000);
        const QJsonObject event = lastObject(sub.payloads(eventTopic));
        QCOMPARE(event.value("seq").toInt(), 1);
        QCOMPARE(event.value("kind").toString(), QStringLiteral("start"));
        QCOMPARE(event.value("cell").toInt(), 3);
        QCOMPARE(event.value("group").toInt(), 1);
        QCOMPARE(event.value("voltage").toDouble(), 3.85);
        QCOMPARE(event.value("stateVoltage").toString(), QStringLiteral("warning"));
        QTRY_VERIFY_WITH_TIMEOUT(lastObject(sub.payloads(groupTopic))
                                         .value("cells")
                                         .toArray()
                                         .at(2)
                                         .toObject()
                                         .value("state")
                                         .toString() == QLatin1String("warning"),
                                 10000);

        // "Подтвердить аварии" just before the window closes: the confirmation, filed by the
        // journal on its way out, still goes out as the next number (or waits on disk for it).
        // The operator has had the alarm before their eyes for more than a second.
        w->alarms->setClock([] { return QDateTime::currentMSecsSinceEpoch() + 2000; });
        w->ui->pb_confirm_crashes->click();
        w.reset();
        mw = nullptr;
        const QByteArray outbox = testsupport::readFile(MqttOutbox::fileName());
        if (!outbox.contains("{\"seq\":2,")) {
            QTRY_COMPARE_WITH_TIMEOUT(sub.payloads(eventTopic).size(), 2, 10000);
            QCOMPARE(lastObject(sub.payloads(eventTopic)).value("seq").toInt(), 2);
            QCOMPARE(lastObject(sub.payloads(eventTopic)).value("kind").toString(),
                     QStringLiteral("confirmation"));
        }
    }
};

QTEST_MAIN(TestMqttMonitor)
#include "tst_mqttmonitor.moc"
