// settings.xml: read rules element by element, the threshold pair rule, and the exact bytes
// that a save writes.
#include "config/globalsettings.h"
#include "model/battery.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Wraps a body in the DOCTYPE line and the settings root that the loader reads. The body goes in
// verbatim, so a body without newlines or indentation stays that way inside the root.
QByteArray settingsFile(const QByteArray& body)
{
    return "<!DOCTYPE settings>\n<settings>\n" + body + "</settings>\n";
}

// The document that a save of default settings with the given group list writes.
QByteArray expectedDefaults(const QList<int>& groupIds, const QByteArray& thresholds)
{
    // Element order here is the order a save writes: alarms, the caller's threshold block, journal
    // size, empty port, mode, 128 group_id entries, six ModbusAddr and six Dat elements, then the
    // empty serial fields. groupIds.value(i) gives 0 past the end of the list, so a short list
    // leaves the remaining cells ungrouped.
    QByteArray s = "<!DOCTYPE settings>\n<settings>\n"
                   " <warning_alarm>true</warning_alarm>\n"
                   " <emergency_alarm>true</emergency_alarm>\n" +
                   thresholds +
                   " <journal_size>1.02</journal_size>\n"
                   " <com_port></com_port>\n"
                   " <mode>false</mode>\n";
    // Position i maps to msd i / 8 and mkp i % 8. For example, i = 29 gives msd 3, mkp 5, which is
    // the cell that saveBytes puts in group 2.
    for (int i = 0; i < 128; ++i)
        s += " <group_id msd=\"" + QByteArray::number(i / 8) + "\" mkp=\"" +
             QByteArray::number(i % 8) + "\">" + QByteArray::number(groupIds.value(i)) +
             "</group_id>\n";
    // A default save writes all six device address and first channel elements, each empty.
    for (int g = 1; g <= 6; ++g)
        s += " <ModbusAddr" + QByteArray::number(g) + "></ModbusAddr" + QByteArray::number(g) +
             ">\n";
    for (int g = 1; g <= 6; ++g)
        s += " <Dat" + QByteArray::number(g) + "></Dat" + QByteArray::number(g) + ">\n";
    s += " <BaudRate></BaudRate>\n <Parity></Parity>\n <StopBit></StopBit>\n</settings>\n";
    return s;
}

// A store bound to its own threshold record, with the defaults in force.
struct Store
{
    // The record is bound before setDefaultSettings because the defaults test shows that call
    // writing the thresholds through the bound record. Bound afterwards, the record would keep
    // whatever it held.
    Store()
    {
        settings.setMKPSettings(&thresholds);
        settings.setDefaultSettings();
    }
    // The order is tW tE vLW vLE vHW vHE, the same as the thresholds column of load_data, so the
    // lists can be compared directly.
    QList<double> thresholdList() const
    {
        return {thresholds.tempWarningThreshold,     thresholds.tempEmergencyThreshold,
                thresholds.voltLowWarningThreshold,  thresholds.voltLowEmergencyThreshold,
                thresholds.voltHighWarningThreshold, thresholds.voltHighEmergencyThreshold};
    }
    // Declared before settings, so it is constructed first and destroyed last, and it outlives the
    // GlobalSettings that holds its address.
    MKPSettings thresholds;
    GlobalSettings settings;
};

// The settings.xml.bad-<time> files beside settings.xml.
QStringList keptAsideFiles()
{
    // QDir() is the current directory, the same one that the relative path settings.xml resolves
    // against.
    return QDir().entryList({QStringLiteral("settings.xml.bad-*")}, QDir::Files);
}

QStringList temporaries()
{
    // Each '?' matches exactly one character, so this finds any six-character suffix. That
    // includes the writers' temporaries "settings.xml.a1B2c3" and also "settings.xml.backup",
    // which is why killedWriterLeavesNoTemporaries expects the backup here.
    return QDir().entryList({QStringLiteral("settings.xml.??????")}, QDir::Files);
}

