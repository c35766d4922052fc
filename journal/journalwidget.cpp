#include "journalwidget.h"
#include "ui_journalwidget.h"

#include "app/globals.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>

#include <algorithm>
#include <cstdio>

namespace {

// printf conversions on purpose: the decimal separator follows the process's numeric locale.
QString printfNumber(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return QString::fromLatin1(buf);
}

void colourByState(QTableWidgetItem* item, MKPState state)
{
    if (state == Emergency)
        item->setBackground(QBrush(Qt::red));
    else if (state == Warning)
        item->setBackground(QBrush(Qt::yellow));
}

} // namespace

JournalWidget::JournalWidget(Journal* journal, QWidget* parent)
    : QWidget(parent), ui(new Ui::JournalWidget), journal(journal)
{
    ui->setupUi(this);
    const QString degree = QString(QChar(0x00B0)) + 'C';
    ui->tableWidget->setHorizontalHeaderLabels(
        {QStringLiteral("Время"), QStringLiteral("Группа"),
         mbModeActive ? QStringLiteral("№ батареи") : QStringLiteral("МСД:МКП"),
         QStringLiteral("Напряжение, B"), QStringLiteral("dU, B"),
         QStringLiteral("Температура, ") + degree, QStringLiteral("dT, ") + degree});
}

JournalWidget::~JournalWidget()
{
    delete ui;
}

void JournalWidget::updateJournalWidget(Event event)
{
    if (ui->tableWidget->rowCount() >= maxRows)
        ui->tableWidget->removeRow(0);
    addEventToJournalWidget(event);
}

void JournalWidget::addEventToJournalWidget(const Event& event)
{
    QTableWidget* table = ui->tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    const QString battery =
        mbModeActive ? QString::number(event.getBatN())
                     : QString::number(event.getMSD()) + ':' + QString::number(event.getMKP() + 1);
    const QString texts[7] = {event.getDateTime().toString(QStringLiteral("HH:mm:ss yyyy-MM-dd ")),
                              QString::number(event.getGroupId()),
                              battery,
                              printfNumber("%4.2f", event.getVolt()),
                              printfNumber("%4.2f", event.getDiffVolt()),
                              printfNumber("%4.1f", event.getTemperature()),
                              printfNumber("%3.1f", event.getDiffTemp())};
    for (int c = 0; c < 7; ++c)
        table->setItem(row, c, new QTableWidgetItem(texts[c]));
    colourByState(table->item(row, 4), event.getStateVoltage());
    colourByState(table->item(row, 6), event.getStateTemperature());
}

void JournalWidget::clear()
{
    ui->tableWidget->setRowCount(0);
}

void JournalWidget::loadJournal()
{
    if (!journal)
        return;
    const QList<Event> newest = journal->getNewestEvents(maxRows);
    for (const Event& e : newest)
        addEventToJournalWidget(e);
}

void JournalWidget::on_pb_clear_clicked()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Очистка"), QStringLiteral("Очистить?"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setButtonText(QMessageBox::Yes, QStringLiteral("Да"));
    box.setButtonText(QMessageBox::No, QStringLiteral("Нет"));
    if (box.exec() == QMessageBox::Yes)
        clear();
}

void JournalWidget::on_pb_save_clicked()
{
    if (journal)
        journal->exportToPDF(ui->tableWidget->rowCount());
}

QString JournalWidget::selectedText() const
{
    QModelIndexList cells = ui->tableWidget->selectionModel()->selectedIndexes();
    std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QString text;
    int previousRow = -1;
    for (const QModelIndex& cell : qAsConst(cells)) {
        if (!text.isEmpty())
            text += cell.row() != previousRow ? '\n' : '\t';
        text += cell.data(Qt::DisplayRole).toString();
        previousRow = cell.row();
    }
    return text;
}

void JournalWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy))
        QApplication::clipboard()->setText(selectedText());
}
