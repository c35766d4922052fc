/*
 * Builds and refreshes the Modbus service panel. It has two parts: a parameter grid with a title,
 * read value, input and write button per row, and a grid of channels each showing a voltage and a
 * temperature. The constructor creates every widget into public members, so other code reads the
 * inputs and fills the labels directly, while the methods here format and place values.
 * setLinkState recolours the address row, showSensorRecord fills the value labels and synchronises
 * the line-parameter boxes, and showChannels and setChannelNames refresh the channel grid.
 */
#include "modbus_setting_widget.h"

#include "widgets/numbertext.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// Voltage word 0 together with temperature word 2550 marks a channel without a sensor and shows
// "-" for its voltage; temperature 2550 alone already shows "-" for the temperature.
constexpr quint16 noSensorVoltage = 0;
constexpr quint16 noSensorTemperature = 2550; // 255.0 degC

// Style of the title labels of one colour band; valueStyle differs only in the larger font.
// setLinkState reuses both to recolour the address row.
QString titleStyle(const char* background)
{
    return QStringLiteral("QLabel{background:%1; font-size:15px; font-weight: bold}")
        .arg(QLatin1String(background));
}

QString valueStyle(const char* background)
{
    return QStringLiteral("QLabel{background:%1; font-size:20px; font-weight: bold}")
        .arg(QLatin1String(background));
}

// Framed, right-aligned and 35 px high, so the titles line up down column 0 of the parameter grid.
QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFrameShape(QFrame::Box);
    l->setFixedHeight(35);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLabel* valueLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Fixed at 80x38, so each channel cell matches the 38 px height of the channel number labels.
QLabel* channelLabel(const char* style, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setStyleSheet(QLatin1String(style));
    l->setFixedSize(80, 38);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setLineWidth(3);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPushButton* writeButton(QWidget* parent)
{
    auto* b = new QPushButton(QObject::tr("Записать"), parent);
    b->setFixedWidth(80);
    return b;
}

} // namespace

