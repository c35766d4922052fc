#pragma once

#include "model/battery.h"

#include <QImage>
#include <QMetaObject>
#include <QWidget>

class MKPGroup;
class QMovie;

namespace Ui {
class MKPWidget;
}

// The tile of one battery on the values page: a picture coloured by the alarm state (blinking
// while an alarm is unconfirmed), the voltage and temperature, and in the Modbus mode the
// battery's group and number. Its battery pushes every change into it.
class MKPWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MKPWidget(QWidget* parent = nullptr);
    ~MKPWidget() override;

    // Loads the pictures shared by all tiles from the working directory and starts the
    // animations. Call once before the first tile is made.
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

    // The animation the tile shows now, or null for a steady picture.
    QMovie* currentMovie() const;

    // Public so the polling cycle can write lb_mb.
    Ui::MKPWidget* ui;

    static QImage batt_grey;
    static QImage batt_green;
    static QImage batt_yellow;
    static QImage batt_red;
    static QMovie* batt_yellow_gif;
    static QMovie* batt_red_gif;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int groupId() const;
    bool isBlank() const;
    void updateToolTip();
    void syncLabels();
    void followAnimation();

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

    // Only a tile that shows an animation listens to its frames, so steady tiles cost
    // nothing while others blink.
    QMovie* followedMovie = nullptr;
    QMetaObject::Connection frameConnection;
};
