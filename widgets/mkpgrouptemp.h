/*
 * Declares the temperature chart widget. Its group and settings pointers are only stored by the
 * setters, which do not repaint; the painter reads them on the next paint.
 */
#pragma once

#include <QWidget>

class MKPGroup;
struct MKPSettings;

namespace Ui {
class MKPGroupTemp;
}

// Bar chart of each battery's temperature deviation from its group's average temperature.
class MKPGroupTemp : public QWidget
{
    Q_OBJECT
public:
    explicit MKPGroupTemp(QWidget* parent = nullptr);
    ~MKPGroupTemp() override;

    void setGroup(MKPGroup* g) { group = g; }
    void setSettings(MKPSettings* s) { settings = s; }
    void showValues(bool show);
    bool valuesShown() const { return showValuesFlag; }

signals:
    // Carries a width no smaller than minimumWidthAtStart.
    void needParentWidthResize(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::MKPGroupTemp* ui;
    MKPGroup* group = nullptr;
    MKPSettings* settings = nullptr;
    bool showValuesFlag = false;
    int minimumWidthAtStart;
};