// Gives depth levels of <a> inside the settings root, still well-formed. For example, depth 25000
// yields 25000 opening tags followed by 25000 closing tags.
QByteArray nested(int depth)
{
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<a>";
        close += "</a>";
    }
    return settingsFile(open + close);
}

// The internal DTD defines a as 1000 characters and b as 1000 references to a. com_port then holds
// 1000 references to b, so full expansion would be 1000 × 1000 × 1000 = 10^9 characters from a
// file of a few kilobytes.
QByteArray entityBomb()
{
    QByteArray dtd = "<!DOCTYPE settings [\n <!ENTITY a \"" + QByteArray(1000, 'x') + "\">\n";
    dtd += " <!ENTITY b \"" + QByteArray("&a;").repeated(1000) + "\">\n]>\n";
    return dtd + "<settings><com_port>" + QByteArray("&b;").repeated(1000) +
           "</com_port></settings>\n";
}

} // namespace

// Every slot works with settings.xml by relative path inside the work directory created for it.
class TestGlobalSettings : public QObject
{
    Q_OBJECT
    std::unique_ptr<testsupport::WorkDir> dir;

private slots:
    // Qt Test calls init before each test function and before each data row, so every row starts
    // in a fresh work directory with no files left from earlier rows.
    void init() { dir.reset(new testsupport::WorkDir(false)); }
    void cleanup() { dir.reset(); }

    // The record starts at 9 everywhere, so reading 5 afterwards shows that setDefaultSettings
    // overwrote it. Cells accept msd 0..15 and mkp 0..7: (15, 7) is the last valid cell and (16,
    // 0) is rejected by both the getter and the setter. Groups outside 1..6 give -1.
    void defaults()
    {
        MKPSettings s{9, 9, 9, 9, 9, 9, {}};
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

    // Each row starts from the defaults 4, 5, 1.2, 1.3, 1.2, 1.3 and a journal size of 1.02. The
    // expected list differs from those only where the body's values pass the pair rule.
    void load_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<double>>("thresholds"); // tW tE vLW vLE vHW vHE
        QTest::addColumn<double>("journalSize");

        const QList<double> defaults{4.0, 5.0, 1.2, 1.3, 1.2, 1.3};
        // Warning 6 is not below emergency 5, so neither value is taken and both defaults stay.
        QTest::newRow("temperature pair inverted keeps both")
            << QByteArray("<temp_warning_threshold>6</temp_warning_threshold>"
                          "<temp_emergency_threshold>5</temp_emergency_threshold>")
            << defaults << 1.02;
        QTest::newRow("temperature pair taken")
            << QByteArray("<temp_warning_threshold>3.5</temp_warning_threshold>"
                          "<temp_emergency_threshold>7</temp_emergency_threshold>")
            << QList<double>{3.5, 7.0, 1.2, 1.3, 1.2, 1.3} << 1.02;
        // A warning of 0 is not stored. The warning stays at 1.2 and the emergency 1.5 is taken,
        // which keeps 1.2 below 1.5.
        QTest::newRow("low warning 0 stores only the emergency")
            << QByteArray("<volt_low_warning_threshold>0</volt_low_warning_threshold>"
                          "<volt_low_emergency_threshold>1.5</volt_low_emergency_threshold>")
            << QList<double>{4.0, 5.0, 1.2, 1.5, 1.2, 1.3} << 1.02;
        QTest::newRow("high pair taken")
            << QByteArray("<volt_high_warning_threshold>0.8</volt_high_warning_threshold>"
                          "<volt_high_emergency_threshold>0.9</volt_high_emergency_threshold>")
            << QList<double>{4.0, 5.0, 1.2, 1.3, 0.8, 0.9} << 1.02;
        // Traced: the 9 is replaced by the later "abc", which is not a number, so the emergency
        // falls back to the pre-load 5 and the 9 is lost. Of the two valid high emergencies, the
        // later 2.5 is the one kept.
        QTest::newRow("bad number keeps the current value, later element wins")
            << QByteArray("<temp_emergency_threshold>9</temp_emergency_threshold>"
                          "<temp_emergency_threshold>abc</temp_emergency_threshold>"
                          "<volt_high_emergency_threshold>2</volt_high_emergency_threshold>"
                          "<volt_high_emergency_threshold>2.5</volt_high_emergency_threshold>")
            << QList<double>{4.0, 5.0, 1.2, 1.3, 1.2, 2.5} << 1.02;
        // "inf" is refused like any non-number, so the emergency stays at 5.
        QTest::newRow("infinity is not a number")
            << QByteArray("<temp_emergency_threshold>inf</temp_emergency_threshold>") << defaults
            << 1.02;
        // A size below 1 is raised to 1: 0.5 loads as 1.0.
        QTest::newRow("journal size raised to 1")
            << QByteArray("<journal_size>0.5</journal_size>") << defaults << 1.0;
        QTest::newRow("journal size not a number")
            << QByteArray("<journal_size>big</journal_size>") << defaults << 1.02;
        QTest::newRow("journal size taken")
            << QByteArray("<journal_size>55.5</journal_size>") << defaults << 55.5;
    }

