#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QStringList;
class QVBoxLayout;

// Service page for one Modbus device (the device of one battery group): whether it answers the
// polling cycle, what the cycle last read of its identification and parameters, its channels,
// and the fields and "Записать" buttons of the parameter writes. It keeps no data of its own;
// the main window refills it (MainWindow::resetModbusSensorInformation).
class Modbus_Setting_Widget : public QWidget
{
    Q_OBJECT
public:
    // Channels shown, ten per column block, blocks side by side.
    static constexpr int channelCount = 40;
    static constexpr int channelsPerBlock = 10;

    enum class LinkState
    {
        Waiting,   // no polling, or no answer from this device yet
        NoAnswer,  // the device's group stopped answering
        Connected, // polled and answering
        NotPolled, // polling runs, but no group uses this address
    };

    explicit Modbus_Setting_Widget(QWidget* parent = nullptr);

    void setLinkState(LinkState state);
    LinkState linkStateShown() const { return shownState; }
    // Empties the nine value labels and the channel labels.
    void clearValues();
    void clearChannels();
    // Fills the value labels from a device's nine sensor texts (fields 0..8). The line-speed,
    // parity and stop-bit boxes take the device's values when they first arrive or change, and
    // otherwise keep what the operator chose.
    void showSensorRecord(const QStringList& record);
    // Channel k from its voltage word voltage[k] (0.01 V) and temperature word temperature[k]
    // (0.1 degC); both arrays hold channelCount words.
    void showChannels(const quint16* voltage, const quint16* temperature);
    // The cell each channel feeds, named as everywhere ("53 (3/11)"); empty: none.
    void setChannelNames(const QStringList& names);

    static QString channelVoltageText(quint16 voltage, quint16 temperature);
    static QString channelTemperatureText(quint16 temperature);
    // "Нет", "Odd", "Even" for the parity register's text; a null string for anything else.
    static QString parityText(const QString& field);
    static QString linkStateText(LinkState state);

    QFrame* separatorLine;
    QVBoxLayout* mainLayout;
    QGridLayout* parameterGrid;
    QGridLayout* channelGrid;

    QLabel* addressTitle;
    QLabel* addressValue;
    QLabel* linkState;
    QLabel* addressRegisterTitle;
    QLabel* addressRegisterValue;
    QLineEdit* addressRegisterEdit;
    QPushButton* addressRegisterWrite;
    QLabel* firmwareTitle;
    QLabel* firmwareValue;
    QLabel* protocolTitle;
    QLabel* protocolValue;
    QLabel* sensorNumberTitle;
    QLabel* sensorNumberValue;
    QLineEdit* sensorNumberEdit;
    QPushButton* sensorNumberWrite;
    QLabel* sensorNumberHint;
    QLabel* calibrationTitle;
    QLabel* calibrationValue;
    QLineEdit* calibrationEdit;
    QPushButton* calibrationWrite;
    QLabel* tempCorrectionTitle;
    QLabel* tempCorrectionValue;
    QLineEdit* tempCorrectionEdit;
    QPushButton* tempCorrectionWrite;
    QLabel* baudTitle;
    QLabel* baudValue;
    QComboBox* baudCombo;
    QPushButton* baudWrite;
    QLabel* parityTitle;
    QLabel* parityValue;
    QComboBox* parityCombo;
    QPushButton* parityWrite;
    QLabel* stopBitsTitle;
    QLabel* stopBitsValue;
    QComboBox* stopBitsCombo;
    QPushButton* stopBitsWrite;

    QList<QLabel*> channelVoltageLabels;
    QList<QLabel*> channelTemperatureLabels;
    QList<QLabel*> channelNumberLabels;
    QSpacerItem* horizontalSpacer;

private:
    QList<QLabel*> valueLabels() const;
    LinkState shownState = LinkState::Connected;
    bool stateApplied = false; // the initial look is none of the four states
    QString lineChoicesFrom;   // device and values the port boxes were last set from
};
