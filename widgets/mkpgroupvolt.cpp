/*
 * Paints the voltage deviation chart the way the temperature chart is painted: the painter draws
 * it and returns a width, and any difference from the current width is signalled upwards.
 */
#include "mkpgroupvolt.h"
#include "ui_mkpgroupvolt.h"

#include "deviationchartpainter.h"

#include <algorithm>

MKPGroupVolt::MKPGroupVolt(QWidget* parent) : QWidget(parent), ui(new Ui::MKPGroupVolt)
{
    ui->setupUi(this);
    ui->label->adjustSize(); // the designed width cuts the title off in larger fonts
    // Taken after the label is resized, as the floor for width requests.
    minimumWidthAtStart = minimumWidth();
}

MKPGroupVolt::~MKPGroupVolt()
{
    delete ui;
}

void MKPGroupVolt::showValues(bool show)
{
    showValuesFlag = show;
    repaint();
}

void MKPGroupVolt::paintEvent(QPaintEvent*)
{
    const DeviationChartPainter painter(DeviationChartPainter::Voltage, group, settings,
                                        showValuesFlag, minimumWidthAtStart);
    const int wanted = painter.paint(this);
    if (wanted != width())
        emit needParentWidthResize(std::max(wanted, minimumWidthAtStart));
}
