/*
 * Drives JournalWidget directly, or through MainWindow, and checks the table it fills from Events:
 * headers, cell texts and colours, the row limit, scrolling, copying, the clear prompt, loading
 * and PDF export. Most tests build a WorkDir, a Settings pair, a Journal over its store and then
 * the page on that journal, and find the table by its object name. Several tests set the global
 * mbModeActive, and cleanup clears it after each one so a mode does not carry into the next test.
 * The helpers either write journal.html in windows-1251 with events numbered through their
 * temperature, or feed events one at a time through updateJournalWidget or in batches through
 * addEvents.
 */
#include "app/globals.h"
#include "app/mainwindow.h"
#include "config/globalsettings.h"
#include "journal/journal.h"
#include "journal/journalwidget.h"
#include "model/mkpgroup.h"
#include "support/journalevents.h"
#include "support/modaldialogs.h"
#include "support/testsupport.h"

#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextCodec>
#include <QtTest>

#include <cmath>

using testsupport::journalEvent;
using testsupport::WorkDir;

namespace {

// Pairs the thresholds with the store that points at them; thresholds is declared first, so it is
// built before store and destroyed after it, and the pointer handed over in the constructor stays
// valid for as long as store exists.
struct Settings
{
    MKPSettings thresholds;
    GlobalSettings store;
    Settings()
    {
        store.setMKPSettings(&thresholds);
        // Defaults are applied only after the thresholds are attached to the store.
        store.setDefaultSettings();
    }
};

// Finds the page's table by its object name; the callers use the result without a null check, so
// the page must contain a child with that name.
QTableWidget* tableOf(QWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
}

// Expects a header item on every column, because each one is dereferenced.
QStringList headerTexts(QTableWidget* t)
{
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out << t->horizontalHeaderItem(c)->text();
    return out;
}

// Expects an item in every column of the row; a note row that spans columns would not satisfy
// this.
QStringList rowTexts(QTableWidget* t, int row)
{
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out << t->item(row, c)->text();
    return out;
}

// Writes a journal.html holding events numbered 1..count (the number as the temperature).
void writeJournal(int count)
{
    // Uses the same head and tail that the journal reader and the crash test expect, so the file
    // reads back whole.
    QByteArray bytes = "<html>\n<body>\n";
    // Event i carries i as its temperature and is encoded in windows-1251 line by line; for
    // example, count 3 gives lines for 1, 2 and 3 between the head and the tail.
    for (int i = 1; i <= count; ++i)
        bytes += QTextCodec::codecForName("windows-1251")
                     ->fromUnicode(Journal::getHtmlEventLine(
                         journalEvent(1, 1, true, false, 12.0, 0.0, i, 0.0))) +
                 '\n';
    // A failing QVERIFY here returns only from this helper; the test is still marked failed, but
    // its caller goes on to the next line.
    QVERIFY(testsupport::writeFile("journal.html", bytes + "</body>\n</html>"));
}

} // namespace

// Each X_data slot supplies rows for the slot X, and QtTest runs X once per row.
class TestJournalWidget : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function, so a test that leaves Modbus mode on cannot change the
    // headers or names seen by the next test.
    void cleanup() { mbModeActive = false; }
    void headers_data();
    void headers();
    void rowShowsTheEvent();
    void deviationCellsColouredByState_data();
    void deviationCellsColouredByState();
    void kindColumn_data();
    void kindColumn();
    void blackTextReadableOnEveryCellColour();
    void cellNamedByNumberAndPlace_data();
    void cellNamedByNumberAndPlace();
    void eventBeyond1024DropsTheOldestRow_data();
    void eventBeyond1024DropsTheOldestRow();
    void newestEventStaysInView_data();
    void newestEventStaysInView();
    void copyJoinsCellsWithTabsAndLineFeeds();
    void clearAsksFirst_data();
    void clearAsksFirst();
    void loadJournalShowsTheNewestEvents();
    void saveExportsAsManyNewestEventsAsRows();
    void saveTakesTheRowsAtThePress();
    void mainWindowShowsHistoryAndNewEvents();
};