Modbus_Setting_Widget::Modbus_Setting_Widget(QWidget* parent) : QWidget(parent)
{
    separatorLine = new QFrame(this);
    separatorLine->setFrameShape(QFrame::HLine);
    separatorLine->setFrameShadow(QFrame::Sunken);
    // The page scrolls within the page stack: its height must not become the height of every
    // other page of the window.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("panelScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's width, while a taller content scrolls instead of
    // stretching the window.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    mainLayout = new QVBoxLayout(content);
    mainLayout->setSpacing(5);
    // Both grids have no parent yet; mainLayout takes them over when they are added at the end of
    // the constructor.
    parameterGrid = new QGridLayout;
    parameterGrid->setSpacing(5);
    parameterGrid->setAlignment(Qt::AlignTop);
    channelGrid = new QGridLayout;
    channelGrid->setSpacing(5);
    channelGrid->setAlignment(Qt::AlignTop);

    // Row 0: the device shown and its connection state.
    addressTitle = titleLabel(tr("Адрес датчика"), this);
    addressTitle->setStyleSheet(QStringLiteral("QLabel{font-size:15px; font-weight: bold}"));
    addressValue = valueLabel(this);
    // The shown address starts as "1"; SensorParameterWriter::slaveAddress reads this text as the
    // target of writes.
    addressValue->setText(QStringLiteral("1"));
    addressValue->setFixedWidth(200);
    addressValue->setStyleSheet(QStringLiteral("QLabel{font-size:20px; font-weight: bold;}"));
    // Text and colour look like Connected, but stateApplied is false, so the first setLinkState
    // call repaints even for Connected.
    linkState = new QLabel(tr("Есть связь"), this);
    linkState->setStyleSheet(QStringLiteral("QLabel{background:#63DB93}"));
    linkState->setAlignment(Qt::AlignCenter);
    linkState->setFrameShape(QFrame::Box);

    // Rows 1..3: identification.
    addressRegisterTitle = titleLabel(tr("Регистр адреса"), this);
    addressRegisterValue = valueLabel(this);
    addressRegisterEdit = new QLineEdit(this);
    // The 1..247 range is the one SensorParameterWriter::valueOf enforces before writing.
    addressRegisterEdit->setToolTip(tr("от 1 до 247"));
    addressRegisterWrite = writeButton(this);
    firmwareTitle = titleLabel(tr("Версия ПО"), this);
    firmwareValue = valueLabel(this);
    protocolTitle = titleLabel(tr("Версия протокола"), this);
    protocolValue = valueLabel(this);

    // Rows 4..7: calibration.
    sensorNumberTitle = titleLabel(tr("№ датчика для калибровки"), this);
    sensorNumberValue = valueLabel(this);
    sensorNumberEdit = new QLineEdit(this);
    // The same hint is shown as a tooltip and as the label of its own grid row below.
    sensorNumberEdit->setToolTip(tr("0 - головной, 255 - широковещательный"));
    sensorNumberWrite = writeButton(this);
    sensorNumberHint = new QLabel(tr("0 - головной, 255 - широковещательный"), this);
    sensorNumberHint->setStyleSheet(QStringLiteral("QLabel{font-size:12px}"));
    sensorNumberHint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    calibrationTitle = titleLabel(tr("Напряжение калибровки, В"), this);
    calibrationValue = valueLabel(this);
    calibrationEdit = new QLineEdit(this);
    calibrationEdit->setToolTip(tr("от 2.00 до 15.00"));
    calibrationWrite = writeButton(this);
    tempCorrectionTitle = titleLabel(tr("Поправка T, °С"), this);
    tempCorrectionValue = valueLabel(this);
    tempCorrectionEdit = new QLineEdit(this);
    tempCorrectionEdit->setToolTip(tr("от -10 до +10"));
    tempCorrectionWrite = writeButton(this);

    // Rows 8..10: the device's own line parameters.
    baudTitle = titleLabel(tr("Скорость"), this);
    baudValue = valueLabel(this);
    baudCombo = new QComboBox(this);
    // Rates as text: showSensorRecord selects the device's rate by exact text match, and valueOf
    // writes currentText().toInt(); 38400 still fits a 16-bit word.
    baudCombo->addItems({"2400", "4800", "9600", "19200", "38400"});
    baudWrite = writeButton(this);
    parityTitle = titleLabel(tr("Четность"), this);
    parityValue = valueLabel(this);
    parityCombo = new QComboBox(this);
    // The order none, odd, even is the register value itself: showSensorRecord selects by the read
    // code and valueOf writes currentIndex().
    parityCombo->addItems({tr("Нет"), tr("Нечетно (Odd)"), tr("Четное (Even)")});
    parityWrite = writeButton(this);
    stopBitsTitle = titleLabel(tr("Стоп-биты"), this);
    stopBitsValue = valueLabel(this);
    stopBitsCombo = new QComboBox(this);
    // valueOf sends these texts as the integers 1 and 2.
    stopBitsCombo->addItems({"1", "2"});
    stopBitsWrite = writeButton(this);

    // Three colour bands, each pairing three titles with their three values; the address row
    // belongs to none, because setLinkState colours it by link state.
    const struct
    {
        const char* colour;
        QList<QLabel*> titles;
        QList<QLabel*> values;
    } bands[] = {
        {"#D7D7D7",
         {addressRegisterTitle, firmwareTitle, protocolTitle},
         {addressRegisterValue, firmwareValue, protocolValue}},
        {"#B2B9C9",
         {sensorNumberTitle, calibrationTitle, tempCorrectionTitle},
         {sensorNumberValue, calibrationValue, tempCorrectionValue}},
        {"#B2CCC1",
         {baudTitle, parityTitle, stopBitsTitle},
         {baudValue, parityValue, stopBitsValue}},
    };
    for (const auto& band : bands) {
        for (QLabel* l : band.titles)
            l->setStyleSheet(titleStyle(band.colour));
        for (QLabel* l : band.values)
            l->setStyleSheet(valueStyle(band.colour));
    }
    // Index 0 stands until a sensor record selects the device's values.
    for (QComboBox* c : {baudCombo, parityCombo, stopBitsCombo}) {
        c->setStyleSheet(QStringLiteral("QComboBox{font-size:15px}"));
        c->setCurrentIndex(0);
    }

    // The index in this table is the grid row, with columns title, value, input and button; null
    // cells stay empty, so inserting an entry shifts every row below it.
    const struct
    {
        QLabel* title;
        QLabel* value;
        QWidget* input;
        QWidget* button;
    } rows[] = {
        {addressTitle, addressValue, linkState, nullptr},
        {addressRegisterTitle, addressRegisterValue, addressRegisterEdit, addressRegisterWrite},
        {firmwareTitle, firmwareValue, nullptr, nullptr},
        {protocolTitle, protocolValue, nullptr, nullptr},
        {sensorNumberTitle, sensorNumberValue, sensorNumberEdit, sensorNumberWrite},
        {sensorNumberHint, nullptr, nullptr, nullptr},
        {calibrationTitle, calibrationValue, calibrationEdit, calibrationWrite},
        {tempCorrectionTitle, tempCorrectionValue, tempCorrectionEdit, tempCorrectionWrite},
        {baudTitle, baudValue, baudCombo, baudWrite},
        {parityTitle, parityValue, parityCombo, parityWrite},
        {stopBitsTitle, stopBitsValue, stopBitsCombo, stopBitsWrite},
    };
    for (int r = 0; r < int(sizeof rows / sizeof rows[0]); ++r) {
        parameterGrid->addWidget(rows[r].title, r, 0);
        if (rows[r].value)
            parameterGrid->addWidget(rows[r].value, r, 1);
        if (rows[r].input)
            parameterGrid->addWidget(rows[r].input, r, 2);
        if (rows[r].button)
            parameterGrid->addWidget(rows[r].button, r, 3);
    }
    // The spacer in column 4 takes all spare width, keeping columns 0..3 at their natural sizes.
    horizontalSpacer = new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    parameterGrid->addItem(horizontalSpacer, 0, 4);

    // Channel k goes to row k % 10 of block k / 10, each block using three columns: channel 23 is
    // row 3 of block 2, in columns 6, 7 and 8. The three lists are appended in k order, so index k
    // addresses channel k in each of them.
    for (int k = 0; k < channelCount; ++k) {
        auto* number = new QLabel(QString::number(k), this);
        number->setStyleSheet(QStringLiteral("QLabel{font-size: 20px}"));
        number->setMinimumWidth(40);
        number->setMaximumWidth(170);
        number->setFixedHeight(38);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLabel* voltage =
            channelLabel("QLabel{background:#AFF2FF; font-weight: bold; font-size:15px;}", this);
        QLabel* temperature =
            channelLabel("QLabel{background:#C1FFBA; font-weight: bold; font-size:15px;}", this);
        const int block = k / channelsPerBlock;
        const int row = k % channelsPerBlock;
        channelGrid->addWidget(number, row, 3 * block);
        channelGrid->addWidget(voltage, row, 3 * block + 1);
        channelGrid->addWidget(temperature, row, 3 * block + 2);
        channelNumberLabels.append(number);
        channelVoltageLabels.append(voltage);
        channelTemperatureLabels.append(temperature);
    }

    // Object names as the members, for style sheets and tests.
    const struct
    {
        QWidget* widget;
        const char* name;
    } named[] = {
        {addressTitle, "addressTitle"},
        {addressValue, "addressValue"},
        {linkState, "linkState"},
        {addressRegisterTitle, "addressRegisterTitle"},
        {addressRegisterValue, "addressRegisterValue"},
        {addressRegisterEdit, "addressRegisterEdit"},
        {addressRegisterWrite, "addressRegisterWrite"},
        {firmwareTitle, "firmwareTitle"},
        {firmwareValue, "firmwareValue"},
        {protocolTitle, "protocolTitle"},
        {protocolValue, "protocolValue"},
        {sensorNumberTitle, "sensorNumberTitle"},
        {sensorNumberValue, "sensorNumberValue"},
        {sensorNumberEdit, "sensorNumberEdit"},
        {sensorNumberWrite, "sensorNumberWrite"},
        {sensorNumberHint, "sensorNumberHint"},
        {calibrationTitle, "calibrationTitle"},
        {calibrationValue, "calibrationValue"},
        {calibrationEdit, "calibrationEdit"},
        {calibrationWrite, "calibrationWrite"},
        {tempCorrectionTitle, "tempCorrectionTitle"},
        {tempCorrectionValue, "tempCorrectionValue"},
        {tempCorrectionEdit, "tempCorrectionEdit"},
        {tempCorrectionWrite, "tempCorrectionWrite"},
        {baudTitle, "baudTitle"},
        {baudValue, "baudValue"},
        {baudCombo, "baudCombo"},
        {baudWrite, "baudWrite"},
        {parityTitle, "parityTitle"},
        {parityValue, "parityValue"},
        {parityCombo, "parityCombo"},
        {parityWrite, "parityWrite"},
        {stopBitsTitle, "stopBitsTitle"},
        {stopBitsValue, "stopBitsValue"},
        {stopBitsCombo, "stopBitsCombo"},
        {stopBitsWrite, "stopBitsWrite"},
    };
    for (const auto& n : named)
        n.widget->setObjectName(QLatin1String(n.name));

    mainLayout->addLayout(parameterGrid);
    mainLayout->addWidget(separatorLine);
    mainLayout->addLayout(channelGrid);
    // The stretch keeps both grids at the top when the content is shorter than the scroll area.
    mainLayout->addStretch(1);
}

