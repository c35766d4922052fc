/*
 * Shows journal events as rows of a table, newest at the bottom, and keeps the list `shown`
 * holding the same events in row order so that saving exports exactly what is on screen. Live
 * events enter through updateJournalWidget or addEvents and are appended; once the table reaches
 * maxRows, the top row and the first entry of `shown` are dropped together. History is requested
 * once through loadJournal, arrives through a queued signal in showHistory and goes above the
 * existing rows, trimmed to the room left. fillRow turns one event into cell texts and colours,
 * clear empties the table and the list together, and the Copy key puts the selection on the
 * clipboard.
 */
#include "journalwidget.h"
#include "ui_journalwidget.h"

#include "app/globals.h"
#include "model/mkpgroup.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// printf conversions on purpose: the decimal separator follows the process's numeric locale.
QString printfNumber(const char* format, double v)
{
    // snprintf truncates to 63 characters plus the terminator, so even a huge value cannot overrun
    // buf.
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return QString::fromLatin1(buf);
}

// Only Warning and Emergency change the background; Normal and Off leave the white base set in the
// constructor.
void colourByState(QTableWidgetItem* item, MKPState state)
{
    if (state == Emergency)
        item->setBackground(JournalWidget::emergencyColour);
    else if (state == Warning)
        item->setBackground(JournalWidget::warningColour);
}

} // namespace

const QColor JournalWidget::warningColour(0xFF, 0xF2, 0xA8);
const QColor JournalWidget::emergencyColour(0xFF, 0xB3, 0xB3);

// Alarm breaks out of the switch to reach the checks below, and every other kind returns its own
// label. For alarms, confirmation is tested before start, so a confirmed alarm that has started
// still reads as a confirmation.
QString JournalWidget::kindText(const Event& event)
{
    switch (event.kind()) {
    case EventKind::Alarm:
        break;
    case EventKind::Communication:
        return tr("Связь");
    case EventKind::Shelving:
        return tr("Отложено");
    case EventKind::Silence:
        return tr("Заглушено");
    case EventKind::ParameterWrite:
        return tr("Запись");
    case EventKind::SettingsChange:
        return tr("Настройки");
    case EventKind::Fault:
        return tr("Сбой");
    }
    if (event.getIsConfirmed())
        return tr("Подтверждение");
    return event.getIsStarted() ? tr("Начало") : tr("Конец");
}

QString JournalWidget::cellName(const Event& event) const
{
    const int number = event.getBatN();
    // positionOf is called only when it is set and the number lies in 1..128; otherwise position 0
    // makes cellName return the bare number.
    const int position = positionOf && number >= 1 && number <= 128 ? positionOf(number) : 0;
    return ::cellName(number, event.getGroupId(), position);
}

JournalWidget::JournalWidget(Journal* journal, QWidget* parent)
    : QWidget(parent), ui(new Ui::JournalWidget), journal(journal)
{
    ui->setupUi(this);
    // Black on light backgrounds whatever the style's palette: readable on every cell colour.
    QPalette palette = ui->tableWidget->palette();
    // All three colour groups are set, so the table keeps the same colours when the window loses
    // focus or is disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(g, QPalette::Base, Qt::white);
        palette.setColor(g, QPalette::AlternateBase, Qt::white);
        palette.setColor(g, QPalette::Text, Qt::black);
        palette.setColor(g, QPalette::Highlight, QColor(0xB5, 0xD5, 0xFF));
        palette.setColor(g, QPalette::HighlightedText, Qt::black);
    }
    ui->tableWidget->setPalette(palette);
    const QString degree = QString(QChar(0x00B0)) + 'C';
    // The third header follows mbModeActive, the same flag fillRow uses to choose between a cell
    // name and "MSD:MKP".
    ui->tableWidget->setHorizontalHeaderLabels(
        {QStringLiteral("Время"), QStringLiteral("Группа"),
         mbModeActive ? QStringLiteral("№ батареи") : QStringLiteral("МСД:МКП"),
         QStringLiteral("Напряжение, B"), QStringLiteral("dU, B"),
         QStringLiteral("Температура, ") + degree, QStringLiteral("dT, ") + degree,
         QStringLiteral("Событие")});

    // Columns wide enough for their headers and the full date-time, measured once: sizing to
    // contents would measure every row again on every new event.
    QTableWidget* table = ui->tableWidget;
    const QFontMetrics cells(table->font());
    const QFontMetrics heads(table->horizontalHeader()->font());
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* head = table->horizontalHeaderItem(c);
        // The padding of 24 leaves room for the sort indicator and margins; a column without a
        // header item gets only the padding.
        int width = heads.horizontalAdvance(head ? head->text() : QString()) + 24;
        // The sample uses the same pattern as the time format in fillRow, trailing space included,
        // so a full timestamp fits.
        if (c == 0)
            width =
                qMax(width, cells.horizontalAdvance(QStringLiteral("00:00:00 0000-00-00 ")) + 16);
        table->setColumnWidth(c, width);
    }
    table->horizontalHeader()->setStretchLastSection(true);
}

