#pragma once

#include "journal/journal.h"

#include <QColor>
#include <QWidget>

#include <functional>

struct MKPSettings;
class QKeyEvent;

namespace Ui {
class JournalWidget;
}

// The journal page: one row per event, newest at the bottom, at most maxRows rows.
class JournalWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxRows = 1024;
    // Cell backgrounds of warning and emergency deviations: light enough for black text.
    static const QColor warningColour;
    static const QColor emergencyColour;
    enum Column
    {
        TimeColumn,
        GroupColumn,
        BatteryColumn,
        KindColumn = 7,
        ColumnCount
    };

    explicit JournalWidget(Journal* journal, QWidget* parent = nullptr);
    ~JournalWidget() override;

    void setSettings(MKPSettings* s) { settings = s; }
    // The 1-based place of battery 1..128 within its group (0: none), for naming the cell
    // "53 (3/11)"; without it the battery's number stands alone.
    void setPositionOf(std::function<int(int battery)> f) { positionOf = std::move(f); }
    // What the row of an event says happened: start, end or confirmation of an alarm, or the
    // kind of a note.
    static QString kindText(const Event& event);
    void addEventToJournalWidget(const Event& event);
    void clear();
    // Asks the journal for the events read back from journal.html; they come in on the journal's
    // thread's time and go above the rows already shown.
    void loadJournal();
    // The events of the rows, top to bottom: what "Сохранить" exports.
    QList<Event> shownEvents() const { return shown; }
    // The selected cells, by row and column: tabs between cells, line feeds between rows.
    QString selectedText() const;

public slots:
    void updateJournalWidget(Event event);
    // Rows for the events, oldest first, as for each alone.
    void addEvents(const QList<Event>& events);
    void on_pb_clear_clicked();
    void on_pb_save_clicked();
    void showHistory(QList<Event> history);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillRow(int row, const Event& event);
    QString cellName(const Event& event) const;

    Ui::JournalWidget* ui;
    QList<Event> shown;
    bool historyAsked = false;
    MKPSettings* settings = nullptr;
    Journal* journal = nullptr;
    std::function<int(int)> positionOf;
};