QList<QLabel*> Modbus_Setting_Widget::valueLabels() const
{
    // The nine labels in record order, fields 0..8; addressValue and linkState are not among them
    // and so are never cleared.
    return {addressRegisterValue, firmwareValue, protocolValue, sensorNumberValue, calibrationValue,
            tempCorrectionValue,  baudValue,     parityValue,   stopBitsValue};
}

QString Modbus_Setting_Widget::linkStateText(LinkState state)
{
    // Every enumerator returns from the switch; the null string below is reached only for a value
    // outside the enum.
    switch (state) {
    case LinkState::Waiting:
        return tr("Ожидает");
    case LinkState::NoAnswer:
        return tr("Нет связи");
    case LinkState::Connected:
        return tr("Есть связь");
    case LinkState::NotPolled:
        return tr("Не опрашивается");
    }
    return QString();
}

void Modbus_Setting_Widget::setLinkState(LinkState state)
{
    // Called on every step of the polling cycle; a style sheet set again re-polishes the label.
    if (stateApplied && state == shownState)
        return;
    // The first call always paints, because stateApplied starts false.
    stateApplied = true;
    // Waiting and NotPolled share this colour; only NoAnswer and Connected get their own.
    const char* colour = "#919191"; // waiting, not polled
    if (state == LinkState::NoAnswer)
        colour = "#FF7373";
    else if (state == LinkState::Connected)
        colour = "#63DB93";
    shownState = state;
    linkState->setText(linkStateText(state));
    addressTitle->setStyleSheet(titleStyle(colour));
    addressValue->setStyleSheet(valueStyle(colour));
    linkState->setStyleSheet(
        QStringLiteral("QLabel{background:%1; font-size:15px}").arg(QLatin1String(colour)));
}