JournalWidget::~JournalWidget()
{
    delete ui;
}

void JournalWidget::updateJournalWidget(Event event)
{
    addEvents({event});
}

void JournalWidget::addEvents(const QList<Event>& events)
{
    // The newest event stays in view unless the operator has scrolled up to read older ones.
    QScrollBar* bar = ui->tableWidget->verticalScrollBar();
    // Read before any row is added, because each insertion raises the maximum. With no scrolling
    // possible, value and maximum are both 0, so the view follows.
    const bool followNewest = bar->value() >= bar->maximum();
    for (const Event& event : events) {
        // At maxRows (1024) the oldest row goes first, so the count stays at 1024; removing the
        // first entry of `shown` keeps it aligned with the rows.
        if (ui->tableWidget->rowCount() >= maxRows) {
            ui->tableWidget->removeRow(0);
            if (!shown.isEmpty())
                shown.removeFirst();
        }
        addEventToJournalWidget(event);
    }
    if (followNewest)
        ui->tableWidget->scrollToBottom();
}

void JournalWidget::addEventToJournalWidget(const Event& event)
{
    const int row = ui->tableWidget->rowCount();
    ui->tableWidget->insertRow(row);
    fillRow(row, event);
    shown.append(event);
}

void JournalWidget::fillRow(int row, const Event& event)
{
    QTableWidget* table = ui->tableWidget;
    // Outside mb mode, the MKP index is shown 1-based: MSD 3, MKP 0 gives "3:1".
    const QString battery =
        mbModeActive ? cellName(event)
                     : QString::number(event.getMSD()) + ':' + QString::number(event.getMKP() + 1);
    const QString texts[ColumnCount] = {
        event.getDateTime().toString(QStringLiteral("HH:mm:ss yyyy-MM-dd ")),
        QString::number(event.getGroupId()),
        battery,
        printfNumber("%4.2f", event.getVolt()),
        printfNumber("%4.2f", event.getDiffVolt()),
        printfNumber("%4.1f", event.getTemperature()),
        printfNumber("%3.1f", event.getDiffTemp()),
        kindText(event)};
    // Non-alarm events carry no measured values. Columns 0..2 are filled, a description is merged
    // over the value columns, and the kind goes in the last column. A started Communication event
    // gets the warning colour.
    if (event.kind() != EventKind::Alarm) {
        // What happened, in words, over the value columns.
        for (int c = 0; c < 3; ++c)
            table->setItem(row, c, new QTableWidgetItem(texts[c]));
        QString what = (event.getIsStarted() ? tr("Начало: ") : tr("Конец: ")) + event.text();
        if (event.getIsConfirmed())
            what += tr(" (подтверждено)");
        table->setItem(row, 3, new QTableWidgetItem(what));
        // A span of one row and four columns covers columns 3 to 6.
        table->setSpan(row, 3, 1, 4);
        table->setItem(row, KindColumn, new QTableWidgetItem(texts[KindColumn]));
        if (event.kind() == EventKind::Communication && event.getIsStarted())
            colourByState(table->item(row, 3), Warning);
        return;
    }
    for (int c = 0; c < ColumnCount; ++c)
        table->setItem(row, c, new QTableWidgetItem(texts[c]));
    // Only the deviation columns are coloured: dU (4) by the voltage state and dT (6) by the
    // temperature state.
    colourByState(table->item(row, 4), event.getStateVoltage());
    colourByState(table->item(row, 6), event.getStateTemperature());
}

