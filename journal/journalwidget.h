#pragma once

#include "journal/journal.h"

#include <QWidget>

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

    explicit JournalWidget(Journal* journal, QWidget* parent = nullptr);
    ~JournalWidget() override;

    void setSettings(MKPSettings* s) { settings = s; }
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
    void on_pb_clear_clicked();
    void on_pb_save_clicked();
    void showHistory(QList<Event> history);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillRow(int row, const Event& event);

    Ui::JournalWidget* ui;
    QList<Event> shown;
    bool historyAsked = false;
    MKPSettings* settings = nullptr;
    Journal* journal = nullptr;
};
