#pragma once

#include "model/battery.h"

#include <QWidget>

class MKPGroup;

// The battery tile of the values page. Placeholder until the tile is built: it keeps the values
// its battery pushes into it.
class MKPWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MKPWidget(QWidget* parent = nullptr);

    static void initGraphics();

    void setWorkState(MKPState state);
    void setVoltage(double v);
    void setTemperature(double t);
    void setMSD(int msd);
    void setMKP(int mkp);
    void setSerialNumOfBatt(int n);
    void setGroup(MKPGroup* group);
    void setSettings(MKPSettings* settings);
    void enableElement(bool enabled);
    void hideIfWithoutGroup(bool hide);
    void setIsConfirmed(bool confirmed);

    bool isElementEnabled() const { return enabled; }
    bool hidesWithoutGroup() const { return hideWithoutGroup; }

private:
    MKPState workState = Off;
    MKPSettings* settings = nullptr;
    bool enabled = true;
    double temperature = 0.0;
    double voltage = 0.0;
    int msd = 0;
    int mkp = 0;
    int serialNum = 0;
    MKPGroup* group = nullptr;
    bool hideWithoutGroup = false;
    bool confirmed = false;
};