void JournalWidget::clear()
{
    ui->tableWidget->setRowCount(0);
    // Spans belong to the table, not to the rows, so they are cleared separately; `shown` is
    // emptied to stay aligned with the rows.
    ui->tableWidget->clearSpans();
    shown.clear();
}

void JournalWidget::loadJournal()
{
    // historyAsked is set before connecting, so a second call neither requests again nor connects
    // the slot twice, which would insert the history twice.
    if (!journal || historyAsked)
        return;
    historyAsked = true;
    // Queued: showHistory runs in this widget's event loop, whatever thread emits historyLoaded.
    connect(journal, &Journal::historyLoaded, this, &JournalWidget::showHistory,
            Qt::QueuedConnection);
    // From the event loop: at start-up that is once the window is shown, so the read never
    // delays it.
    QTimer::singleShot(0, this, [this] { journal->requestHistory(); });
}

void JournalWidget::showHistory(QList<Event> history)
{
    // Older than every row already shown (those came after the history was read).
    QTableWidget* table = ui->tableWidget;
    // History fills only what live rows left free. With 1000 rows shown and 100 history events,
    // room is 24 and the last 24 events are kept; with a full table, every event is dropped.
    const int room = qMax(0, maxRows - table->rowCount());
    if (history.size() > room)
        history.erase(history.begin(), history.end() - room);
    const bool followNewest =
        table->verticalScrollBar()->value() >= table->verticalScrollBar()->maximum();
    for (int i = 0; i < history.size(); ++i) {
        // Inserting at i = 0, 1, 2… keeps the history's order and places it above the rows already
        // there.
        table->insertRow(i);
        fillRow(i, history[i]);
    }
    // The prepended list mirrors the inserted rows, keeping `shown` in row order.
    shown = history + shown;
    if (followNewest)
        table->scrollToBottom();
}

void JournalWidget::on_pb_clear_clicked()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Очистка"), QStringLiteral("Очистить?"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setButtonText(QMessageBox::Yes, QStringLiteral("Да"));
    box.setButtonText(QMessageBox::No, QStringLiteral("Нет"));
    // Clearing by a stray Enter is what the question is there to prevent.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // exec blocks until an answer; only Yes clears, and Escape counts as No.
    if (box.exec() == QMessageBox::Yes)
        clear();
}

void JournalWidget::on_pb_save_clicked()
{
    // The rows as they stand at the press: an event that arrives while the dialog is open
    // does not push one of them out.
    if (journal)
        journal->exportToPDF(shown);
}

QString JournalWidget::selectedText() const
{
    QModelIndexList cells = ui->tableWidget->selectionModel()->selectedIndexes();
    // selectedIndexes gives cells in selection order, so they are sorted by row, then column, to
    // rebuild the table's layout.
    std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QString text;
    int previousRow = -1;
    for (const QModelIndex& cell : qAsConst(cells)) {
        // The first cell gets no separator. Cells (0,0) "a", (0,1) "b" and (1,0) "c" give
        // "a\tb\nc".
        if (!text.isEmpty())
            text += cell.row() != previousRow ? '\n' : '\t';
        text += cell.data(Qt::DisplayRole).toString();
        previousRow = cell.row();
    }
    return text;
}

void JournalWidget::keyPressEvent(QKeyEvent* event)
{
    // Only the platform's Copy shortcut is handled here.
    if (event->matches(QKeySequence::Copy))
        QApplication::clipboard()->setText(selectedText());
}
