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
    // Fills the table with the newest events the journal holds (those read back at start-up).
    void loadJournal();
    // The selected cells, by row and column: tabs between cells, line feeds between rows.
    QString selectedText() const;

public slots:
    void updateJournalWidget(Event event);
    void on_pb_clear_clicked();
    void on_pb_save_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Ui::JournalWidget* ui;
    MKPSettings* settings = nullptr;
    Journal* journal = nullptr;
};