void Modbus_Setting_Widget::clearValues()
{
    for (QLabel* l : valueLabels())
        l->clear();
    clearChannels();
}

void Modbus_Setting_Widget::clearChannels()
{
    // Indexing up to channelCount relies on the constructor having put exactly channelCount labels
    // in each list.
    for (int k = 0; k < channelCount; ++k) {
        channelVoltageLabels[k]->clear();
        channelTemperatureLabels[k]->clear();
    }
}

QString Modbus_Setting_Widget::parityText(const QString& field)
{
    // Only the exact texts "0", "1" and "2" map; anything else, including an empty text, gives a
    // null string, which lets the caller tell an unknown code apart.
    if (field == QLatin1String("0"))
        return tr("Нет");
    if (field == QLatin1String("1"))
        return QStringLiteral("Odd");
    if (field == QLatin1String("2"))
        return QStringLiteral("Even");
    return QString();
}

void Modbus_Setting_Widget::showSensorRecord(const QStringList& record)
{
    // A missing field reads as empty, so a short or empty record clears labels instead of indexing
    // past its end.
    const auto field = [&record](int i) { return i < record.size() ? record.at(i) : QString(); };
    addressRegisterValue->setText(field(0));
    firmwareValue->setText(field(1));
    protocolValue->setText(field(2));
    sensorNumberValue->setText(field(3));
    calibrationValue->setText(field(4));
    tempCorrectionValue->setText(field(5));
    baudValue->setText(field(6));
    const QString parity = parityText(field(7));
    // A known code shows its name and an empty field clears the label; any other text leaves the
    // previous parity on screen.
    if (!parity.isNull())
        parityValue->setText(parity);
    else if (field(7).isEmpty())
        parityValue->clear(); // not read yet
    stopBitsValue->setText(field(8));

    // Key of the shown device and its three line values, such as "5|9600|0|1". The boxes are set
    // again only when the key changes, so an operator's pending choice survives repeated polls of
    // the same values, while another device or a changed reading overrides it.
    const QString from = addressValue->text() + QLatin1Char('|') + field(6) + QLatin1Char('|') +
                         field(7) + QLatin1Char('|') + field(8);
    if (from == lineChoicesFrom)
        return;
    lineChoicesFrom = from;
    // A rate that is not one of the items leaves the box as it is.
    const int baud = baudCombo->findText(field(6));
    if (baud >= 0)
        baudCombo->setCurrentIndex(baud);
    bool ok = false;
    const int parityIndex = field(7).toInt(&ok); // 0 none, 1 odd, 2 even: the box's order
    // Only a parsed code within the box's items moves the selection.
    if (ok && parityIndex >= 0 && parityIndex < parityCombo->count())
        parityCombo->setCurrentIndex(parityIndex);
    const int stopBits = stopBitsCombo->findText(field(8));
    if (stopBits >= 0)
        stopBitsCombo->setCurrentIndex(stopBits);
}

