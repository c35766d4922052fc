#pragma once

#include <QSize>
#include <QWidget>

class GroupContainerWidget;
class QSpacerItem;
class QVBoxLayout;
class ResizableScrollArea;

namespace Ui {
class DerivContainerWidget;
}

// Content of the deviations page: the group containers one below the other, and a spacer under
// the last one so that it can be scrolled up to the top of the view.
class DerivContainerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DerivContainerWidget(QWidget* parent = nullptr);
    ~DerivContainerWidget() override;

    void setVBoxLayout(QVBoxLayout* layout);
    void setScrollArea(ResizableScrollArea* area);
    void addContainer(GroupContainerWidget* container);
    void addSpacer();
    void setSizeHint(QSize size);
    QSize minimumSizeHint() const override;

    QSpacerItem* spacer() const { return bottomSpacer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void setSpacerSize(QSize size);

private:
    Ui::DerivContainerWidget* ui;
    QSpacerItem* bottomSpacer = nullptr;
    ResizableScrollArea* scrollArea = nullptr;
    GroupContainerWidget* lastContainer = nullptr;
    QVBoxLayout* vLayout = nullptr;
    QSize hint{-1, -1};
};
