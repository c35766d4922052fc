#pragma once

#include <QColor>
#include <QString>

class MKPGroup;
class QPainter;
class QWidget;
struct MKPSettings;

// Draws one group's deviation bar chart: the voltage and temperature charts share everything
// but the quantity they read. Plain class so the geometry can be checked without a window.
class DeviationChartPainter
{
public:
    enum Quantity
    {
        Voltage,
        Temperature
    };

    // Geometry in pixels, y downwards.
    static constexpr int zeroLineY = 90;
    static constexpr int pixelsPerEmergency = 50;
    static constexpr int maxBarHeight = 75;
    static constexpr int linesStartX = 100;
    static constexpr int barsStartX = 150;
    static constexpr int blankWantedWidth = 250;

    DeviationChartPainter(Quantity quantity, MKPGroup* group, const MKPSettings* settings,
                          bool showValues, int minimumWidth);

    // Paints onto the widget (its style-sheet background first) and returns the width the chart
    // wants for its bars.
    int paint(QWidget* widget) const;

    // Label of a threshold line: one decimal as a rule, more where one decimal would show another
    // value than the line stands for (a 0.05 V threshold must not read "+0.1").
    static QString thresholdText(char sign, double value);

    // Width of one bar for n batteries in a chart of the given minimum width: 10..50.
    static int barWidth(int n, int minimumWidth);
    // Pixels the n bars of width w take, gaps included.
    static int barSpan(int n, int w);
    // Gap on either side of the bar at 0-based position i.
    static int gap(int i) { return i <= 98 ? 2 : 4; }
    // Signed bar length for deviation d against the emergency thresholds above and below the
    // average; clamped to +-75, never 0.
    static int barHeight(double d, double highEmergency, double lowEmergency);
    // Bar colour of a state; invalid for a value that is no state.
    static QColor stateColor(int state);

private:
    struct Scale
    {
        int upperWarning = 0; // pixels above the zero line
        int lowerWarning = 0; // pixels below it
        QString upperWarningText, lowerWarningText, upperEmergencyText, lowerEmergencyText;
    };

    Scale scale() const;
    double average() const;
    double deviation(double average, int index) const;
    int state(int index) const;
    int height(double d) const;

    Quantity quantity;
    MKPGroup* group;
    const MKPSettings* settings;
    bool showValues;
    int minimumWidth;
};
