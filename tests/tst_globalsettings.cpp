// settings.xml: read rules element by element, the threshold pair rule, and the exact bytes
// that a save writes.
#include "config/globalsettings.h"
#include "model/battery.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

QByteArray settingsFile(const QByteArray& body)
{
    return "<!DOCTYPE settings>\n<settings>\n" + body + "</settings>\n";
}

// The document that a save of default settings with the given group list writes.
QByteArray expectedDefaults(const QList<int>& groupIds, const QByteArray& thresholds)
{
    QByteArray s = "<!DOCTYPE settings>\n<settings>\n"
                   " <warning_alarm>true</warning_alarm>\n"
                   " <emergency_alarm>true</emergency_alarm>\n" +
                   thresholds +
                   " <journal_size>1.02</journal_size>\n"
                   " <com_port></com_port>\n"
                   " <mode>false</mode>\n";
    for (int i = 0; i < 128; ++i)
        s += " <group_id msd=\"" + QByteArray::number(i / 8) + "\" mkp=\"" +
             QByteArray::number(i % 8) + "\">" + QByteArray::number(groupIds.value(i)) +
             "</group_id>\n";
    for (int g = 1; g <= 6; ++g)
        s += " <ModbusAddr" + QByteArray::number(g) + "></ModbusAddr" + QByteArray::number(g) +
             ">\n";
    for (int g = 1; g <= 6; ++g)
        s += " <Dat" + QByteArray::number(g) + "></Dat" + QByteArray::number(g) + ">\n";
    s += " <BaudRate></BaudRate>\n <Parity></Parity>\n <StopBit></StopBit>\n</settings>\n";
    return s;
}

} // namespace

class TestGlobalSettings : public QObject
{
    Q_OBJECT
    std::unique_ptr<testsupport::WorkDir> dir;

private slots:
    void init() { dir.reset(new testsupport::WorkDir(false)); }
    void cleanup() { dir.reset(); }

    void defaults()
    {
        MKPSettings s{9, 9, 9, 9, 9, 9};
        GlobalSettings g;
        g.setMKPSettings(&s);
        g.setDefaultSettings();
        QCOMPARE(s.tempEmergencyThreshold, 5.0);
        QVERIFY(g.warningAlarmActive());
        QVERIFY(g.emergencyAlarmActive());
        QCOMPARE(g.getJournalSize(), 1.02);
        QVERIFY(!g.getMode());
        QCOMPARE(g.getGroupId(15, 7), 0);
        QCOMPARE(g.getGroupId(16, 0), 0);
        QVERIFY(g.setGroupId(15, 7, 3));
        QCOMPARE(g.getGroupId(15, 7), 3);
        QVERIFY(!g.setGroupId(16, 0, 3));
        QCOMPARE(g.getMbAddressByGroup(0), -1);
        QCOMPARE(g.getMbAddressByGroup(7), -1);
        QCOMPARE(g.getMbAddressByGroup(1), 0);
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<double>>("thresholds"); // tW tE vLW vLE vHW vHE
        QTest::addColumn<double>("journalSize");

        const QList<double> defaults{4.0, 5.0, 1.2, 1.3, 1.2, 1.3};
        QTest::newRow("temperature pair inverted keeps both")
            << QByteArray("<temp_warning_threshold>6</temp_warning_threshold>"
                          "<temp_emergency_threshold>5</temp_emergency_threshold>")
            << defaults << 1.02;
        QTest::newRow("temperature pair taken")
            << QByteArray("<temp_warning_threshold>3.5</temp_warning_threshold>"
                          "<temp_emergency_threshold>7</temp_emergency_threshold>")
            << QList<double>{3.5, 7.0, 1.2, 1.3, 1.2, 1.3} << 1.02;
        QTest::newRow("low warning 0 stores only the emergency")
            << QByteArray("<volt_low_warning_threshold>0</volt_low_warning_threshold>"
                          "<volt_low_emergency_threshold>1.5</volt_low_emergency_threshold>")
            << QList<double>{4.0, 5.0, 1.2, 1.5, 1.2, 1.3} << 1.02;
        QTest::newRow("high pair taken")
            << QByteArray("<volt_high_warning_threshold>0.8</volt_high_warning_threshold>"
                          "<volt_high_emergency_threshold>0.9</volt_high_emergency_threshold>")
            << QList<double>{4.0, 5.0, 1.2, 1.3, 0.8, 0.9} << 1.02;
        QTest::newRow("bad number keeps the current value, later element wins")
            << QByteArray("<temp_emergency_threshold>9</temp_emergency_threshold>"
                          "<temp_emergency_threshold>abc</temp_emergency_threshold>"
                          "<volt_high_emergency_threshold>2</volt_high_emergency_threshold>"
                          "<volt_high_emergency_threshold>2.5</volt_high_emergency_threshold>")
            << QList<double>{4.0, 5.0, 1.2, 1.3, 1.2, 2.5} << 1.02;
        QTest::newRow("infinity is not a number")
            << QByteArray("<temp_emergency_threshold>inf</temp_emergency_threshold>") << defaults
            << 1.02;
        QTest::newRow("journal size raised to 1")
            << QByteArray("<journal_size>0.5</journal_size>") << defaults << 1.0;
        QTest::newRow("journal size not a number")
            << QByteArray("<journal_size>big</journal_size>") << defaults << 1.02;
        QTest::newRow("journal size taken")
            << QByteArray("<journal_size>55.5</journal_size>") << defaults << 55.5;
    }

