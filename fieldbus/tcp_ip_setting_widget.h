#pragma once

#include <QWidget>

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The communication page: the choice between the gateway over TCP ("Ethernet") and the serial
// port ("Com"). The main window places its serial-port selector into comGrid and makes the two
// boxes behave as exclusive choices.
class TCP_IP_Setting_Widget : public QWidget
{
    Q_OBJECT
public:
    // A private address the operator replaces with the gateway's own.
    static constexpr const char* defaultGatewayAddress = "192.168.1.200";
    static constexpr const char* defaultGatewayPort = "1002";

    explicit TCP_IP_Setting_Widget(QWidget* parent = nullptr);

    QVBoxLayout* mainLayout;
    QGroupBox* ethernetBox;
    QGridLayout* ethernetGrid;
    QLabel* ipLabel;
    QLineEdit* ipEdit;
    QLabel* portLabel;
    QLineEdit* portEdit;
    QGroupBox* comBox;
    QGridLayout* comGrid;
};
