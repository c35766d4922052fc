/*
 * Lays out a fixed grid of rows by columns of tiles, with row labels, per-block column labels and
 * corner labels, scaled to fill a watched view widget. arrange computes an Arrangement from a view
 * size alone, with no side effects. relayout stores that result in current, sets the minimum size,
 * resizes the widget and calls place, which positions every child from current. A resize of the
 * view, seen through the event filter, triggers relayout; the widget's own resize triggers only
 * place. Until setView is given a view, current keeps its default values.
 */
#include "tilegridwidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace {

const int margin = 4;
const int blockGap = 24;

} // namespace

TileGridWidget::Arrangement TileGridWidget::arrange(const QSize& view, int labelWidth,
                                                    int headerHeight)
{
    // The room left for tiles and labels after the margins, and after the header row vertically.
    const int w = view.width() - 2 * margin;
    const int h = view.height() - 2 * margin - headerHeight;
    // The largest scale at which b blocks of rows fit the view.
    auto fitting = [&](int b, int shownRows) {
        // Example with w 800, h 600 and labelWidth 80: one block gives min(720/640, 600/1040) ≈
        // 0.577, and two blocks give min(616/1280, 600/520) ≈ 0.481, so one block wins. It is
        // below minScale, so the scrolling fallback picks min(1.125, 600/520) ≈ 1.125.
        const qreal across =
            (w - b * labelWidth - (b - 1) * blockGap) / qreal(b * columns * baseTile.width());
        const qreal down = h / qreal(shownRows * baseTile.height());
        return std::min(across, down);
    };
    Arrangement a;
    const qreal one = fitting(1, rows);
    const qreal two = fitting(2, rows / 2);
    // On a tie, one block is kept.
    a.blocks = two > one ? 2 : 1;
    // Only the upper bound is applied here, so fits can still see a scale that is too small.
    a.scale = std::min(std::max(one, two), maxScale);
    a.fits = a.scale >= minScale;
    if (!a.fits) {
        // One block that scrolls: as large as shows half of the rows at once, still readable.
        a.blocks = 1;
        a.scale = std::max(minScale, std::min(fitting(1, rows / 2), maxScale));
    }
    // The tile size is rounded to whole pixels, and content is built from the rounded size so that
    // it matches what place lays out.
    a.tile = QSize(qRound(baseTile.width() * a.scale), qRound(baseTile.height() * a.scale));
    const int blockRows = rows / a.blocks;
    a.content = QSize(a.blocks * (labelWidth + columns * a.tile.width()) +
                          (a.blocks - 1) * blockGap + 2 * margin,
                      headerHeight + blockRows * a.tile.height() + 2 * margin);
    return a;
}

TileGridWidget::TileGridWidget(QWidget* parent) : QWidget(parent)
{
    // Slots stay null until setTile fills them; place skips null slots.
    tiles.resize(rows * columns);
    for (int r = 0; r < rows; ++r) {
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        rowLabels.append(label);
    }
    // Both blocks' labels always exist; place hides the second set when only one block is shown.
    for (int b = 0; b < 2; ++b) {
        corners[b] = new QLabel(this);
        corners[b]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (int c = 0; c < columns; ++c) {
            auto* label = new QLabel(QString::number(c + 1), this);
            label->setAlignment(Qt::AlignCenter);
            columnLabels.append(label);
        }
    }
}

void TileGridWidget::setTile(int row, int column, QWidget* tile)
{
    tile->setParent(this);
    // The grid decides the size.
    tile->setMinimumSize(0, 0);
    tile->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Tiles are stored row by row, the same indexing that place uses.
    tiles[row * columns + column] = tile;
    place();
}

void TileGridWidget::setCornerText(const QString& text)
{
    corners[0]->setText(text);
    corners[1]->setText(text);
}

void TileGridWidget::setView(QWidget* v)
{
    // The filter moves to the new view, so only that view's resizes trigger relayout.
    if (view)
        view->removeEventFilter(this);
    view = v;
    if (view)
        view->installEventFilter(this);
    relayout();
}

int TileGridWidget::labelWidth() const
{
    // Wide enough for the labels of both operating modes.
    const QFontMetrics fm(rowLabels.first()->font());
    return std::max(fm.horizontalAdvance(QStringLiteral("МСД №15")),
                    fm.horizontalAdvance(QStringLiteral("№ 120"))) +
           12;
}

int TileGridWidget::headerHeight() const
{
    return QFontMetrics(columnLabels.first()->font()).height() + 6;
}

bool TileGridWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view && event->type() == QEvent::Resize)
        relayout();
    // The event is passed on, not consumed, so the view still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void TileGridWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void TileGridWidget::relayout()
{
    // resize below can resize the view in turn, and that would re-enter relayout through the event
    // filter; the flag stops this.
    if (!view || relayouting)
        return;
    relayouting = true;
    current = arrange(view->size(), labelWidth(), headerHeight());
    // Larger than the view only when it does not fit: the scroll area then scrolls.
    const QSize least = current.fits ? QSize(0, 0) : current.content;
    setMinimumSize(least);
    // Fills at least the view, and grows past it only when the minimum size demands it.
    resize(view->size().expandedTo(least));
    place();
    relayouting = false;
}

void TileGridWidget::place()
{
    const Arrangement& a = current;
    const int lw = labelWidth();
    const int hh = headerHeight();
    const int blockRows = rows / a.blocks;
    const int blockWidth = lw + columns * a.tile.width();
    // Centres the content horizontally. A width of 1000 with content 900 gives 54; content wider
    // than the widget keeps the left edge at margin.
    const int left = std::max(margin, (width() - a.content.width()) / 2 + margin);
    for (int b = 0; b < 2; ++b) {
        const bool shown = b < a.blocks;
        const int x0 = left + b * (blockWidth + blockGap);
        corners[b]->setVisible(shown);
        corners[b]->setGeometry(x0, margin, lw - 6, hh);
        for (int c = 0; c < columns; ++c) {
            QLabel* label = columnLabels.at(b * columns + c);
            label->setVisible(shown);
            label->setGeometry(x0 + lw + c * a.tile.width(), margin, a.tile.width(), hh);
        }
    }
    for (int r = 0; r < rows; ++r) {
        // With two blocks, blockRows is 8, so rows 8 to 15 go to the second block.
        const int b = r / blockRows;
        const int x0 = left + b * (blockWidth + blockGap);
        const int y = margin + hh + (r % blockRows) * a.tile.height();
        rowLabels.at(r)->setGeometry(x0, y, lw, a.tile.height());
        for (int c = 0; c < columns; ++c)
            if (QWidget* tile = tiles.at(r * columns + c))
                tile->setGeometry(x0 + lw + c * a.tile.width(), y, a.tile.width(), a.tile.height());
    }
}