    void load()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<double>, thresholds);
        QFETCH(double, journalSize);
        QVERIFY(testsupport::writeFile("settings.xml", settingsFile(body)));
        MKPSettings s;
        GlobalSettings g;
        g.setMKPSettings(&s);
        g.setDefaultSettings();
        QVERIFY(g.loadSettings("settings.xml"));
        const QList<double> got{s.tempWarningThreshold,     s.tempEmergencyThreshold,
                                s.voltLowWarningThreshold,  s.voltLowEmergencyThreshold,
                                s.voltHighWarningThreshold, s.voltHighEmergencyThreshold};
        QCOMPARE(got, thresholds);
        QCOMPARE(g.getJournalSize(), journalSize);
    }

    void readRules()
    {
        QVERIFY(testsupport::writeFile(
            "settings.xml",
            settingsFile("<warning_alarm>True</warning_alarm>"
                         "<emergency_alarm>false</emergency_alarm>"
                         "<com_port>ttyUSB3</com_port><mode>true</mode>"
                         "<group_id msd=\"3\" mkp=\"5\">2</group_id>"
                         "<group_id msd=\"16\" mkp=\"0\">2</group_id>"
                         "<group_id msd=\"0\" mkp=\"0\">7</group_id>"
                         "<group_id msd=\"0\" mkp=\"8\">1</group_id>"
                         "<group_id mkp=\"1\">1</group_id>"
                         "<group_id msd=\"\" mkp=\"2\">1</group_id>"
                         "<group_id msd=\"x\" mkp=\"3\">1</group_id>"
                         "<group_id msd=\"1\" mkp=\"1\">-1</group_id>"
                         "<group_id msd=\"15\" mkp=\"7\">6</group_id>"
                         "<ModbusAddr2>17</ModbusAddr2><ModbusAddr3>x</ModbusAddr3>"
                         "<Dat6>4</Dat6><BaudRate>9600</BaudRate><Parity>Нет</Parity>"
                         "<StopBit>2</StopBit><Unknown>1</Unknown><Mode>false</Mode>")));
        MKPSettings s;
        GlobalSettings g;
        g.setMKPSettings(&s);
        g.setDefaultSettings();
        QVERIFY(g.loadSettings("settings.xml"));
        QVERIFY(g.warningAlarmActive()); // "True" is not "true"
        QVERIFY(!g.emergencyAlarmActive());
        QCOMPARE(g.getComport(), QStringLiteral("ttyUSB3"));
        QVERIFY(g.getMode());
        QCOMPARE(g.getGroupId(3, 5), 2); // battery 29
        QCOMPARE(g.getGroupId(15, 7), 6);
        int grouped = 0;
        for (int i = 0; i < 128; ++i)
            grouped += g.getGroupId(i / 8, i % 8) != 0;
        QCOMPARE(grouped, 2);
        QCOMPARE(g.getMbAddressByGroup(2), 17);
        QCOMPARE(g.getMbAddressByGroup(3), 0);
        QCOMPARE(g.getMbDatByGroup(6), 4);
        QCOMPARE(g.GetBaudRate(), QStringLiteral("9600"));
        QCOMPARE(g.GetParity(), QStringLiteral("Нет"));
        QCOMPARE(g.GetStopBit(), QStringLiteral("2"));
    }

    void brokenFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("result");
        QTest::newRow("not well-formed") << QByteArray("<settings><mode>true</settings>") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("wrong root") << QByteArray("<config><mode>true</mode>"
                                                  "<journal_size>0.2</journal_size></config>")
                                    << true;
    }

    void brokenFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, result);
        QVERIFY(testsupport::writeFile("settings.xml", content));
        MKPSettings s;
        GlobalSettings g;
        g.setMKPSettings(&s);
        g.setDefaultSettings();
        QCOMPARE(g.loadSettings("settings.xml"), result);
        QVERIFY(!g.getMode());
        // A wrong root still raises the default journal size? It is 1.02 already: nothing to
        // raise, and nothing from the file was taken.
        QCOMPARE(g.getJournalSize(), 1.02);
    }

    void wrongRootStillRaisesJournalSize()
    {
        QVERIFY(testsupport::writeFile("settings.xml", "<config/>"));
        MKPSettings s;
        GlobalSettings g;
        g.setMKPSettings(&s);
        g.setJournalSize(0.3);
        QVERIFY(g.loadSettings("settings.xml"));
        QCOMPARE(g.getJournalSize(), 1.0);
    }

    void missingFileOrRecord()
    {
        MKPSettings s;
        GlobalSettings g;
        QVERIFY(!g.loadSettings("settings.xml")); // no threshold record
        QVERIFY(!g.saveSettings("settings.xml"));
        g.setMKPSettings(&s);
        QVERIFY(!g.loadSettings("missing.xml"));
    }

    void saveBytes()
    {
        MKPSettings s;
        GlobalSettings g;
        g.setMKPSettings(&s);
        g.setDefaultSettings();
        s.voltHighWarningThreshold = 1.23456789;
        g.setGroupId(3, 5, 2);
        QVERIFY(g.saveSettings("settings.xml"));
        QList<int> ids;
        for (int i = 0; i < 128; ++i)
            ids << (i == 29 ? 2 : 0);
        const QByteArray thresholds =
            " <temp_warning_threshold>4</temp_warning_threshold>\n"
            " <temp_emergency_threshold>5</temp_emergency_threshold>\n"
            " <volt_low_warning_threshold>1.2</volt_low_warning_threshold>\n"
            " <volt_low_emergency_threshold>1.3</volt_low_emergency_threshold>\n"
            " <volt_high_warning_threshold>1.23457</volt_high_warning_threshold>\n"
            " <volt_high_emergency_threshold>1.3</volt_high_emergency_threshold>\n";
        QCOMPARE(testsupport::readFile("settings.xml"), expectedDefaults(ids, thresholds));

        // What was saved loads back to the same state.
        MKPSettings s2;
        GlobalSettings g2;
        g2.setMKPSettings(&s2);
        QVERIFY(g2.loadSettings("settings.xml"));
        QCOMPARE(g2.getGroupId(3, 5), 2);
        QCOMPARE(s2.voltHighWarningThreshold, 1.23457);
    }

    void failedSaveKeepsOldFile()
    {
        MKPSettings s;
        GlobalSettings g;
        g.setMKPSettings(&s);
        QVERIFY(testsupport::writeFile("settings.xml", "old"));
        // Targets that cannot be written: the save reports it instead of claiming success.
        QVERIFY(QDir().mkdir("adir"));
        QVERIFY(!g.saveSettings("adir"));
        QVERIFY(!g.saveSettings("no/such/dir/settings.xml"));
        QCOMPARE(testsupport::readFile("settings.xml"), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestGlobalSettings)
#include "tst_globalsettings.moc"
