/*
 * Draws one group's voltage or temperature deviation chart. paint() draws the background, then the
 * zero line and the group average. Each battery then gets a bar from the zero line, scaled by its
 * deviation from the average against the emergency threshold on that side, coloured by its state
 * and labelled with its position. Last come the warning and emergency lines with their values.
 * scale(), deviation(), state() and height() choose the voltage or temperature fields, and the
 * static helpers hold the geometry so it can be checked on its own.
 */
#include "deviationchartpainter.h"

#include "model/battery.h"
#include "model/mkpgroup.h"

#include <QPainter>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QColor lineGrey(215, 215, 215);
const QColor warningColour(255, 171, 52);
const QColor emergencyColour(255, 75, 21);

// printf conversions on purpose: the decimal separator follows the process's numeric locale.
QString number(const char* format, double value)
{
    // snprintf truncates anything longer than the buffer rather than writing past it.
    char buf[14];
    std::snprintf(buf, sizeof buf, format, value);
    return QString::fromLatin1(buf);
}

// trunc(v) as pixels, kept within [lo, hi]; a threshold of 0 or a NaN must not reach an int
// conversion.
int pixels(double v, int lo, int hi)
{
    // A NaN gives 0. An infinity from dividing by a zero threshold is clamped to lo or hi before
    // truncation.
    if (std::isnan(v))
        return 0;
    return int(std::trunc(std::clamp(v, double(lo), double(hi))));
}

// Labels are placed in rectangles lower than a line of text: centre them there without
// cutting the glyphs off.
constexpr int labelFlags = Qt::AlignVCenter | Qt::TextDontClip;

} // namespace

DeviationChartPainter::DeviationChartPainter(Quantity quantity, MKPGroup* group,
                                             const MKPSettings* settings, bool showValues,
                                             int minimumWidth)
    : quantity(quantity), group(group), settings(settings), showValues(showValues),
      minimumWidth(minimumWidth)
{
}

int DeviationChartPainter::barWidth(int n, int minimumWidth)
{
    if (n < 1)
        return 10;
    // n below 1 returns before the division. Example: 20 batteries in a 600 px chart give (600 -
    // 80) / 20 = 26; few batteries cap at 50, many floor at 10.
    return std::clamp((minimumWidth - 4 * n) / n, 10, 50);
}

int DeviationChartPainter::barSpan(int n, int w)
{
    if (n < 1)
        return 0;
    if (n <= 99)
        return (w + 4) * n;
    // This matches gap(): the first 99 bars take w+4 each, and later ones take w+8. Example: w =
    // 10 and n = 120 give 14·99 + 18·21 = 1764.
    return (w + 4) * 99 + (w + 8) * (n - 99);
}

int DeviationChartPainter::barHeight(double d, double highEmergency, double lowEmergency)
{
    const bool above = d > 0;
    // Example: d = 0.03 against a high emergency of 0.1 gives 0.3·50 = 15, so the bar is 16. A
    // deviation of exactly 0 is not above, so it gives p = 0 and a one-pixel bar below the line.
    const double r = d / (above ? highEmergency : lowEmergency) * pixelsPerEmergency;
    // Truncate towards zero, then one pixel more, so that a deviation of 0 still shows.
    const int p = pixels(r, -maxBarHeight, maxBarHeight);
    const int bar = above ? p + 1 : p - 1;
    // The extra pixel can push 75 to 76, hence the second clamp.
    return std::clamp(bar, -maxBarHeight, maxBarHeight);
}

QColor DeviationChartPainter::stateColor(int state)
{
    switch (state) {
    case Off:
        return lineGrey;
    case Normal:
        return QColor(37, 197, 12);
    case Warning:
        return warningColour;
    case Emergency:
        return emergencyColour;
    default:
        // paint skips a battery whose state gives an invalid colour.
        return QColor();
    }
}