void TestJournalWidget::headers_data()
{
    QTest::addColumn<bool>("modbus");
    QTest::addColumn<QString>("batteryHeader");
    QTest::newRow("Modbus mode") << true << QStringLiteral("№ батареи");
    // Only the battery column (index 2) depends on the mode; the other seven headers are the same
    // in both rows.
    QTest::newRow("device-data mode") << false << QStringLiteral("МСД:МКП");
}

void TestJournalWidget::headers()
{
    QFETCH(bool, modbus);
    QFETCH(QString, batteryHeader);
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    // Set before the page is built, because the header is chosen at construction, as the later
    // switch shows.
    mbModeActive = modbus;
    JournalWidget page(&journal);
    QTableWidget* t = tableOf(page);
    QCOMPARE(headerTexts(t), (QStringList{"Время", "Группа", batteryHeader, "Напряжение, B",
                                          "dU, B", "Температура, °C", "dT, °C", "Событие"}));
    // A new page starts with no rows even when a Journal exists; rows appear only through updates.
    QCOMPARE(t->rowCount(), 0);
    mbModeActive = !modbus; // a later switch keeps the header
    page.updateJournalWidget(journalEvent(1, 1, true, true, 1, 1, 1, 1));
    QCOMPARE(t->horizontalHeaderItem(2)->text(), batteryHeader);
}

void TestJournalWidget::rowShowsTheEvent()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    mbModeActive = true;
    JournalWidget page(&journal);
    // Same event shown twice: first with Modbus mode on, then with it off after construction, so
    // each row's battery cell follows the mode at the time of its update.
    const Event e = journalEvent(2, 13, true, true, 12.41, -0.35, 24.5, 3.14);
    page.updateJournalWidget(e);
    mbModeActive = false;
    page.updateJournalWidget(e);
    QTableWidget* t = tableOf(page);
    // Volts and dU keep two decimals, and dT 3.14 is shown with one as "3.1"; both flags set give
    // the confirmation word.
    QCOMPARE(rowTexts(t, 0), (QStringList{"14:05:09 2024-03-12 ", "2", "13", "12.41", "-0.35",
                                          "24.5", "3.1", "Подтверждение"}));
    // The second row, added with the mode off, names the battery differently, although the header
    // was fixed in Modbus mode.
    QCOMPARE(t->item(1, 2)->text(), QStringLiteral("1:5"));
}

void TestJournalWidget::deviationCellsColouredByState_data()
{
    QTest::addColumn<int>("voltState");
    QTest::addColumn<int>("tempState");
    QTest::addColumn<QColor>("voltColour");
    QTest::addColumn<QColor>("tempColour");
    // A default QColor is invalid and stands for "no solid fill", the value colourOf returns for
    // unpainted cells.
    const QColor none;
    const QColor yellow(0xFF, 0xF2, 0xA8);
    const QColor red(0xFF, 0xB3, 0xB3);
    QTest::newRow("warning, emergency") << 2 << 3 << yellow << red;
    QTest::newRow("emergency, warning") << 3 << 2 << red << yellow;
    // Off and normal states leave both deviation cells unpainted.
    QTest::newRow("off, normal") << 0 << 1 << none << none;
}

