/*
 * Declares the voltage chart widget. setGroup and setSettings only store their pointers, so a
 * change shows on the next paint.
 */
#pragma once

#include <QWidget>

class MKPGroup;
struct MKPSettings;

namespace Ui {
class MKPGroupVolt;
}

// Bar chart of each battery's voltage deviation from its group's average voltage.
class MKPGroupVolt : public QWidget
{
    Q_OBJECT
public:
    explicit MKPGroupVolt(QWidget* parent = nullptr);
    ~MKPGroupVolt() override;

    void setGroup(MKPGroup* g) { group = g; }
    void setSettings(MKPSettings* s) { settings = s; }
    void showValues(bool show);
    bool valuesShown() const { return showValuesFlag; }

signals:
    // Emitted from paintEvent only when the painted width differs from the current one.
    void needParentWidthResize(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::MKPGroupVolt* ui;
    MKPGroup* group = nullptr;
    MKPSettings* settings = nullptr;
    bool showValuesFlag = false;
    int minimumWidthAtStart;
};