DeviationChartPainter::Scale DeviationChartPainter::scale() const
{
    Scale s;
    const MKPSettings& t = *settings;
    // Warning lines may sit up to 150 px from the zero line. Example: a 0.05 warning against a 0.1
    // emergency lies 25 px away.
    const int big = 2 * maxBarHeight;
    if (quantity == Voltage) {
        s.upperWarning = pixels(
            t.voltHighWarningThreshold / t.voltHighEmergencyThreshold * pixelsPerEmergency, 0, big);
        s.lowerWarning = pixels(
            t.voltLowWarningThreshold / t.voltLowEmergencyThreshold * pixelsPerEmergency, 0, big);
        s.upperWarningText = number("+%3.1f", t.voltHighWarningThreshold);
        s.lowerWarningText = number("-%3.1f", t.voltLowWarningThreshold);
        s.upperEmergencyText = number("+%3.1f", t.voltHighEmergencyThreshold);
        s.lowerEmergencyText = number("-%3.1f", t.voltLowEmergencyThreshold);
    } else {
        s.upperWarning =
            pixels(t.tempWarningThreshold / t.tempEmergencyThreshold * pixelsPerEmergency, 0, big);
        // Temperature has one warning threshold for both sides, so the lower line mirrors the
        // upper one.
        s.lowerWarning = s.upperWarning;
        s.upperWarningText = number("+%3.1f", t.tempWarningThreshold);
        s.lowerWarningText = number("-%3.1f", t.tempWarningThreshold);
        s.upperEmergencyText = number("+%3.1f", t.tempEmergencyThreshold);
        s.lowerEmergencyText = number("-%3.1f", t.tempEmergencyThreshold);
    }
    return s;
}

double DeviationChartPainter::average() const
{
    return quantity == Voltage ? group->getAverageVoltage() : group->getAverageTemperature();
}

double DeviationChartPainter::deviation(double avg, int index) const
{
    const Battery* b = group->getBattery(index);
    // Called only after paint has found the battery at this index.
    return (quantity == Voltage ? b->getVolt() : b->getTemperature()) - avg;
}

int DeviationChartPainter::state(int index) const
{
    const Battery* b = group->getBattery(index);
    return quantity == Voltage ? b->getStateVoltage() : b->getStateTemperature();
}

int DeviationChartPainter::height(double d) const
{
    if (quantity == Voltage)
        return barHeight(d, settings->voltHighEmergencyThreshold,
                         settings->voltLowEmergencyThreshold);
    // Temperature uses one emergency threshold both above and below the average.
    return barHeight(d, settings->tempEmergencyThreshold, settings->tempEmergencyThreshold);
}