void TestJournalWidget::deviationCellsColouredByState()
{
    QFETCH(int, voltState);
    QFETCH(int, tempState);
    QFETCH(QColor, voltColour);
    QFETCH(QColor, tempColour);
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    JournalWidget page(&journal);
    page.updateJournalWidget(journalEvent(1, 1, true, false, 1, 1, 1, 1, QDateTime(),
                                          MKPState(voltState), MKPState(tempState)));
    QTableWidget* t = tableOf(page);
    // Maps any brush that is not a solid fill to an invalid colour, so it compares equal to none.
    auto colourOf = [t](int column) {
        const QBrush b = t->item(0, column)->background();
        return b.style() == Qt::SolidPattern ? b.color() : QColor();
    };
    // Column 4 (dU) follows the voltage state and column 6 (dT) the temperature state, each on its
    // own.
    QCOMPARE(colourOf(4), voltColour);
    QCOMPARE(colourOf(6), tempColour);
    // Painting is limited to the two deviation columns.
    for (int c : {0, 1, 2, 3, 5, 7})
        QCOMPARE(colourOf(c), QColor());
}

void TestJournalWidget::kindColumn_data()
{
    QTest::addColumn<Event>("event");
    QTest::addColumn<QString>("kind");
    // The start and confirm flags choose the word: true/false gives start, false/false gives end,
    // and confirmation wins whatever the start flag is.
    QTest::newRow("start") << journalEvent(1, 1, true, false, 0, 0, 0, 0) << "Начало";
    QTest::newRow("end") << journalEvent(1, 1, false, false, 0, 0, 0, 0) << "Конец";
    QTest::newRow("confirmation") << journalEvent(1, 1, true, true, 0, 0, 0, 0) << "Подтверждение";
    QTest::newRow("confirmed end")
        << journalEvent(1, 1, false, true, 0, 0, 0, 0) << "Подтверждение";
    // Each non-alarm kind with the word the kind column must show; the word also names the data
    // row.
    const struct
    {
        EventKind kind;
        const char* word;
    } notes[] = {{EventKind::Communication, "Связь"},      {EventKind::Shelving, "Отложено"},
                 {EventKind::Silence, "Заглушено"},        {EventKind::ParameterWrite, "Запись"},
                 {EventKind::SettingsChange, "Настройки"}, {EventKind::Fault, "Сбой"}};
    // Each note is built with the same group, battery, start flag and text, so only the kind
    // changes between rows.
    for (const auto& n : notes)
        QTest::newRow(n.word) << Event::note(n.kind, 2, 10, true, false,
                                             QStringLiteral("Нет связи"))
                              << QString::fromUtf8(n.word);
}

// The kind column sits last; a note keeps its words over the value columns beside it.
void TestJournalWidget::kindColumn()
{
    QFETCH(Event, event);
    QFETCH(QString, kind);
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    JournalWidget page(&journal);
    page.updateJournalWidget(event);
    QTableWidget* t = tableOf(page);
    QCOMPARE(t->item(0, 7)->text(), kind);
    // Alarm rows are skipped here; a note shows its start word and text in column 3, spanning
    // columns 3 to 6, and the kind column keeps a span of one.
    if (event.kind() != EventKind::Alarm) {
        QCOMPARE(t->item(0, 3)->text(), QStringLiteral("Начало: Нет связи"));
        QCOMPARE(t->columnSpan(0, 3), 4);
        QCOMPARE(t->columnSpan(0, 7), 1);
    }
}

