#include "mkpwidget.h"

MKPWidget::MKPWidget(QWidget* parent) : QWidget(parent)
{
    setFixedSize(80, 65);
}

void MKPWidget::initGraphics() {}

void MKPWidget::setWorkState(MKPState state)
{
    workState = state;
    update();
}

void MKPWidget::setVoltage(double v)
{
    voltage = v;
}
void MKPWidget::setTemperature(double t)
{
    temperature = t;
}
void MKPWidget::setMSD(int v)
{
    msd = v;
}
void MKPWidget::setMKP(int v)
{
    mkp = v;
}
void MKPWidget::setSerialNumOfBatt(int n)
{
    serialNum = n;
}
void MKPWidget::setGroup(MKPGroup* g)
{
    group = g;
}
void MKPWidget::setSettings(MKPSettings* s)
{
    settings = s;
}
void MKPWidget::enableElement(bool e)
{
    enabled = e;
    update();
}
void MKPWidget::hideIfWithoutGroup(bool h)
{
    hideWithoutGroup = h;
    update();
}
void MKPWidget::setIsConfirmed(bool c)
{
    confirmed = c;
    update();
}
