#pragma once

#include <QtCharts/QChartView>

// The trend's chart view: a drag with the left button zooms into the time span it covers, the
// wheel zooms around the pointer, a drag with the right or middle button pans.
class TrendChartView : public QtCharts::QChartView
{
    Q_OBJECT
public:
    explicit TrendChartView(QtCharts::QChart* chart, QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool panning = false;
    QPoint lastPos;
};
