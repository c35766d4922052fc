/*
 * Builds the communication page: a checkable Ethernet box with address and port edits filled from
 * the class defaults, above a checkable Com box whose grid is left empty.
 */
#include "tcp_ip_setting_widget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TCP_IP_Setting_Widget::TCP_IP_Setting_Widget(QWidget* parent) : QWidget(parent)
{
    mainLayout = new QVBoxLayout(this);
    // Top alignment keeps both boxes stacked at the top instead of spread over the page's height.
    mainLayout->setAlignment(Qt::AlignTop);

    ethernetBox = new QGroupBox(tr("Ethernet"), this);
    ethernetBox->setObjectName(QStringLiteral("ethernetBox"));
    ethernetBox->setCheckable(true);
    // Starts unchecked while Com starts checked, so the serial port is the first choice; an
    // unchecked group box disables the edits inside it.
    ethernetBox->setChecked(false);
    ethernetGrid = new QGridLayout(ethernetBox);

    ipLabel = new QLabel(tr("IP адрес: "), ethernetBox);
    ipEdit = new QLineEdit(QString::fromLatin1(defaultGatewayAddress), ethernetBox);
    ipEdit->setObjectName(QStringLiteral("ipEdit"));
    portLabel = new QLabel(tr("Порт: "), ethernetBox);
    portEdit = new QLineEdit(QString::fromLatin1(defaultGatewayPort), ethernetBox);
    portEdit->setObjectName(QStringLiteral("portEdit"));
    // A Maximum size policy keeps labels and edits at their size hint rather than stretched across
    // the box.
    for (QWidget* w : {static_cast<QWidget*>(ipLabel), static_cast<QWidget*>(ipEdit),
                       static_cast<QWidget*>(portLabel), static_cast<QWidget*>(portEdit)})
        w->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    ethernetGrid->addWidget(ipLabel, 0, 0);
    ethernetGrid->addWidget(ipEdit, 0, 1);
    ethernetGrid->addWidget(portLabel, 1, 0);
    ethernetGrid->addWidget(portEdit, 1, 1);

    comBox = new QGroupBox(tr("Com"), this);
    comBox->setObjectName(QStringLiteral("comBox"));
    comBox->setCheckable(true);
    comBox->setChecked(true);
    comGrid = new QGridLayout(comBox);

    mainLayout->addWidget(ethernetBox);
    mainLayout->addWidget(comBox);
}
