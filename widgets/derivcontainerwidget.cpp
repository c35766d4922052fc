#include "derivcontainerwidget.h"
#include "ui_derivcontainerwidget.h"

#include "groupcontainerwidget.h"
#include "resizablescrollarea.h"

#include <QPainter>
#include <QSpacerItem>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>

DerivContainerWidget::DerivContainerWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::DerivContainerWidget)
{
    ui->setupUi(this);
}

DerivContainerWidget::~DerivContainerWidget()
{
    delete ui;
}

void DerivContainerWidget::setVBoxLayout(QVBoxLayout* layout)
{
    if (vLayout || !layout)
        return;
    setLayout(layout);
    vLayout = layout;
}

void DerivContainerWidget::setScrollArea(ResizableScrollArea* area)
{
    if (scrollArea || !area)
        return;
    scrollArea = area;
    connect(area, &ResizableScrollArea::resized, this, &DerivContainerWidget::setSpacerSize);
}

void DerivContainerWidget::addContainer(GroupContainerWidget* container)
{
    if (!vLayout)
        return;
    vLayout->addWidget(container);
    lastContainer = container;
}

void DerivContainerWidget::addSpacer()
{
    if (bottomSpacer || !vLayout)
        return;
    bottomSpacer = new QSpacerItem(50, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    vLayout->addItem(bottomSpacer);
}

// Blank space under the last group: as high as the view less that group, so that the group can
// be scrolled up to the top edge.
void DerivContainerWidget::setSpacerSize(QSize size)
{
    if (!bottomSpacer || !lastContainer)
        return;
    bottomSpacer->changeSize(bottomSpacer->sizeHint().width(),
                             std::max(0, size.height() - lastContainer->height()),
                             QSizePolicy::Minimum, QSizePolicy::Minimum);
    vLayout->invalidate();
}

void DerivContainerWidget::setSizeHint(QSize size)
{
    hint = QSize(size.width(), vLayout ? vLayout->minimumSize().height() : size.height());
}

QSize DerivContainerWidget::minimumSizeHint() const
{
    // The height follows the layout as it is now: the spacer under the last group changes with
    // the view's height after the width was fixed.
    if (vLayout)
        return QSize(hint.width(), vLayout->minimumSize().height());
    return hint;
}

void DerivContainerWidget::paintEvent(QPaintEvent*)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}