// WCAG 2 contrast: black text on every background the page paints, and the text colours
// themselves.
void TestJournalWidget::blackTextReadableOnEveryCellColour()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    JournalWidget page(&journal);
    // Warning voltage and emergency temperature paint two cells with two different colours.
    page.updateJournalWidget(
        journalEvent(1, 1, true, false, 0, 0, 0, 0, QDateTime(), Warning, Emergency));
    page.updateJournalWidget(Event::note(EventKind::Communication, 1, 2, true, false, "Нет связи"));
    // A Fault note with group and battery 0 adds any colour that kind paints.
    page.updateJournalWidget(Event::note(EventKind::Fault, 0, 0, true, false, "x"));
    QTableWidget* t = tableOf(page);
    const QPalette pal = t->palette();

    // WCAG relative luminance: each sRGB channel is linearised, then weighted; black is 0 and
    // white 1.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    // With black text (luminance 0), ratio = (lb + 0.05) / 0.05, so reaching 4.5 needs a
    // background luminance of at least 0.175; black on white gives 21.
    auto ratio = [&](const QColor& a, const QColor& b) {
        const double la = luminance(a), lb = luminance(b);
        return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
    };

    // The palette's own text/base, text/alternate-base and selection pairs are checked for both
    // the active and inactive groups.
    QList<QPair<QColor, QColor>> pairs; // text on background
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pairs << qMakePair(pal.color(g, QPalette::Text), pal.color(g, QPalette::Base))
              << qMakePair(pal.color(g, QPalette::Text), pal.color(g, QPalette::AlternateBase))
              << qMakePair(pal.color(g, QPalette::HighlightedText),
                           pal.color(g, QPalette::Highlight));
    }
    int painted = 0;
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
            const QTableWidgetItem* item = t->item(r, c);
            // Positions without an item have nothing painted and are skipped.
            if (!item)
                continue;
            const QBrush fg = item->foreground();
            // A cell with no foreground brush is drawn in the palette's Text colour, so that
            // colour is the one measured.
            const QColor text = fg.style() == Qt::NoBrush ? pal.color(QPalette::Text) : fg.color();
            const QBrush bg = item->background();
            if (bg.style() != Qt::NoBrush)
                ++painted;
            pairs << qMakePair(text,
                               bg.style() == Qt::NoBrush ? pal.color(QPalette::Base) : bg.color());
        }
    QVERIFY(painted >= 3); // warning, emergency and the lost connection
    for (const auto& p : qAsConst(pairs)) {
        // Every text colour, the selection text included, must be exactly black, not just dark
        // enough.
        QCOMPARE(p.first, QColor(Qt::black));
        QVERIFY2(ratio(p.first, p.second) >= 4.5,
                 qPrintable(p.second.name() + QString(" %1").arg(ratio(p.first, p.second))));
    }
}

void TestJournalWidget::cellNamedByNumberAndPlace_data()
{
    QTest::addColumn<bool>("withPositions");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("battery");
    QTest::addColumn<QString>("name");
    // Battery 53 in group 3 with position 11 reads "53 (3/11)"; a position of 0, group 0 or no
    // position function leaves the bare number.
    QTest::newRow("place known") << true << 3 << 53 << "53 (3/11)";
    QTest::newRow("not in a group") << true << 3 << 54 << "54";
    QTest::newRow("no group on the line") << true << 0 << 53 << "53";
    QTest::newRow("no positions") << false << 3 << 53 << "53";
}

void TestJournalWidget::cellNamedByNumberAndPlace()
{
    QFETCH(bool, withPositions);
    QFETCH(int, group);
    QFETCH(int, battery);
    QFETCH(QString, name);
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    mbModeActive = true;
    JournalWidget page(&journal);
    if (withPositions)
        page.setPositionOf([](int n) { return n == 53 ? 11 : 0; });
    page.updateJournalWidget(journalEvent(group, battery, true, false, 0, 0, 0, 0));
    // The note row must be named in the same way as the alarm row above it.
    page.updateJournalWidget(
        Event::note(EventKind::Communication, group, battery, true, false, "Нет связи"));
    QTableWidget* t = tableOf(page);
    QCOMPARE(t->item(0, 2)->text(), name);
    QCOMPARE(t->item(1, 2)->text(), name);
}

namespace {

// Events first..last (their number as the temperature) shown one at a time (group 1) or in
// groups of that many, as the journal announces them.
void show(JournalWidget* page, int first, int last, int group)
{
    // Holds the current batch; unused when events go one at a time.
    QList<Event> events;
    for (int i = first; i <= last; ++i) {
        const Event e = journalEvent(1, 1, true, false, 0, 0, i, 0);
        if (group == 1) {
            page->updateJournalWidget(e);
            continue;
        }
        events.append(e);
        // Flushes when a batch is full or the last event is reached, so a short tail is not lost:
        // 1..1025 in groups of 100 gives ten batches of 100 and one of 25.
        if (events.size() == group || i == last) {
            page->addEvents(events);
            events.clear();
        }
    }
}

// Both tests that use it run once per delivery path, single updates and batched addEvents.
void addGroupSizes()
{
    QTest::addColumn<int>("group");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("in groups") << 100;
}

} // namespace

