/*
 * Builds the MQTT group box's form and converts between its fields and an MqttSettings value.
 * setSettings fills the fields and clears any shown problem. settings() reads the fields back,
 * trimmed except for user and password. setConnected and showProblem update the state that
 * showState renders into the bottom label, and the CA-file field is editable only while TLS is
 * checked.
 */
#include "mqttsettingswidget.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QSysInfo>

MqttSettingsWidget::MqttSettingsWidget(QWidget* parent) : QGroupBox(tr("Публикация MQTT"), parent)
{
    setObjectName(QStringLiteral("groupBox_mqtt"));
    auto* form = new QFormLayout(this);

    hostEdit = new QLineEdit(this);
    hostEdit->setObjectName(QStringLiteral("lineEdit_mqttHost"));
    hostEdit->setPlaceholderText(tr("пусто: публикация выключена"));
    portBox = new QSpinBox(this);
    portBox->setObjectName(QStringLiteral("sb_mqttPort"));
    // The range matches the 1..65535 that readMqttSetting accepts, so any value read back is a
    // valid port.
    portBox->setRange(1, 65535);
    portBox->setValue(MqttSettings().port);
    siteEdit = new QLineEdit(this);
    siteEdit->setObjectName(QStringLiteral("lineEdit_mqttSite"));
    siteEdit->setPlaceholderText(QSysInfo::machineHostName());
    userEdit = new QLineEdit(this);
    userEdit->setObjectName(QStringLiteral("lineEdit_mqttUser"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("lineEdit_mqttPassword"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    tlsBox = new QCheckBox(tr("шифровать соединение (TLS)"), this);
    tlsBox->setObjectName(QStringLiteral("chb_mqttTls"));
    caFileEdit = new QLineEdit(this);
    caFileEdit->setObjectName(QStringLiteral("lineEdit_mqttCaFile"));
    caFileEdit->setPlaceholderText(tr("пусто: сертификаты системы"));
    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("lb_mqttState"));
    stateLabel->setWordWrap(true);

    form->addRow(tr("Брокер:"), hostEdit);
    form->addRow(tr("Порт:"), portBox);
    form->addRow(tr("Объект:"), siteEdit);
    form->addRow(tr("Пользователь:"), userEdit);
    form->addRow(tr("Пароль:"), passwordEdit);
    form->addRow(QString(), tlsBox);
    form->addRow(tr("Сертификат центра:"), caFileEdit);
    form->addRow(stateLabel);

    // toggled fires only on a change, and the box starts unchecked, so the CA field is disabled
    // explicitly below for the initial state.
    connect(tlsBox, &QCheckBox::toggled, caFileEdit, &QWidget::setEnabled);
    caFileEdit->setEnabled(false);
    showState();
}

void MqttSettingsWidget::setSettings(const MqttSettings& s)
{
    hostEdit->setText(s.host);
    portBox->setValue(s.port);
    siteEdit->setText(s.site);
    userEdit->setText(s.user);
    passwordEdit->setText(s.password);
    tlsBox->setChecked(s.tls);
    caFileEdit->setText(s.caFile);
    // setChecked emits toggled only when the state changes, so the CA field's enabled state is
    // also set directly here.
    caFileEdit->setEnabled(s.tls);
    problem.clear();
    showState();
}

MqttSettings MqttSettingsWidget::settings() const
{
    MqttSettings s;
    s.host = hostEdit->text().trimmed();
    s.port = portBox->value();
    s.site = siteEdit->text().trimmed();
    s.user = userEdit->text();
    s.password = passwordEdit->text();
    s.tls = tlsBox->isChecked();
    s.caFile = caFileEdit->text().trimmed();
    return s;
}

void MqttSettingsWidget::setConnected(bool on)
{
    connected = on;
    // A connection wipes any earlier problem; a lost connection keeps the last problem text for
    // showState.
    if (on)
        problem.clear();
    showState();
}

void MqttSettingsWidget::showProblem(const QString& text)
{
    problem = text;
    showState();
}

void MqttSettingsWidget::showState()
{
    QString text;
    // Priority: an empty host shows the off text whatever the connection or problem, then
    // connected, then the last problem, otherwise the waiting text. The host comes from the edit,
    // so this follows what is typed, not what was applied.
    if (hostEdit->text().trimmed().isEmpty())
        text = tr("Публикация выключена");
    else if (connected)
        text = tr("Соединение с брокером установлено");
    else if (!problem.isEmpty())
        text = problem;
    else
        text = tr("Нет соединения с брокером; события сохраняются до его появления");
    stateLabel->setText(text);
    // The label is red only while a problem is stored and there is no connection.
    stateLabel->setStyleSheet(!problem.isEmpty() && !connected ? QStringLiteral("color: red")
                                                               : QString());
}