    // loadSettings must return true for every row. Values that are refused are dropped one by one
    // and do not fail the whole load.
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
        // Of the group_id entries, only (3, 5) → 2 and (15, 7) → 6 are valid. The others have msd
        // 16, mkp 8, a missing, empty or non-numeric msd, or group 7 or -1, and all of them are
        // dropped. Element names are case-sensitive, so the later <Mode>false</Mode> does not undo
        // <mode>true</mode>, and <Unknown> is ignored.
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
        // Counts grouped cells over all 128 positions, using the same i / 8 and i % 8 mapping as
        // expectedDefaults.
        int grouped = 0;
        for (int i = 0; i < 128; ++i)
            grouped += g.getGroupId(i / 8, i % 8) != 0;
        QCOMPARE(grouped, 2);
        QCOMPARE(g.getMbAddressByGroup(2), 17);
        // The non-numeric ModbusAddr3 reads back as 0 through this accessor.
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
        // An unreadable document fails the load. A document with a different root loads as true,
        // but none of its elements are taken.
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

    // No setDefaultSettings here. The 0.3 set before the load comes out as 1.0 even though the
    // file supplies no journal size, so the raise to 1 runs on every successful load.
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
        // Without a bound threshold record, saving fails just as loading does.
        QVERIFY(!g.saveSettings("settings.xml"));
        g.setMKPSettings(&s);
        // With the record bound, a missing file still fails the load.
        QVERIFY(!g.loadSettings("missing.xml"));
    }

    void saveBytes()
    {
        MKPSettings s;
        GlobalSettings g;
        g.setMKPSettings(&s);
        g.setDefaultSettings();
        // Eight decimals go in, and the expected text shows six significant digits coming out:
        // 1.23456789 is written as 1.23457.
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
        // Compares the whole file, so any change to element order, indentation or number format
        // fails here.
        QCOMPARE(testsupport::readFile("settings.xml"), expectedDefaults(ids, thresholds));

        // What was saved loads back to the same state.
        MKPSettings s2;
        GlobalSettings g2;
        g2.setMKPSettings(&s2);
        QVERIFY(g2.loadSettings("settings.xml"));
        QCOMPARE(g2.getGroupId(3, 5), 2);
        // The reload gives the rounded 1.23457, not the value set before the save: a save keeps
        // six significant digits.
        QCOMPARE(s2.voltHighWarningThreshold, 1.23457);
    }

    // Files that must neither crash nor stall the start, lose the operator's file, or pass
    // unnoticed. "aside" is true when the whole file is refused and moved aside, false when
    // single values are refused and a copy is kept.
    void hostileFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("aside");
        // Rows whose document cannot be parsed at all are moved aside and fail the load. Rows that
        // only carry bad values load, and a copy of the file is kept.
        QTest::newRow("25000 nested elements") << nested(25000) << false << true;
        QTest::newRow("entities expanding to gigabytes") << entityBomb() << false << true;
        // "<mode>true</mode>\n" is 18 bytes, so 110000 copies come to 1,980,000 bytes plus the
        // wrapper, about two megabytes.
        QTest::newRow("two megabytes")
            << settingsFile(QByteArray("<mode>true</mode>\n").repeated(110000)) << false << true;
        QTest::newRow("not well-formed")
            << QByteArray("<settings><mode>true</settings>") << false << true;
        QTest::newRow("empty") << QByteArray() << false << true;
        // The explicit length keeps the embedded zero byte, which the plain char-pointer
        // constructor would stop at.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe<\x01", 5) << false << true;
        // The load succeeds, but the file is still reported and copied, and settings.xml stays in
        // place.
        QTest::newRow("wrong root")
            << QByteArray("<config><mode>true</mode></config>") << true << false;
        // Loads true, yet hostileFiles still expects the port to be no longer than maxValueLength.
        QTest::newRow("port name of 500 KB")
            << settingsFile("<com_port>" + QByteArray(500000, 'p') + "</com_port>") << true
            << false;
        QTest::newRow("negative temperature warning")
            << settingsFile("<temp_warning_threshold>-1</temp_warning_threshold>") << true << false;
        // 1e308 is finite, so the not-a-number rule does not catch it. It is still refused and the
        // default stays.
        QTest::newRow("threshold 1e308")
            << settingsFile("<volt_high_emergency_threshold>1e308</volt_high_emergency_threshold>")
            << true << false;
        QTest::newRow("device address text")
            << settingsFile("<ModbusAddr2>abc</ModbusAddr2>") << true << false;
        // Address 0 is refused, so deviceAddress(2) keeps its default of 2.
        QTest::newRow("device address 0")
            << settingsFile("<ModbusAddr2>0</ModbusAddr2>") << true << false;
        // 128 is one past the 127 that setFirstChannel clamps to in typedValues. On load it is
        // refused instead of clamped.
        QTest::newRow("first channel 128") << settingsFile("<Dat2>128</Dat2>") << true << false;
        QTest::newRow("line speed not offered")
            << settingsFile("<BaudRate>115200</BaudRate>") << true << false;
        // A journal size of 1000 is refused, and 1.02 stays.
        QTest::newRow("journal of 1 GB")
            << settingsFile("<journal_size>1000</journal_size>") << true << false;
        // The low warning of 10 lies below the low crash limit of 11. The pair is refused, so no
        // absolute limit turns on.
        QTest::newRow("absolute limits inverted")
            << settingsFile("<VoltAbsWarnLow>10</VoltAbsWarnLow>"
                            "<VoltAbsCrashLow>11</VoltAbsCrashLow>")
            << true << false;
        // 70000 is beyond the 65535 range of a TCP port, so the gateway port stays 0.
        QTest::newRow("gateway port 70000")
            << settingsFile("<GatewayPort>70000</GatewayPort>") << true << false;
    }

    // The result of the load comes from the row. Everything after that holds for every row,
    // whether the load succeeded or not.
    void hostileFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, loaded);
        QFETCH(bool, aside);
        QVERIFY(testsupport::writeFile("settings.xml", content));
        Store st;
        QCOMPARE(st.settings.loadSettings("settings.xml"), loaded);

        // The defaults stay in force for everything the file could not give.
        const Store defaults;
        QCOMPARE(st.thresholdList(), defaults.thresholdList());
        QVERIFY(!st.settings.getMode());
        // Covers the 500 KB port row: whatever is kept is cut to at most maxValueLength.
        QVERIFY(st.settings.getComport().size() <= GlobalSettings::maxValueLength);
        QCOMPARE(st.settings.deviceAddress(2), 2);
        QCOMPARE(st.settings.firstChannel(2), 0);
        QCOMPARE(st.settings.baudRate(), 19200);
        QCOMPARE(st.settings.getJournalSize(), 1.02);
        QVERIFY(!st.settings.absoluteLimits().anyOn());
        QCOMPARE(st.settings.gatewayPort(), 0);

        // The operator is told, and the file is kept.
        QVERIFY(!st.settings.loadReport().isEmpty());
        // Exactly one copy is expected because each row starts in a fresh work directory.
        QCOMPARE(keptAsideFiles().size(), 1);
        QCOMPARE(QFileInfo(st.settings.keptAsidePath()).fileName(), keptAsideFiles().at(0));
        // The copy holds the original bytes, including the zero byte of the binary row.
        QCOMPARE(testsupport::readFile(keptAsideFiles().at(0)), content);
        // settings.xml is gone only for rows that were moved aside. For the others it stays beside
        // the copy.
        QCOMPARE(QFile::exists("settings.xml"), !aside);
    }

    // A file written by a save loads with an empty report, no copy path and no bad- file. This
    // shows that the copies in hostileFiles come from refused content and not from every load.
    void goodFileReportsNothing()
    {
        Store st;
        st.settings.setGroupId(0, 0, 1);
        QVERIFY(st.settings.saveSettings("settings.xml"));
        Store again;
        QVERIFY(again.settings.loadSettings("settings.xml"));
        QCOMPARE(again.settings.loadReport(), QString());
        QCOMPARE(again.settings.keptAsidePath(), QString());
        QVERIFY(keptAsideFiles().isEmpty());
    }

    // Loading applies the page's rule to each pair, so that what is loaded is saved and loaded
    // back the same: warning 0 with emergency 4 used to load as 4/4 and come back as 4/5.
    void loadAndSaveAgree_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("temperature warning 0, emergency 4")
            << QByteArray("<temp_warning_threshold>0</temp_warning_threshold>"
                          "<temp_emergency_threshold>4</temp_emergency_threshold>");
        QTest::newRow("low voltage warning 0, emergency 1.5")
            << QByteArray("<volt_low_warning_threshold>0</volt_low_warning_threshold>"
                          "<volt_low_emergency_threshold>1.5</volt_low_emergency_threshold>");
        // An emergency of 1.1 below the default warning of 1.2 must still load as a pair with the
        // warning below the emergency.
        QTest::newRow("high voltage emergency only, below the warning")
            << QByteArray("<volt_high_emergency_threshold>1.1</volt_high_emergency_threshold>");
        QTest::newRow("negative warning")
            << QByteArray("<temp_warning_threshold>-3</temp_warning_threshold>"
                          "<temp_emergency_threshold>8</temp_emergency_threshold>");
    }

    // Load, save, load, save. Both loads must give the same thresholds, the second load must
    // report nothing, and both saves must produce identical bytes, so the first save already holds
    // only values that the loader accepts.
    void loadAndSaveAgree()
    {
        QFETCH(QByteArray, body);
        QVERIFY(testsupport::writeFile("settings.xml", settingsFile(body)));
        Store first;
        QVERIFY(first.settings.loadSettings("settings.xml"));
        const QList<double> loaded = first.thresholdList();
        // Each pair must load with its warning strictly below its emergency.
        QVERIFY(loaded[0] < loaded[1] && loaded[2] < loaded[3] && loaded[4] < loaded[5]);
        QVERIFY(first.settings.saveSettings("settings.xml"));
        const QByteArray saved = testsupport::readFile("settings.xml");
        Store second;
        QVERIFY(second.settings.loadSettings("settings.xml"));
        QCOMPARE(second.thresholdList(), loaded);
        QCOMPARE(second.settings.loadReport(), QString());
        QVERIFY(second.settings.saveSettings("settings.xml"));
        QCOMPARE(testsupport::readFile("settings.xml"), saved);
    }

    // A file as the program writes it loads and saves back byte for byte, with and without
    // the newer elements; an older file gains none of them.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::newRow("older file") << QByteArray();
        QTest::newRow("gateway") << QByteArray(" <Channel>tcp</Channel>\n"
                                               " <GatewayHost>127.0.0.1</GatewayHost>\n"
                                               " <GatewayPort>1502</GatewayPort>\n");
        QTest::newRow("serial channel stored") << QByteArray(" <Channel>serial</Channel>\n");
        QTest::newRow("limits") << QByteArray(" <VoltAbsWarnLow>11</VoltAbsWarnLow>\n"
                                              " <VoltAbsWarnHigh>14.4</VoltAbsWarnHigh>\n"
                                              " <VoltAbsCrashLow>10.5</VoltAbsCrashLow>\n"
                                              " <VoltAbsCrashHigh>15</VoltAbsCrashHigh>\n"
                                              " <TempAbsWarnHigh>40</TempAbsWarnHigh>\n"
                                              " <TempAbsCrashHigh>50</TempAbsCrashHigh>\n");
        // An empty limit element must be written back empty and in the same place.
        QTest::newRow("one limit, one empty")
            << QByteArray(" <VoltAbsWarnLow></VoltAbsWarnLow>\n"
                          " <TempAbsCrashHigh>55.5</TempAbsCrashHigh>\n");
        QTest::newRow("auto start") << QByteArray(" <AutoStart>true</AutoStart>\n");
        QTest::newRow("auto start off") << QByteArray(" <AutoStart>false</AutoStart>\n");
    }

    // The non-default addresses, channels, serial fields and port make the saved file differ from
    // the defaults, so a field that is lost or reset on reload shows up in the byte comparison.
    void roundTrip()
    {
        QFETCH(QByteArray, extra);
        Store st;
        st.settings.setGroupId(1, 2, 3);
        for (int g = 1; g <= 6; ++g) {
            st.settings.setDeviceAddress(g, 10 + g);
            st.settings.setFirstChannel(g, g);
        }
        st.settings.setBaudRate(9600);
        st.settings.setParityIndex(2);
        st.settings.setStopBits(2);
        st.settings.setComport(QStringLiteral("ttyUSB0"));
        QVERIFY(st.settings.saveSettings("settings.xml"));
        QByteArray file = testsupport::readFile("settings.xml");
        // A save of a store without those settings writes none of these elements, so the row's
        // extra elements are the only ones in the file.
        QVERIFY(!file.contains("Channel") && !file.contains("Abs") && !file.contains("AutoStart"));
        // Inserts the row's elements just before the closing root tag, where a save writes them.
        file.replace("</settings>\n", extra + "</settings>\n");
        QVERIFY(testsupport::writeFile("settings.xml", file));

        Store again;
        QVERIFY(again.settings.loadSettings("settings.xml"));
        QCOMPARE(again.settings.loadReport(), QString());
        QVERIFY(again.settings.saveSettings("settings.xml"));
        // The second save must reproduce the edited file byte for byte, including the order and
        // formatting of the inserted elements.
        QCOMPARE(testsupport::readFile("settings.xml"), file);
    }

    void typedValues()
    {
        Store st;
        const int addresses[] = {1, 2, 3, 1, 1, 1};
        const int channels[] = {0, 0, 0, 4, 5, 6};
        for (int g = 1; g <= 6; ++g) {
            QCOMPARE(st.settings.deviceAddress(g), addresses[g - 1]);
            QCOMPARE(st.settings.firstChannel(g), channels[g - 1]);
        }
        // Groups outside 1..6 give -1 from both typed getters.
        QCOMPARE(st.settings.deviceAddress(0), -1);
        QCOMPARE(st.settings.firstChannel(7), -1);
        QCOMPARE(st.settings.baudRate(), 19200);
        QCOMPARE(st.settings.parityIndex(), 1);
        QCOMPARE(st.settings.stopBits(), 1);
        QVERIFY(!st.settings.useGateway());
        QVERIFY(!st.settings.autoStart());
        // No address is polled while no cell has a group.
        QCOMPARE(st.settings.polledDeviceAddresses(), QList<int>());

        QVERIFY(testsupport::writeFile(
            "settings.xml",
            settingsFile("<ModbusAddr3>200</ModbusAddr3><Dat3>17</Dat3><BaudRate>2400</BaudRate>"
                         "<Parity>Нет</Parity><StopBit>2</StopBit><Channel>tcp</Channel>"
                         "<GatewayHost>127.0.0.1</GatewayHost><GatewayPort>1502</GatewayPort>"
                         "<TempAbsWarnHigh>45</TempAbsWarnHigh><AutoStart>true</AutoStart>"
                         "<group_id msd=\"0\" mkp=\"1\">3</group_id>"
                         "<group_id msd=\"9\" mkp=\"1\">1</group_id>")));
        QVERIFY(st.settings.loadSettings("settings.xml"));
        QCOMPARE(st.settings.deviceAddress(3), 200);
        QCOMPARE(st.settings.firstChannel(3), 17);
        QCOMPARE(st.settings.baudRate(), 2400);
        // The Parity text read from the file maps to index 0.
        QCOMPARE(st.settings.parityIndex(), 0);
        QCOMPARE(st.settings.stopBits(), 2);
        QVERIFY(st.settings.useGateway());
        QCOMPARE(st.settings.gatewayHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(st.settings.gatewayPort(), 1502);
        QCOMPARE(st.thresholds.absolute.tempWarnHigh, 45.0);
        // Only TempAbsWarnHigh was in the file, so the crash limit stays off.
        QVERIFY(!isLimitOn(st.thresholds.absolute.tempCrashHigh));
        QVERIFY(st.settings.autoStart());
        // Traced: (0, 1) is in group 3, whose address is 200, and (9, 1) is in group 1, whose
        // address is still the default 1, giving {1, 200}.
        QCOMPARE(st.settings.polledDeviceAddresses(), (QList<int>{1, 200}));

        // Setters keep to what the page offers.
        st.settings.setDeviceAddress(3, 0);
        // An address of 0 is raised to 1.
        QCOMPARE(st.settings.deviceAddress(3), 1);
        st.settings.setFirstChannel(3, 500);
        // 500 is cut to 127.
        QCOMPARE(st.settings.firstChannel(3), 127);
        st.settings.setBaudRate(115200);
        // 115200 is not an offered speed, so the 2400 loaded above stays.
        QCOMPARE(st.settings.baudRate(), 2400);
        st.settings.setParityIndex(2);
        QCOMPARE(st.settings.GetParity(), QStringLiteral("Четное (Even)"));
    }

    // A full disk: the old file stays as it was, the failure is reported, and no temporary
    // file is left. Needs root to mount a small file system of its own.
    void fullDiskKeepsOldFile()
    {
        // Mounting needs root, so the test is skipped for other users instead of failing.
        if (geteuid() != 0)
            QSKIP("needs root to mount a 64 KB tmpfs");
        QVERIFY(QDir().mkdir("small"));
        // A 64 KB tmpfs gives a disk that fills in a few writes, without touching the real file
        // system.
        if (::mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1")
                                 .arg(QString::fromLocal8Bit(strerror(errno)))));
        // The destructor runs on every exit from the test, including an early return from a failed
        // QVERIFY, so the mount never outlives the test. MNT_DETACH detaches it even if a file is
        // still open.
        struct Unmount
        {
            ~Unmount() { ::umount2("small", MNT_DETACH); }
        } unmount;

        Store st;
        st.settings.setGroupId(2, 2, 2);
        QVERIFY(st.settings.saveSettings("small/settings.xml"));
        const QByteArray old = testsupport::readFile("small/settings.xml");
        QVERIFY(old.contains("<group_id msd=\"2\" mkp=\"2\">2</group_id>"));

        // Fill what is left.
        QFile filler("small/filler");
        // Unbuffered makes each write reach the file system at once, so the loop sees the first
        // short write as it happens.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        // Writes 4 KB blocks until one is short or fails, which leaves the file system full.
        while (filler.write(block) == block.size()) {
        }
        filler.close();

        st.settings.setGroupId(2, 2, 5);
        st.settings.setComport(QString(2000, 'x')); // larger than the space of the old file
        QVERIFY(!st.settings.saveSettings("small/settings.xml"));
        QVERIFY(!st.settings.saveError().isEmpty());
        QCOMPARE(testsupport::readFile("small/settings.xml"), old);
        // Only the filler and the old file remain, so the failed save left no temporary behind.
        QCOMPARE(QDir("small").entryList(QDir::Files), (QStringList{"filler", "settings.xml"}));

        // With room again the save goes through.
        QVERIFY(QFile::remove("small/filler"));
        // Removing the filler frees the space, and the same store then saves its group 5 value.
        QVERIFY(st.settings.saveSettings("small/settings.xml"));
        QVERIFY(testsupport::readFile("small/settings.xml")
                    .contains("<group_id msd=\"2\" mkp=\"2\">5</group_id>"));
    }

    // Writers killed halfway leave their temporary files; the next start removes them, and
    // leaves the operator's own copies and the refused files alone.
    void killedWriterLeavesNoTemporaries()
    {
        QVERIFY(testsupport::writeFile("settings.xml", settingsFile("<mode>true</mode>")));
        QVERIFY(testsupport::writeFile("settings.xml.backup", "mine"));
        QVERIFY(testsupport::writeFile("settings.xml.bad-20260101-120000", "refused"));
        // Both names match the six-character pattern that temporaries() looks for.
        for (const char* name : {"settings.xml.a1B2c3", "settings.xml.Qx81zz"}) {
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // O_EXCL makes the child fail instead of reusing a file of the same name.
                const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
                // The 25 bytes are a truncated document ("<!DOCTYPE settings>\n" is 20 bytes plus
                // "<sett"). pause keeps the child alive until it is killed.
                if (fd >= 0 && ::write(fd, "<!DOCTYPE settings>\n<sett", 25) == 25)
                    pause();
                // _exit leaves the forked child without running the parent's exit handlers.
                _exit(1);
            }
            // QTRY_VERIFY polls until the child has created its file, so the kill cannot come
            // before the write.
            QTRY_VERIFY(QFile::exists(name));
            QCOMPARE(::kill(child, SIGKILL), 0);
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            // Confirms the child died from the signal and did not reach _exit(1).
            QVERIFY(WIFSIGNALED(status));
        }
        Store st;
        QVERIFY(st.settings.loadSettings("settings.xml"));
        QVERIFY(st.settings.getMode());
        // Only the operator's backup is left among the six-character names. Both half-written
        // temporaries have been removed.
        QCOMPARE(temporaries(), QStringList{"settings.xml.backup"});
        QVERIFY(QFile::exists("settings.xml.bad-20260101-120000"));
        // The operator's file is neither changed nor rewritten by the load.
        QCOMPARE(testsupport::readFile("settings.xml"), settingsFile("<mode>true</mode>"));
    }

    void failedSaveKeepsOldFile()
    {
        MKPSettings s;
        GlobalSettings g;
        g.setMKPSettings(&s);
        QVERIFY(testsupport::writeFile("settings.xml", "old"));
        // Targets that cannot be written: the save reports it instead of claiming success.
        QVERIFY(QDir().mkdir("adir"));
        // A directory cannot be written as a file, and the save must return false for it.
        QVERIFY(!g.saveSettings("adir"));
        QVERIFY(!g.saveSettings("no/such/dir/settings.xml"));
        // Neither failed save touched the existing settings.xml.
        QCOMPARE(testsupport::readFile("settings.xml"), QByteArray("old"));
    }
};

// Runs the tests without a GUI application, since only settings are exercised here.
QTEST_GUILESS_MAIN(TestGlobalSettings)
#include "tst_globalsettings.moc"