void TestJournalWidget::eventBeyond1024DropsTheOldestRow_data()
{
    addGroupSizes();
}

void TestJournalWidget::eventBeyond1024DropsTheOldestRow()
{
    QFETCH(int, group);
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    JournalWidget page(&journal);
    show(&page, 1, 1025, group);
    QTableWidget* t = tableOf(page);
    // 1025 events leave 1024 rows: event 1 is dropped, so the top row shows 2 and the bottom row
    // 1025, with the texts exactly as written.
    QCOMPARE(t->rowCount(), 1024);
    QCOMPARE(t->item(0, 5)->text(), QStringLiteral(" 2.0"));
    QCOMPARE(t->item(1023, 5)->text(), QStringLiteral("1025.0"));
}

void TestJournalWidget::newestEventStaysInView_data()
{
    addGroupSizes();
}

// New rows scroll into view, but not while the operator reads older ones further up.
void TestJournalWidget::newestEventStaysInView()
{
    QFETCH(int, group);
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    JournalWidget page(&journal);
    // The page must really be shown and exposed at a fixed height for the scroll bar to get a
    // range.
    page.resize(700, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QScrollBar* bar = tableOf(page)->verticalScrollBar();
    show(&page, 1, 60, group);
    // Sixty rows overflow 300 pixels, so there is a range, and the bar sits at its end.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolling to the top stands for an operator reading older rows; the hundred events that
    // follow must not move the bar.
    bar->setValue(0);
    show(&page, 61, 160, group);
    QCOMPARE(bar->value(), 0);
}

void TestJournalWidget::copyJoinsCellsWithTabsAndLineFeeds()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    JournalWidget page(&journal);
    page.updateJournalWidget(journalEvent(1, 9, true, false, 0, 0, 0, 0));
    page.updateJournalWidget(journalEvent(3, 10, true, false, 0, 0, 0, 0));
    QTableWidget* t = tableOf(page);
    t->clearSelection();
    QItemSelectionModel* sel = t->selectionModel();
    // Cells are selected out of order; the copy must still follow row order and then column order.
    for (auto cell : {qMakePair(1, 1), qMakePair(0, 2), qMakePair(0, 1)})
        sel->select(t->model()->index(cell.first, cell.second), QItemSelectionModel::Select);

    // The clipboard is primed so any write to it can be seen; a plain key on the page must leave
    // it unchanged.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&page, Qt::Key_A);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    // The key goes to the table, which has the focus when the operator selects cells.
    QTest::keySequence(t, QKeySequence::Copy);
    // Row 0 gives columns 1 and 2 joined by a tab, and row 1 only column 1 after a line feed;
    // unselected cells add nothing.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1\t1:1\n3"));
}

void TestJournalWidget::clearAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("rowsLeft");
    QTest::newRow("yes") << QStringLiteral("Да") << 0;
    QTest::newRow("no") << QStringLiteral("Нет") << 2;
    QTest::newRow("closed") << QString() << 2;
    // Only an explicit "Да" clears; Return keeps the rows, so No is the box's default button, and
    // closing the box counts as no.
    QTest::newRow("enter: the default") << QStringLiteral("Enter") << 2;
}