QString Modbus_Setting_Widget::channelVoltageText(quint16 voltage, quint16 temperature)
{
    // Words 1234 and 253 give 12.34 followed by the unit; words 0 and 2550 give "-"; a voltage of
    // 0 with a real temperature still shows 0.00.
    if (voltage == noSensorVoltage && temperature == noSensorTemperature)
        return QStringLiteral("-");
    return cFormat("%.2f", voltage * 0.01) + QStringLiteral(" B");
}

QString Modbus_Setting_Widget::channelTemperatureText(quint16 temperature)
{
    if (temperature == noSensorTemperature)
        return QStringLiteral("-");
    // Word 253 gives 25.3 °C; 2550 means no sensor whatever the voltage.
    return cFormat("%.1f", temperature * 0.1) + QStringLiteral(" °C");
}

void Modbus_Setting_Widget::setChannelNames(const QStringList& names)
{
    for (int k = 0; k < channelCount; ++k) {
        // value() gives an empty string past the list's end, so a shorter list leaves the
        // remaining channels showing their number alone.
        const QString name = names.value(k);
        // The escaped name goes inside a span, so the label renders it as rich text in a smaller
        // font: channel 3 named "53 (3/11)" shows 3 followed by that name.
        const QString text = name.isEmpty()
                                 ? QString::number(k)
                                 : QStringLiteral("%1 <span style=\"font-size:12px\">%2</span>")
                                       .arg(k)
                                       .arg(name.toHtmlEscaped());
        // Labels are set only on a change, so repeated calls with the same names leave them
        // untouched.
        if (channelNumberLabels[k]->text() != text)
            channelNumberLabels[k]->setText(text);
    }
}

void Modbus_Setting_Widget::showChannels(const quint16* voltage, const quint16* temperature)
{
    for (int k = 0; k < channelCount; ++k) {
        // Both arrays must hold at least channelCount words; nothing here checks their length.
        channelVoltageLabels[k]->setText(channelVoltageText(voltage[k], temperature[k]));
        channelTemperatureLabels[k]->setText(channelTemperatureText(temperature[k]));
    }
}
