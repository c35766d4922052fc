/*
 * Chart view for the trend: a horizontal rubber band zooms on a left drag, the wheel zooms around
 * the pointer, and a right or middle drag pans. Press, move and release share the panning flag and
 * the last pointer position, and anything not handled here goes to QChartView.
 */
#include "trendchartview.h"

#include <QMouseEvent>
#include <QWheelEvent>

using namespace QtCharts;

TrendChartView::TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    setRubberBand(QChartView::HorizontalRubberBand);
    setRenderHint(QPainter::Antialiasing);
}

void TrendChartView::wheelEvent(QWheelEvent* event)
{
    // 0.8 and 1.25 multiply to 1, so one notch in and one notch out restore the span.
    const double factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
    const QRectF area = chart()->plotArea();
    // A pointer outside the plot area anchors the zoom at the nearest edge.
    const double x = qBound(area.left(), event->position().x(), area.right());
    // Zoom about the pointer: the time under it stays where it is.
    QRectF r = area;
    r.setWidth(area.width() * factor);
    // Example: plot left 100, width 400, pointer at 300, factor 0.8: the new width is 320 and the
    // left edge 300 − 200 × 0.8 = 140, so the pointer stays halfway across.
    r.moveLeft(x - (x - area.left()) * factor);
    chart()->zoomIn(r);
    event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        panning = true;
        lastPos = event->pos();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TrendChartView::mouseMoveEvent(QMouseEvent* event)
{
    if (panning) {
        const QPoint d = event->pos() - lastPos;
        lastPos = event->pos();
        // Negated, so dragging to the right brings earlier times into view.
        chart()->scroll(-d.x(), 0);
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void TrendChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (panning) {
        panning = false;
        unsetCursor();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}
