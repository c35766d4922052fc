#pragma once

#include "mqttsettings.h"

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// The MQTT section of the settings page: the broker, the site's name in the topics, the login
// and TLS, and a line that tells how publishing stands.
class MqttSettingsWidget : public QGroupBox
{
    Q_OBJECT
public:
    explicit MqttSettingsWidget(QWidget* parent = nullptr);

    void setSettings(const MqttSettings& settings);
    MqttSettings settings() const;

public slots:
    void setConnected(bool connected);
    void showProblem(const QString& text);

private:
    void showState();

    QLineEdit* hostEdit;
    QSpinBox* portBox;
    QLineEdit* siteEdit;
    QLineEdit* userEdit;
    QLineEdit* passwordEdit;
    QCheckBox* tlsBox;
    QLineEdit* caFileEdit;
    QLabel* stateLabel;
    bool connected = false;
    QString problem;
};
