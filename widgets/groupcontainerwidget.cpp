/*
 * Holds one group's label and its voltage and temperature charts. It forwards the group, the
 * settings and the show-values switch to both charts, and repaints both on updateValues(). Width
 * requests from either chart are merged, so needResize with the group's id goes out once per new
 * width.
 */
#include "groupcontainerwidget.h"
#include "ui_groupcontainerwidget.h"

#include "model/mkpgroup.h"

GroupContainerWidget::GroupContainerWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::GroupContainerWidget)
{
    ui->setupUi(this);
    // Starting from the current width means a request for that same width emits nothing.
    lastWidth = width();
    connect(ui->mkp_group_volt_widget, &MKPGroupVolt::needParentWidthResize, this,
            &GroupContainerWidget::handleChildResize);
    connect(ui->mkp_group_temp_widget, &MKPGroupTemp::needParentWidthResize, this,
            &GroupContainerWidget::handleChildResize);
}

GroupContainerWidget::~GroupContainerWidget()
{
    delete ui;
}

void GroupContainerWidget::setGroupLabel(const QString& text)
{
    ui->lb_group_number->setText(text);
}

QString GroupContainerWidget::groupLabel() const
{
    return ui->lb_group_number->text();
}

void GroupContainerWidget::setGroup(MKPGroup* g)
{
    ui->mkp_group_volt_widget->setGroup(g);
    ui->mkp_group_temp_widget->setGroup(g);
    group = g;
}

void GroupContainerWidget::setSettings(MKPSettings* s)
{
    ui->mkp_group_volt_widget->setSettings(s);
    ui->mkp_group_temp_widget->setSettings(s);
}

void GroupContainerWidget::showValues(bool show)
{
    ui->mkp_group_volt_widget->showValues(show);
    ui->mkp_group_temp_widget->showValues(show);
}

void GroupContainerWidget::updateValues()
{
    // repaint() paints both charts immediately instead of scheduling an update.
    ui->mkp_group_volt_widget->repaint();
    ui->mkp_group_temp_widget->repaint();
}

MKPGroupVolt* GroupContainerWidget::voltChart() const
{
    return ui->mkp_group_volt_widget;
}

MKPGroupTemp* GroupContainerWidget::tempChart() const
{
    return ui->mkp_group_temp_widget;
}

// Both charts of the group ask for the same width: pass it on once.
void GroupContainerWidget::handleChildResize(int w)
{
    // Without a group there is no id to send. A repeat of the last width is dropped, so when the
    // second chart asks for the width the first already requested, nothing more is sent.
    if (!group || w == lastWidth)
        return;
    lastWidth = w;
    emit needResize(w, group->id());
}
