#pragma once

#include <QSize>
#include <QVector>
#include <QWidget>

class QLabel;

// The values page: 16 rows of 8 tiles with their row and column labels. It fills the view it is
// shown in: the tiles grow or shrink with it (keeping their proportions) and, when the view is
// wide, the rows are set in two blocks of 8 side by side. Only when even the smallest readable
// tiles do not fit does it grow taller than the view, which then scrolls.
class TileGridWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rows = 16;
    static constexpr int columns = 8;
    static constexpr QSize baseTile{80, 65};
    // Value text stays at least about 10 px high.
    static constexpr qreal minScale = 0.75;
    static constexpr qreal maxScale = 2.0;

    struct Arrangement
    {
        int blocks = 1;
        qreal scale = 1.0;
        QSize tile = baseTile;
        bool fits = true; // everything inside the view
        QSize content;    // the size the grid needs
    };
    // Picks the arrangement for a view of that size; labelWidth and headerHeight are the row
    // labels' column and the column labels' row.
    static Arrangement arrange(const QSize& view, int labelWidth, int headerHeight);

    explicit TileGridWidget(QWidget* parent = nullptr);

    void setTile(int row, int column, QWidget* tile);
    QLabel* rowLabel(int row) const { return rowLabels.at(row); }
    // The column labels of the first block (the second repeats them).
    QLabel* columnLabel(int column) const { return columnLabels.at(column); }
    void setCornerText(const QString& text);

    // The widget whose size the grid fills (the scroll area's viewport).
    void setView(QWidget* view);
    const Arrangement& arrangement() const { return current; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void place();
    int labelWidth() const;
    int headerHeight() const;

    QVector<QWidget*> tiles; // row by row
    QVector<QLabel*> rowLabels;
    QVector<QLabel*> columnLabels; // two blocks of 8
    QLabel* corners[2] = {};
    QWidget* view = nullptr;
    Arrangement current;
    bool relayouting = false;
};
