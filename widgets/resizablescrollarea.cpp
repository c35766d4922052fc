#include "resizablescrollarea.h"
#include "ui_resizablescrollarea.h"

#include "derivcontainerwidget.h"
#include "groupcontainerwidget.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

ResizableScrollArea::ResizableScrollArea(QWidget* parent)
    : QScrollArea(parent), ui(new Ui::ResizableScrollArea)
{
    ui->setupUi(this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    contentWidget = new DerivContainerWidget;
    contentWidget->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255)"));
}

ResizableScrollArea::~ResizableScrollArea()
{
    // Until a layout is set the content is nobody's child.
    if (!contentWidget->parent())
        delete contentWidget;
    delete ui;
}

void ResizableScrollArea::setVBoxLayout(QVBoxLayout* layout)
{
    vLayout = layout;
    contentWidget->setVBoxLayout(layout);
    setWidget(contentWidget);
    contentWidget->setScrollArea(this);
    repaint();
    initialWidth = width();
}

void ResizableScrollArea::addGroupContainer(GroupContainerWidget* container, int groupId)
{
    if (groupId < 0)
        return;
    contentWidget->addContainer(container);
    if (wanted.size() < groupId + 1)
        wanted.resize(groupId + 1);
    wanted[groupId] = container->width();
    connect(container, &GroupContainerWidget::needResize, this,
            &ResizableScrollArea::handleChildResizeNeed);
}

void ResizableScrollArea::addSpacer()
{
    if (vLayout)
        contentWidget->addSpacer();
}

void ResizableScrollArea::handleChildResizeNeed(int w, int groupId)
{
    if (groupId < 0 || groupId >= wanted.size() || wanted[groupId] == w)
        return;
    wanted[groupId] = w;
    const int m = wanted.isEmpty() ? 0 : *std::max_element(wanted.cbegin(), wanted.cend());
    const int widest = std::max(m, initialWidth);
    // Only the content grows: the area itself keeps the size its page gives it, so the view
    // scrolls sideways when it is narrower and widens with the window.
    contentWidget->setSizeHint(QSize(widest, vLayout ? vLayout->minimumSize().height() : 0));
    contentWidget->updateGeometry();
    // The content's wish reaches only the viewport; the area re-reads it for its scroll bars.
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &relayout);
}

void ResizableScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    emit resized(event->size());
}
