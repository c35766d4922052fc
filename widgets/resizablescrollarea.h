#pragma once

#include <QScrollArea>
#include <QVector>

class DerivContainerWidget;
class GroupContainerWidget;
class QVBoxLayout;

namespace Ui {
class ResizableScrollArea;
}

// Scroll area of the deviations page. Keeps the width each group's charts want and makes its
// content as wide as the widest of them, scrolling horizontally when the view is narrower.
class ResizableScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ResizableScrollArea(QWidget* parent = nullptr);
    ~ResizableScrollArea() override;

    void setVBoxLayout(QVBoxLayout* layout);
    void addGroupContainer(GroupContainerWidget* container, int groupId);
    void addSpacer();

    DerivContainerWidget* content() const { return contentWidget; }
    QVector<int> wantedWidths() const { return wanted; }

signals:
    void resized(QSize newSize);

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void handleChildResizeNeed(int width, int groupId);

private:
    Ui::ResizableScrollArea* ui;
    DerivContainerWidget* contentWidget;
    QVBoxLayout* vLayout = nullptr;
    QVector<int> wanted;
    int initialWidth = 0;
};
