#pragma once

#include "model/battery.h"

#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>

class MKPGroup;
class QLabel;

// The tile of one battery on the values page: a picture coloured by the alarm state (blinking
// while an alarm is unconfirmed; a "!" badge, black while unconfirmed, white once confirmed), the
// voltage and temperature, and in the Modbus mode the battery's group and number. It follows its
// battery (showBattery) and paints everything itself from pictures drawn once for all tiles and
// cached texts, so a blink costs one blit. Its drawing is designed at 80 x 65 and scales to
// whatever size the grid gives it.
class MKPWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MKPWidget(QWidget* parent = nullptr);
    ~MKPWidget() override;

    // Loads the pictures shared by all tiles from the working directory; each look is drawn
    // from them once, when a tile first shows it. Call once before the first tile is made.
    static void initGraphics();

    // Its battery changed: the tile reads what the change concerns.
    void showBattery(const Battery& battery, BatteryChange change);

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
    // Group and number shown in the Modbus mode.
    void setPositionText(const QString& text);
    // No data from the cell: a hatched grey picture with this text (for example "НЕТ СВЯЗИ")
    // in place of the values; an empty text returns to the values. While unconfirmed it blinks
    // and carries the badge like any other alarm.
    void setNoData(const QString& reason);
    // The no-data text for a battery's loss of data; empty when its values come.
    static QString noDataText(DataLoss why);

    bool isElementEnabled() const { return enabled; }
    bool hidesWithoutGroup() const { return hideWithoutGroup; }
    MKPState getWorkState() const { return workState; }
    bool isConfirmed() const { return confirmed; }
    QString voltageText() const;
    QString temperatureText() const;
    QString positionText() const;
    QString noDataReason() const { return noData; }

    // True while the tile shows an unconfirmed alarm: it blinks and carries the badge.
    bool isBlinking() const;

    // How large the drawing is against its 80 x 65 design, and the font of the voltage.
    qreal drawingScale() const { return scale; }
    QFont valueFont() const { return voltageFont; }

    static QImage batt_grey;
    static QImage batt_green;
    static QImage batt_yellow;
    static QImage batt_red;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int groupId() const;
    // A rectangle of the 80 x 65 design on the tile as it is now.
    QRect area(const QRect& base) const;
    bool isBlank() const;
    const QPixmap& currentPicture() const;
    void updateToolTip();
    void setValueTexts(const QString& volt, const QString& temp);
    void followBlink();

    // The tile's font, larger and bold: the voltage at the design size.
    QFont baseVoltageFont() const;

    // Hidden holders of the texts, found by name ("lb_voltage", "lb_temperature", "lb_mb").
    QLabel* voltageLabel;
    QLabel* temperatureLabel;
    QLabel* positionLabel;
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
    QString noData;

    qreal scale = 1.0;
    QPoint origin;
    QFont voltageFont;
    QFont temperatureFont;
    QFont positionFont;

    // Laid out once per change, drawn on every paint.
    QStaticText voltageLine;
    QStaticText temperatureLine;
    QStaticText positionLine;
    QStaticText noDataLines[2];

    bool followsBlink = false;
    QMetaObject::Connection blinkConnection;
};
