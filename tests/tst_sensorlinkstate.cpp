// What the sensor panel shows for the address it names, from the polling state alone.
#include "service/sensorlinkstate.h"

#include <QtTest>

// Registers LinkState with the meta-type system, so the data table can use it as a column type and
// QTEST can fetch and compare it.
Q_DECLARE_METATYPE(Modbus_Setting_Widget::LinkState)

class TestSensorLinkState : public QObject
{
    Q_OBJECT

private slots:
    // Each row describes a poll state and the view expected for it. A row index of -1 means no
    // record belongs to the shown address. The channels flag is true only when a fully read record
    // is shown while connected.
    void view_data()
    {
        using S = Modbus_Setting_Widget::LinkState;
        QTest::addColumn<bool>("polling");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("silent");
        QTest::addColumn<QList<int>>("polled");
        QTest::addColumn<QList<int>>("sources");
        QTest::addColumn<bool>("passDone"); // row 1's record holds stage 2's fields
        QTest::addColumn<S>("state");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("channels");
        // The polled addresses and the row sources are equal in most rows, so address 7 is read
        // into row 1, the row that view() fills.
        const QList<int> two{5, 7};
        const QList<int> read{5, 7};
        // Stopped polling gives Waiting and no row, even though row 1 holds a complete record for
        // the shown address.
        QTest::newRow("stopped") << false << "7" << QStringList() << two << read << true
                                 << S::Waiting << -1 << false;
        QTest::newRow("connected, second device")
            << true << "7" << QStringList() << two << read << true << S::Connected << 1 << true;
        // An incomplete record still counts as connected and keeps its row, but it shows no
        // channels.
        QTest::newRow("connected, pass not complete")
            << true << "7" << QStringList() << two << read << false << S::Connected << 1 << false;
        // The silent list decides the state before any row is matched. So a row that holds the
        // address's data still gives NoAnswer.
        QTest::newRow("silent, even while others answer")
            << true << "7" << QStringList({"7"}) << two << read << true << S::NoAnswer << -1
            << false;
        QTest::newRow("address no group uses")
            << true << "9" << QStringList() << two << read << true << S::NotPolled << -1 << false;
        // Addresses are matched as text, so "07" finds no polled 7.
        QTest::newRow("leading zero is another text")
            << true << "07" << QStringList() << two << read << true << S::NotPolled << -1 << false;
        // Address 7 is polled, but its row's source is still 0, meaning nothing has been read into
        // it yet, so the state is Waiting.
        QTest::newRow("polled, nothing read yet")
            << true << "7" << QStringList() << two << QList<int>({5, 0}) << true << S::Waiting << -1
            << false;
        // Row 1 was last filled from address 6, so its data cannot be shown for 7.
        QTest::newRow("row still holds another device")
            << true << "7" << QStringList() << two << QList<int>({5, 6}) << true << S::Waiting << -1
            << false;
        // With no devices at all, every address is NotPolled.
        QTest::newRow("no devices") << true << "1" << QStringList() << QList<int>() << QList<int>()
                                    << true << S::NotPolled << -1 << false;
    }
    // Copies the row into a SensorLinkInput, runs sensorLinkView on it and checks the three fields
    // of the result.
    void view()
    {
        QFETCH(bool, polling);
        QFETCH(QString, shown);
        QFETCH(QStringList, silent);
        QFETCH(QList<int>, polled);
        QFETCH(QList<int>, sources);
        QFETCH(bool, passDone);
        SensorLinkInput in;
        in.polling = polling;
        in.shownAddress = shown;
        in.silentAddresses = silent;
        in.polledAddresses = polled;
        in.rowSources = sources;
        // There are six empty records; only row 1 gets content, and the other rows stay empty.
        in.sensorInfo = QVector<QStringList>(6);
        in.sensorInfo[1] = QStringList({"7", "1", "1"});
        // The six appended fields bring row 1 to nine entries. That is the record complete enough
        // for channels to be shown.
        if (passDone)
            in.sensorInfo[1] << "0"
                             << "12"
                             << "0"
                             << "19200"
                             << "0"
                             << "1";
        const SensorLinkView v = sensorLinkView(in);
        QTEST(v.state, "state");
        QTEST(v.row, "row");
        QTEST(v.channels, "channels");
    }
};

// No widgets are created here, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestSensorLinkState)
#include "tst_sensorlinkstate.moc"
