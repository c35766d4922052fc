/*
 * Paints the temperature deviation chart through DeviationChartPainter on each paint event.
 * Whenever the width the painter returns differs from the current one, it asks the parent for a
 * new width.
 */
#include "mkpgrouptemp.h"
#include "ui_mkpgrouptemp.h"

#include "deviationchartpainter.h"

#include <algorithm>

MKPGroupTemp::MKPGroupTemp(QWidget* parent) : QWidget(parent), ui(new Ui::MKPGroupTemp)
{
    ui->setupUi(this);
    // Read once after setupUi; it floors every width request.
    minimumWidthAtStart = minimumWidth();
}

MKPGroupTemp::~MKPGroupTemp()
{
    delete ui;
}

void MKPGroupTemp::showValues(bool show)
{
    showValuesFlag = show;
    repaint();
}

void MKPGroupTemp::paintEvent(QPaintEvent*)
{
    const DeviationChartPainter painter(DeviationChartPainter::Temperature, group, settings,
                                        showValuesFlag, minimumWidthAtStart);
    const int wanted = painter.paint(this);
    if (wanted != width())
        emit needParentWidthResize(std::max(wanted, minimumWidthAtStart));
}