void TestJournalWidget::clearAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(int, rowsLeft);
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    // Snapshot of journal.html after one written event, to prove later that clearing leaves the
    // file alone.
    journal.addEvent(journalEvent(1, 1, true, false, 0, 0, 0, 0), true);
    const QByteArray file = testsupport::readFile("journal.html");
    JournalWidget page(&journal);
    page.updateJournalWidget(journal.getLastEvent());
    page.updateJournalWidget(journal.getLastEvent());

    QString question;
    // Registered before the click, because the message box is modal and the click does not return
    // until it closes.
    testsupport::onNextModal<QMessageBox>([&](QMessageBox* box) {
        question = box->windowTitle() + '|' + box->text();
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("Да"));
        QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("Нет"));
        if (answer.isEmpty())
            box->reject();
        else if (answer == "Enter")
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->button(answer == "Да" ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("pb_clear")), Qt::LeftButton);
    QCOMPARE(question, QStringLiteral("Очистка|Очистить?"));
    QCOMPARE(tableOf(page)->rowCount(), rowsLeft);
    // Whatever the answer, clearing affects only the table: the journal keeps its event and the
    // file its bytes.
    QCOMPARE(journal.getEvents().size(), 1);
    QCOMPARE(testsupport::readFile("journal.html"), file);
}

void TestJournalWidget::loadJournalShowsTheNewestEvents()
{
    WorkDir dir(false);
    writeJournal(1030);
    Settings s;
    Journal journal(&s.store);
    JournalWidget page(&journal);
    page.loadJournal();
    QTableWidget* t = tableOf(page);
    // Polled, so rows that arrive after loadJournal returns still count; 1030 events minus 1024
    // rows leaves 7 as the oldest shown.
    QTRY_COMPARE(t->rowCount(), 1024);
    QCOMPARE(t->item(0, 5)->text(), QStringLiteral(" 7.0"));
    QCOMPARE(t->item(1023, 5)->text(), QStringLiteral("1030.0"));
}

// After clearing, the export holds the events that arrived since, as many as rows are shown.
void TestJournalWidget::saveExportsAsManyNewestEventsAsRows()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    JournalWidget page(&journal);
    // Queued, so rows reach the page only when the event loop runs, which is why the counts below
    // are polled.
    connect(&journal, &Journal::updateJournalWidget, &page, &JournalWidget::updateJournalWidget,
            Qt::QueuedConnection);
    // addEvent is called by name through the meta-object, so it must be invokable and Event must
    // be a registered metatype.
    for (int group = 1; group <= 3; ++group)
        QMetaObject::invokeMethod(&journal, "addEvent", Qt::QueuedConnection,
                                  Q_ARG(Event, journalEvent(group, 1, true, false, 0, 0, 0, 0)),
                                  Q_ARG(bool, false));
    QTRY_COMPARE(tableOf(page)->rowCount(), 3);
    // After clearing, the table holds only what arrives next; the export must follow the table,
    // not the journal.
    page.clear();
    QMetaObject::invokeMethod(&journal, "addEvent", Qt::QueuedConnection,
                              Q_ARG(Event, journalEvent(4, 1, false, true, 0, 0, 0, 0)),
                              Q_ARG(bool, false));
    QTRY_COMPARE(tableOf(page)->rowCount(), 1);

    QPushButton* save = page.findChild<QPushButton*>(QStringLiteral("pb_save"));
    testsupport::onNextModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QTest::mouseClick(save, Qt::LeftButton);
    // A cancelled dialog writes nothing, which the absence of a bare ".pdf" confirms.
    QVERIFY(!QFile::exists(".pdf"));

    testsupport::onNextModal<QFileDialog>(
        [&dir](QFileDialog* dialog) { testsupport::acceptFile(dialog, dir.file("saved")); });
    QTest::mouseClick(save, Qt::LeftButton);
    QProcess p;
    // pdftotext must be on PATH; simplified() collapses whitespace, so adjacent cells are
    // separated by a single space.
    p.start(QStringLiteral("pdftotext"), {"-enc", "UTF-8", dir.file("saved.pdf"), "-"});
    QVERIFY(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    // Group 4, battery 1, end: the one event shown since the clear; none of the earlier starts may
    // appear.
    QVERIFY2(text.contains(QStringLiteral(" 4 1 Конец")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Начало")));
}

// An event that arrives while the save dialog is open is not in the export and pushes no row
// out of it.
void TestJournalWidget::saveTakesTheRowsAtThePress()
{
    WorkDir dir(false);
    Settings s;
    Journal journal(&s.store);
    JournalWidget page(&journal);
    connect(&journal, &Journal::updateJournalWidget, &page, &JournalWidget::updateJournalWidget,
            Qt::QueuedConnection);
    for (int bat = 1; bat <= 2; ++bat)
        journal.addEvent(journalEvent(1, bat, true, false, 0, 0, 0, 0), false);
    QTRY_COMPARE(tableOf(page)->rowCount(), 2);

    // Adds a third event while the save dialog is still open, before accepting the file name.
    testsupport::onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        journal.addEvent(journalEvent(1, 3, true, false, 0, 0, 0, 0), false);
        testsupport::acceptFile(dialog, dir.file("saved"));
    });
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("pb_save")), Qt::LeftButton);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {"-enc", "UTF-8", dir.file("saved.pdf"), "-"});
    QVERIFY(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    QVERIFY2(text.contains(QStringLiteral(" 1 1 Начало")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral(" 1 2 Начало")));
    // The export holds only the two rows present when the button was pressed.
    QVERIFY(!text.contains(QStringLiteral(" 1 3 Начало")));
    // The late event still reaches the table afterwards.
    QTRY_COMPARE(tableOf(page)->rowCount(), 3);
}

