// The road of a value into history: a real window polls the device simulator through its TCP
// gateway on 127.0.0.1, the store files each evaluated pass, and the program's command line
// exports them without opening a window.
#include "app/globals.h"
#include "app/mainwindow.h"
#include "history/historydatabase.h"
#include "history/historystore.h"
#include "support/devsimprocess.h"
#include "support/testsupport.h"
#include "ui_mainwindow.h"

#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <clocale>
#include <memory>

class TestHistoryDevSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(images);
        // Number formatting and parsing through the C library then uses a dot as the decimal
        // separator whatever the user's locale is, so texts such as "2.250" compare the same
        // everywhere.
        std::setlocale(LC_NUMERIC, "C");
        // Turns off the tavrix.poll logging category so each poll does not print to the test
        // output.
        QLoggingCategory::setFilterRules(QStringLiteral("tavrix.poll=false"));
    }

    void polledValuesReachTheStoreAndTheExport()
    {
        // settings.xml, the store at HistoryStore::defaultPath() and out.csv are all resolved
        // against this directory, and the exported program is started in it below.
        testsupport::WorkDir dir;
        // Group 1: MSD 0, MKP 0..3 at device 1; cell 2 (MKP 1) reads 2.25 V and 25.5 degC.
        QByteArray xml = "<!DOCTYPE settings>\n<settings>\n <mode>true</mode>\n";
        // Only MKP 0..3 are mapped to group 1. MKP 4 is left out, and that is why series[1] must
        // stay empty.
        for (int mkp = 0; mkp < 4; ++mkp)
            xml += " <group_id msd=\"0\" mkp=\"" + QByteArray::number(mkp) + "\">1</group_id>\n";
        xml += " <ModbusAddr1>1</ModbusAddr1>\n</settings>\n";
        QVERIFY(testsupport::writeFile("settings.xml", xml));
        testsupport::DevSimProcess sim;
        // Device 1 has four channels at 2.20 V and 25.0 degC by default, and channel 1 is
        // overridden. The group mean is therefore (2.20 * 3 + 2.25) / 4 = 2.2125 V.
        QVERIFY2(sim.start("[device 1]\nchannels = 4\nvoltage = 2.20\ntemperature = 25.0\n"
                           "ch 1 = 2.25 25.5\n"),
                 qPrintable(sim.log()));
        // Taken before polling starts and cut to the minute, so the export's --from lies at or
        // before every pass written below.
        const QString from = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm");
        {
            MainWindow w;
            mw = &w;
            w.presetGateway(QStringLiteral("127.0.0.1"), sim.tcpPort());
            w.ui->pb_stop_start->click();
            // w.history is null until polling has started, and the spy below needs the object, so
            // the test waits for it first.
            QTRY_VERIFY_WITH_TIMEOUT(w.history, 5000);
            QSignalSpy written(w.history, &HistoryStore::passWritten);
            // At least three passes are awaited because the store and the export are both checked
            // for three or more.
            QTRY_VERIFY_WITH_TIMEOUT(written.count() >= 3, 10000);
            // The same button is clicked a second time to stop polling before the window is
            // destroyed at the end of the block.
            w.ui->pb_stop_start->click();
            mw = nullptr;
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        HistoryDatabase db;
        QVERIFY(db.open(HistoryStore::defaultPath(), false));
        // Results come back in the order of the requested ids: cell index 1 (MKP 1), index 4 (MKP
        // 4, outside any group) and the series of group 1.
        const auto series =
            db.read({1, 4, HistoryDatabase::groupSeries(1)}, now - 120, now, HistoryTier::Raw);
        QVERIFY(series[0].points.size() >= 3);
        QCOMPARE(series[0].points.last().v, 2.25f);
        QCOMPARE(series[0].points.last().temp, 25.5f);
        QCOMPARE(int(series[0].points.last().state), int(Normal));
        QCOMPARE(int(series[0].points.last().group), 1);
        QVERIFY(series[1].points.isEmpty());         // MKP 4 belongs to no group
        QCOMPARE(series[2].points.last().v, 2.213f); // 2.2125 V in whole millivolts

        // The program itself, with no display at all.
        QProcess program;
        // With xcb chosen and DISPLAY removed, any attempt to bring up the GUI fails. Exit code 0
        // therefore shows that the export ran without a window.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        // One minute ahead, so passes written during the current minute still fall before --to.
        const QString to = QDateTime::currentDateTime().addSecs(60).toString("yyyy-MM-dd HH:mm");
        program.start(QStringLiteral(TAVRIX_BINARY_DIR "/tavrix-monitor"),
                      {"--export-csv", "out.csv", "--from", from, "--to", to, "--cells", "2-3"});
        QVERIFY(program.waitForFinished(20000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        const QList<QByteArray> lines = testsupport::readFile("out.csv").split('\n');
        QCOMPARE(lines.first(), QByteArray("time,cell,group,voltage,temperature,state"));
        // The header plus two cells for each of at least three passes gives seven or more lines.
        QVERIFY(lines.size() >= 7);
        const QList<QByteArray> first = lines[1].split(',');
        QCOMPARE(first.size(), 6);
        QVERIFY(QDateTime::fromString(QString::fromLatin1(first[0]), Qt::ISODate).isValid());
        // After the time come cell, group, voltage with three decimals, temperature with one
        // decimal, and state.
        QCOMPARE(first.mid(1), QList<QByteArray>({"2", "1", "2.250", "25.5", "1"}));
        // Cell 3 of the same pass follows cell 2 directly, so rows of one pass are listed by cell.
        QCOMPARE(lines[2].split(',').mid(1), QList<QByteArray>({"3", "1", "2.200", "25.0", "1"}));
    }
};

QTEST_MAIN(TestHistoryDevSim)
#include "tst_historydevsim.moc"