int DeviationChartPainter::paint(QWidget* widget) const
{
    QPainter p(widget);
    QStyleOption opt;
    opt.initFrom(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, widget);
    const QPen textPen = p.pen();

    // Without settings, only the background is drawn and a fixed width is returned.
    if (!settings)
        return blankWantedWidth;

    const Scale sc = scale();
    int x = barsStartX;
    // This default end applies only when there is no group.
    int lineEnd = widget->width() - linesStartX;

    if (group) {
        const int n = group->getSize();
        int w = 10;
        if (showValues) {
            w = barWidth(n, minimumWidth);
            // Example: 20 bars of width 26 end at 150 + 600 = 750, or at minimumWidth if that is
            // larger.
            lineEnd = std::max(barsStartX + barSpan(n, w), minimumWidth);
        } else {
            // Without values no bars are drawn, x stays at 150, and paint returns 250.
            lineEnd = std::max(0, minimumWidth);
        }

        p.setPen(QPen(lineGrey, 2));
        p.drawLine(linesStartX, zeroLineY, lineEnd, zeroLineY);
        if (n > 0) {
            const double avg = average();
            p.setPen(textPen);
            // The average sits left of the lines, in a box centred on the zero line's y of 90.
            p.drawText(QRect(60, 85, 30, 10), Qt::AlignRight | labelFlags,
                       number(quantity == Voltage ? "%4.2f" : "%3.1f", avg));

            if (showValues) {
                // Position numbers wider than their bar's column would run into their
                // neighbours (two and three digits over narrow bars): draw those smaller.
                const QFont normalFont = p.font();
                QFont smallFont = normalFont;
                smallFont.setPointSizeF(std::max(6.0, normalFont.pointSizeF() * 0.75));
                const QFontMetrics normalMetrics(normalFont);
                for (int i = 0; i < n; ++i) {
                    if (!group->getBattery(i))
                        continue;
                    const int st = state(i);
                    const QColor colour = stateColor(st);
                    if (!colour.isValid())
                        continue;
                    const int g = gap(i);
                    int top, rows, labelEdge;
                    bool up = true;
                    // A battery that is off gets a 4-pixel grey block across the zero line,
                    // whatever its value.
                    if (st == Off) {
                        top = zeroLineY - 2;
                        rows = 4;
                        labelEdge = top;
                    } else {
                        const int h = height(deviation(avg, i));
                        // Positive bars end on the zero line and grow upward. Negative ones start
                        // just above it and grow downward by -h rows.
                        if (h > 0) {
                            top = zeroLineY + 1 - h;
                            rows = h;
                            labelEdge = top;
                        } else {
                            top = zeroLineY - 1;
                            rows = -h;
                            labelEdge = top + rows;
                            up = false;
                        }
                    }
                    p.fillRect(QRect(x + g, top, w, rows), colour);

                    // The label box spans the bar plus both gaps and sits 13 px above the bar's
                    // outer edge.
                    QRect label(x, labelEdge - 13, w + 2 * g, 10);
                    if (!up) // below the bar, unless that falls off the widget
                        label.moveTop(labelEdge + 13 > widget->height() - 1 ? zeroLineY - 1 - 13
                                                                            : labelEdge + 3);
                    const QString position = QString::number(i + 1);
                    p.setFont(normalMetrics.horizontalAdvance(position) + 2 > label.width()
                                  ? smallFont
                                  : normalFont);
                    p.setPen(textPen);
                    p.drawText(label, Qt::AlignHCenter | labelFlags, position);
                    // The step is bar plus both gaps, the same per-bar width barSpan counts.
                    x += w + 2 * g;
                }
            }
        }
    }

    // Position labels may have left the smaller font set, so the widget font is restored for the
    // threshold texts.
    p.setFont(widget->font());

    // Threshold lines with their values, in the lines' colours.
    const auto line = [&](const QColor& c, int y) {
        p.setPen(QPen(c, 1));
        p.drawLine(linesStartX, y, lineEnd, y);
    };
    // A warning line close to the zero line would put its value over the average's: keep the
    // two texts a line of text apart.
    const int textHeight = p.fontMetrics().height();
    line(warningColour, zeroLineY - sc.upperWarning);
    // Example: a warning 5 px from the zero line with a 15 px text height puts its text at 70
    // rather than 80, clear of the average.
    p.drawText(QRect(60, 85 - std::max(sc.upperWarning, textHeight), 30, 10),
               Qt::AlignRight | labelFlags, sc.upperWarningText);
    line(warningColour, zeroLineY + sc.lowerWarning);
    p.drawText(QRect(60, 85 + std::max(sc.lowerWarning, textHeight), 30, 10),
               Qt::AlignRight | labelFlags, sc.lowerWarningText);
    line(emergencyColour, zeroLineY - pixelsPerEmergency);
    p.drawText(QRect(100, 27, 30, 10), Qt::AlignLeft | labelFlags, sc.upperEmergencyText);
    line(emergencyColour, zeroLineY + pixelsPerEmergency);
    p.drawText(QRect(100, 143, 30, 10), Qt::AlignLeft | labelFlags, sc.lowerEmergencyText);

    // x is just past the last bar; 100 px is added to make the wanted width.
    return x + 100;
}