void TestJournalWidget::mainWindowShowsHistoryAndNewEvents()
{
    WorkDir dir;
    // Two stored events make the history the window must show on start-up.
    writeJournal(2);
    MainWindow window;
    QTableWidget* t = tableOf(*window.journalWidget);
    QTRY_COMPARE(t->rowCount(), 2); // read on the journal's thread

    Battery& bat = window.battery(1, 4);
    window.groups[2]->addBattery(&bat);
    mbModeActive = true;
    bat.setVolt(12.5);
    // The window asks for a journal event for this battery; the row must reflect the battery's
    // state at the moment of emission.
    emit window.addJournalEvent(&bat, true, false, true);
    bat.setVolt(1.0); // after the request: not in its event
    QTRY_COMPARE(t->rowCount(), 3);
    QCOMPARE(t->item(2, 1)->text(), QStringLiteral("2"));
    // Named by the window's groups: its place is the last of group 2.
    QCOMPARE(t->item(2, 2)->text(), QStringLiteral("13 (2/%1)").arg(window.groups[2]->getSize()));
    // 12.50 is the voltage set before the emit, not the 1.0 set after it.
    QCOMPARE(t->item(2, 3)->text(), QStringLiteral("12.50"));
    // Two loaded events plus the new one.
    QCOMPARE(window.journal->getEvents().size(), 3);

    // What the journal has to say (where an export went, a disk that refuses) is in the status
    // bar.
    emit window.journal->statusMessage(QStringLiteral("Журнал сохранён в /x.pdf"), 0);
    QStringList shown;
    // Only visible status-bar labels count as what the operator sees.
    for (QLabel* label : window.statusBar()->findChildren<QLabel*>())
        if (!label->isHidden())
            shown << label->text();
    QVERIFY2(shown.contains(QStringLiteral("Журнал сохранён в /x.pdf")),
             qPrintable(shown.join('|')));
    // The new event is also appended to journal.html in the same windows-1251 line form.
    QVERIFY(testsupport::readFile("journal.html")
                .contains(
                    QTextCodec::codecForName("windows-1251")
                        ->fromUnicode(Journal::getHtmlEventLine(window.journal->getLastEvent()))));
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestJournalWidget)
#include "tst_journalwidget.moc"
