/*
 * The groups settings page: it fills its controls from the bound GlobalSettings store, battery
 * table and group list, lets the operator move batteries between the unassigned list and six group
 * lists, and on apply checks the entered values, writes them all back to the store, rebuilds group
 * membership, reports what changed and saves settings.xml. Some controls are built in code and
 * placed into the designer's layouts. The page also implements GroupAddressEditor, so the free
 * functions over group addresses reach its spin boxes through `current`, and it publishes itself
 * through `ssw`. Without a bound store, groups and batteries, loading fills only the lists and
 * applying stops after the checks.
 */
#include "groupssettingswindow.h"
#include "ui_groupssettingswindow.h"

#include "app/globals.h"
#include "config/batterylistwidgetitem.h"
#include "config/globalsettings.h"
#include "config/settingssnapshot.h"
#include "model/battery.h"
#include "model/mkpgroup.h"
#include "mqtt/mqttsettingswidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cmath>

// Off unless asked for (--verbose, QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcSettings, "tavrix.settings", QtInfoMsg)

GroupsSettingsWindow* ssw = nullptr;
// Device addresses to poll, refilled by set_mbDevAddrs after each apply.
QList<int> mbDevsAddrs;

namespace {

// Spin box holding the device address of group n = 1..6; null for a missing page or another n.
QSpinBox* addressSpin(const GroupsSettingsWindow* page, int n)
{
    if (!page || n < 1 || n > 6)
        return nullptr;
    Ui::GroupsSettingsWindow* ui = page->ui;
    QSpinBox* const boxes[] = {ui->sb_group1, ui->sb_group2, ui->sb_group3,
                               ui->sb_group4, ui->sb_group5, ui->sb_group6};
    // Group n sits at index n - 1, so n = 3 gives sb_group3.
    return boxes[n - 1];
}

// Spin box holding the first channel of group n = 1..6, built the same way as addressSpin.
QSpinBox* channelSpin(const GroupsSettingsWindow* page, int n)
{
    if (!page || n < 1 || n > 6)
        return nullptr;
    Ui::GroupsSettingsWindow* ui = page->ui;
    QSpinBox* const boxes[] = {ui->sb_d1, ui->sb_d2, ui->sb_d3, ui->sb_d4, ui->sb_d5, ui->sb_d6};
    return boxes[n - 1];
}

// The number as the operator reads it back on this page.
QString numberText(double value)
{
    // Six significant digits with trailing zeros dropped: 1.02 shows as "1.02", 3650.0000000000005
    // as "3650", and 1234567 as "1.23457e+06".
    return QString::number(value, 'g', 6);
}

} // namespace

GroupsSettingsWindow::GroupsSettingsWindow(QWidget* parent)
    : QWidget(parent), ui(new Ui::GroupsSettingsWindow)
{
    // setupUi must run before any ui-> access below; the page then registers itself in both
    // globals.
    ui->setupUi(this);
    ssw = this;
    current = this;

    buildModeBox();
    // The icon is loaded before buildSensorButtons because the buttons are created with it.
    settingIcon = QIcon(QStringLiteral("setting_icon.png"));
    buildSensorButtons();
    // This also moves the apply and cancel buttons below the new rows.
    buildLimitRows();
    // A column of its own in the scrolling part: the page keeps its size.
    mqttSettings = new MqttSettingsWidget(ui->scrollAreaWidgetContents);
    mqttSettings->setObjectName(QStringLiteral("mqttSettings"));
    ui->horizontalLayout_columns->addWidget(mqttSettings, 0, Qt::AlignTop);
    // The threshold frame has no minimum of its own: its rows decide it, and the page scrolls.

    for (int n = 0; n <= 6; ++n)
        groupList(n)->setSortingEnabled(true);

    // The text is read back in the C format, so the validator must not follow the desktop's
    // decimal comma.
    auto* sizeValidator = new QDoubleValidator(0.0, 100.0, 2, ui->lineEdit_journalSize);
    // Standard notation without exponents, range 0..100 with two decimals; a value such as 0.5
    // passes here and is refused later by validate.
    sizeValidator->setNotation(QDoubleValidator::StandardNotation);
    sizeValidator->setLocale(QLocale::c());
    ui->lineEdit_journalSize->setValidator(sizeValidator);
}

GroupsSettingsWindow::~GroupsSettingsWindow()
{
    // Each global is cleared only while it still points at this page, so a page registered later
    // keeps its registration.
    if (ssw == this)
        ssw = nullptr;
    if (current == this)
        current = nullptr;
    delete ui;
}

void GroupsSettingsWindow::buildModeBox()
{
    // The visible button lives in the group box; the other one is parented to the page and hidden.
    rbModeModbus = new QRadioButton(tr("Modbus"), ui->groupBox);
    rbModeModbus->setObjectName(QStringLiteral("rbModeModbus"));
    // The device-data mode has no visible control here; the button only mirrors the mode.
    rbModeTavrix = new QRadioButton(tr("Tavrix-х"), this);
    rbModeTavrix->setObjectName(QStringLiteral("rbModeTavrix"));
    rbModeTavrix->hide();
    // A QButtonGroup is exclusive by default, which ui_setModeModbus relies on.
    auto* modeButtons = new QButtonGroup(this);
    modeButtons->addButton(rbModeModbus);
    modeButtons->addButton(rbModeTavrix);

    lbBaudRate = new QLabel(tr("Скорость"), ui->groupBox);
    lbBaudRate->setObjectName(QStringLiteral("lbBaudRate"));
    cbBaudRate = new QComboBox(ui->groupBox);
    cbBaudRate->setObjectName(QStringLiteral("cbBaudRate"));
    cbBaudRate->addItems(GlobalSettings::baudRateTexts());
    // A preset index, so each selector shows something until loadSettings finds a matching stored
    // text.
    cbBaudRate->setCurrentIndex(3);

    lbParity = new QLabel(tr("Четность"), ui->groupBox);
    lbParity->setObjectName(QStringLiteral("lbParity"));
    cbParity = new QComboBox(ui->groupBox);
    cbParity->setObjectName(QStringLiteral("cbParity"));
    cbParity->addItems(GlobalSettings::parityTexts());
    cbParity->setCurrentIndex(1);

    lbStopBits = new QLabel(tr("Стоп-биты"), ui->groupBox);
    lbStopBits->setObjectName(QStringLiteral("lbStopBits"));
    cbStopBits = new QComboBox(ui->groupBox);
    cbStopBits->setObjectName(QStringLiteral("cbStopBits"));
    cbStopBits->addItems(GlobalSettings::stopBitTexts());
    cbStopBits->setCurrentIndex(0);

    // Created with the group box as parent, the grid becomes that box's layout.
    modeLayout = new QGridLayout(ui->groupBox);
    modeLayout->setObjectName(QStringLiteral("modeLayout"));
    modeLayout->addWidget(rbModeModbus, 0, 0, 1, 2);
    modeLayout->addWidget(lbBaudRate, 1, 0);
    modeLayout->addWidget(cbBaudRate, 1, 1);
    modeLayout->addWidget(lbParity, 2, 0);
    modeLayout->addWidget(cbParity, 2, 1);
    modeLayout->addWidget(lbStopBits, 3, 0);
    modeLayout->addWidget(cbStopBits, 3, 1);
    // The empty stretching row keeps the controls at the top of the box.
    modeLayout->setRowStretch(4, 1);
}

void GroupsSettingsWindow::buildSensorButtons()
{
    // Arrays of the rows and of the addresses of the six label and button fields, so one loop
    // creates and stores all six pairs.
    QHBoxLayout* const rows[] = {ui->horizontalLayout_title1, ui->horizontalLayout_title2,
                                 ui->horizontalLayout_title3, ui->horizontalLayout_title4,
                                 ui->horizontalLayout_title5, ui->horizontalLayout_title6};
    QLabel** const labels[] = {&lbSensorSettings1, &lbSensorSettings2, &lbSensorSettings3,
                               &lbSensorSettings4, &lbSensorSettings5, &lbSensorSettings6};
    QPushButton** const buttons[] = {&pbSensorSettings1, &pbSensorSettings2, &pbSensorSettings3,
                                     &pbSensorSettings4, &pbSensorSettings5, &pbSensorSettings6};
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(tr("Настройки:"), this);
        // Object names run from 1 to 6, matching the group numbers.
        label->setObjectName(QStringLiteral("lbSensorSettings%1").arg(i + 1));
        auto* button = new QPushButton(settingIcon, QString(), this);
        button->setObjectName(QStringLiteral("pbSensorSettings%1").arg(i + 1));
        button->setFixedWidth(30);
        rows[i]->addWidget(label);
        rows[i]->addWidget(button);
        *labels[i] = label;
        *buttons[i] = button;
    }
}

// Below the deviation thresholds of each column: the cell's own limits; the buttons stay last.
void GroupsSettingsWindow::buildLimitRows()
{
    // Builds one limit row at grid row r (label, edit, unit) and returns the edit; the tooltip
    // tells the operator that an empty field turns the limit off.
    const auto row = [this](QGridLayout* grid, int r, const QString& label, const QString& name,
                            const QString& unit) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMaximumWidth(60);
        edit->setToolTip(tr("пусто: предел не действует"));
        grid->addWidget(new QLabel(label, this), r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(new QLabel(unit, this), r, 2);
        return edit;
    };
    const QString volts = tr("В");
    const QString celsius = tr("°C");
    QGridLayout* const warning = ui->gridLayout_warning;
    // The apply button is taken out and put back at row 10 so it stays below the limit rows 6..8
    // and the auto-start box on row 9.
    warning->removeWidget(ui->pushButton_apply);
    lineEdit_warnAbsVoltLow =
        row(warning, 6, tr("Напряжение не ниже"), QStringLiteral("lineEdit_warnAbsVoltLow"), volts);
    lineEdit_warnAbsVoltHigh = row(warning, 7, tr("Напряжение не выше"),
                                   QStringLiteral("lineEdit_warnAbsVoltHigh"), volts);
    lineEdit_warnAbsTempHigh = row(warning, 8, tr("Температура не выше"),
                                   QStringLiteral("lineEdit_warnAbsTempHigh"), celsius);
    chb_autoStart = new QCheckBox(tr("Запускать опрос при старте"), this);
    chb_autoStart->setObjectName(QStringLiteral("chb_autoStart"));
    warning->addWidget(chb_autoStart, 9, 0, 1, 3);
    warning->addWidget(ui->pushButton_apply, 10, 0, 1, 3);

    QGridLayout* const crash = ui->gridLayout_crash;
    // The cancel button also goes to row 10; row 9 stays empty here, so both buttons sit on the
    // same row.
    crash->removeWidget(ui->pushButton_cancel);
    lineEdit_crashAbsVoltLow =
        row(crash, 6, tr("Напряжение не ниже"), QStringLiteral("lineEdit_crashAbsVoltLow"), volts);
    lineEdit_crashAbsVoltHigh =
        row(crash, 7, tr("Напряжение не выше"), QStringLiteral("lineEdit_crashAbsVoltHigh"), volts);
    lineEdit_crashAbsTempHigh = row(crash, 8, tr("Температура не выше"),
                                    QStringLiteral("lineEdit_crashAbsTempHigh"), celsius);
    crash->addWidget(ui->pushButton_cancel, 10, 0, 1, 3);
}

// GroupAddressEditor's readers and writers for n = 1..6; QSpinBox::setValue clamps to the box's
// range, so the shown value afterwards is the clamped one.
int GroupsSettingsWindow::shownAddress(int n) const
{
    return addressSpin(this, n)->value();
}

int GroupsSettingsWindow::shownChannel(int n) const
{
    return channelSpin(this, n)->value();
}

void GroupsSettingsWindow::showAddress(int n, int value)
{
    addressSpin(this, n)->setValue(value);
}

void GroupsSettingsWindow::showChannel(int n, int value)
{
    channelSpin(this, n)->setValue(value);
}

// Index 0 is the unassigned list and 1..6 are the groups; null for any other n.
QListWidget* GroupsSettingsWindow::groupList(int n) const
{
    QListWidget* const lists[] = {ui->listWidget_channels, ui->listWidget_group1,
                                  ui->listWidget_group2,   ui->listWidget_group3,
                                  ui->listWidget_group4,   ui->listWidget_group5,
                                  ui->listWidget_group6};
    return n >= 0 && n <= 6 ? lists[n] : nullptr;
}

QPushButton* GroupsSettingsWindow::sensorSettingsButton(int n) const
{
    QPushButton* const buttons[] = {pbSensorSettings1, pbSensorSettings2, pbSensorSettings3,
                                    pbSensorSettings4, pbSensorSettings5, pbSensorSettings6};
    return n >= 1 && n <= 6 ? buttons[n - 1] : nullptr;
}

QLabel* GroupsSettingsWindow::sensorSettingsLabel(int n) const
{
    QLabel* const labels[] = {lbSensorSettings1, lbSensorSettings2, lbSensorSettings3,
                              lbSensorSettings4, lbSensorSettings5, lbSensorSettings6};
    return n >= 1 && n <= 6 ? labels[n - 1] : nullptr;
}

// Rebuilds the page from the model: it empties all seven lists and creates one item per battery in
// the list of its group.
void GroupsSettingsWindow::loadSettings()
{
    for (int n = 0; n <= 6; ++n)
        groupList(n)->clear();

    if (batteries) {
        for (const QList<Battery>& row : qAsConst(*batteries)) {
            for (const Battery& b : row) {
                const int g = b.getGroupId();
                // A group id outside 1..6, such as 0 or 7, puts the battery in the unassigned
                // list.
                QListWidget* target = groupList(g >= 1 && g <= 6 ? g : 0);
                new BatteryListWidgetItem(b.getID(), b.getMSD(), b.getMKP(), target,
                                          BatteryListWidgetItem::ItemType);
            }
        }
    }

    if (!globalSettings)
        return;
    if (const MKPSettings* s = globalSettings->getMKPSettings()) {
        // Voltage thresholds are held in volts and shown in millivolts: 3.65 V shows as "3650".
        ui->lineEdit_warnUpperThreshold->setText(numberText(1000 * s->voltHighWarningThreshold));
        ui->lineEdit_warnLowerThreshold->setText(numberText(1000 * s->voltLowWarningThreshold));
        ui->lineEdit_warnTempThreshold->setText(numberText(s->tempWarningThreshold));
        ui->lineEdit_crashUpperThreshold->setText(numberText(1000 * s->voltHighEmergencyThreshold));
        ui->lineEdit_crashLowerThreshold->setText(numberText(1000 * s->voltLowEmergencyThreshold));
        ui->lineEdit_crashTempThreshold->setText(numberText(s->tempEmergencyThreshold));
    }
    ui->checkBox_warnSound->setChecked(globalSettings->warningAlarmActive());
    ui->checkBox_crashSound->setChecked(globalSettings->emergencyAlarmActive());
    ui->lineEdit_journalSize->setText(numberText(globalSettings->getJournalSize()));

    const struct
    {
        QComboBox* box;
        QString text;
    } selectors[] = {{cbBaudRate, globalSettings->GetBaudRate()},
                     {cbParity, globalSettings->GetParity()},
                     {cbStopBits, globalSettings->GetStopBit()}};
    for (const auto& sel : selectors) {
        // Exact, case-sensitive match; a stored text not in the selector leaves it at its current
        // index.
        const int i = sel.box->findText(sel.text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0)
            sel.box->setCurrentIndex(i);
    }

    for (int n = 1; n <= 6; ++n) {
        // setValue clamps, so the page may show less than the store when the store holds a value
        // outside the box's range.
        addressSpin(this, n)->setValue(globalSettings->deviceAddress(n));
        channelSpin(this, n)->setValue(globalSettings->firstChannel(n));
    }
    const AbsoluteLimits limits = globalSettings->absoluteLimits();
    const struct
    {
        QLineEdit* edit;
        double value;
    } limitFields[] = {{lineEdit_warnAbsVoltLow, limits.voltWarnLow},
                       {lineEdit_warnAbsVoltHigh, limits.voltWarnHigh},
                       {lineEdit_warnAbsTempHigh, limits.tempWarnHigh},
                       {lineEdit_crashAbsVoltLow, limits.voltCrashLow},
                       {lineEdit_crashAbsVoltHigh, limits.voltCrashHigh},
                       {lineEdit_crashAbsTempHigh, limits.tempCrashHigh}};
    for (const auto& f : limitFields)
        f.edit->setText(isLimitOn(f.value) ? numberText(f.value) : QString());
    chb_autoStart->setChecked(globalSettings->autoStart());
    mqttSettings->setSettings(globalSettings->getMqttSettings());
}

void GroupsSettingsWindow::ui_setModeModbus(bool modbus)
{
    // Both buttons share one exclusive group, so checking one unchecks the other.
    (modbus ? rbModeModbus : rbModeTavrix)->setChecked(true);
}

void GroupsSettingsWindow::ui_groupBox_setEnabled(bool enabled)
{
    ui->groupBox->setEnabled(enabled);
}

// With a store bound, the addresses come from it; otherwise they come from the spin boxes of the
// groups whose lists are not empty, in group order.
void GroupsSettingsWindow::set_mbDevAddrs()
{
    mbDevsAddrs.clear();
    if (globalSettings) {
        mbDevsAddrs = globalSettings->polledDeviceAddresses();
    } else {
        for (int n = 1; n <= 6; ++n)
            if (groupList(n)->count() > 0)
                mbDevsAddrs.append(addressSpin(this, n)->value());
    }
    qCDebug(lcSettings) << "polled device addresses:" << mbDevsAddrs;
}

// Copies each selected battery item into `to` and then deletes every selected item from `from`;
// only battery items get a copy, because an item can belong to only one list.
void GroupsSettingsWindow::inOutGroup(QListWidget* to, QListWidget* from)
{
    const QList<QListWidgetItem*> selected = from->selectedItems();
    for (QListWidgetItem* item : selected) {
        if (item->type() != BatteryListWidgetItem::ItemType)
            continue;
        const auto* b = static_cast<BatteryListWidgetItem*>(item);
        new BatteryListWidgetItem(b->batteryId, b->msd, b->mkp, to,
                                  BatteryListWidgetItem::ItemType);
    }
    qDeleteAll(selected);
}

// Copies every battery item of the list into the unassigned list, then clear() deletes all items
// of the list.
void GroupsSettingsWindow::OutAllItems(QListWidget* list)
{
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (item->type() != BatteryListWidgetItem::ItemType)
            continue;
        const auto* b = static_cast<const BatteryListWidgetItem*>(item);
        new BatteryListWidgetItem(b->batteryId, b->msd, b->mkp, ui->listWidget_channels,
                                  BatteryListWidgetItem::ItemType);
    }
    list->clear();
}

// For each item in the list that carries this battery's id, adds the battery to the group at index
// group->id() and records that group id in the store, keyed by the battery's MSD and MKP.
void GroupsSettingsWindow::setGroup(QListWidget* list, Battery& battery, MKPGroup* group)
{
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (item->type() != BatteryListWidgetItem::ItemType ||
            static_cast<const BatteryListWidgetItem*>(item)->batteryId != battery.getID())
            continue;
        groups->at(group->id())->addBattery(&battery);
        globalSettings->setGroupId(battery.getMSD(), battery.getMKP(), group->id());
    }
}

// Trims the text, accepts a decimal comma and parses it in the C locale, so "3,65" gives 3.65;
// empty, unparseable or non-finite text gives 0, which validate then refuses as not positive.
double GroupsSettingsWindow::readNumber(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Checks run in a fixed order and the first failure's message is returned; an empty string means
// everything passed.
QString GroupsSettingsWindow::validate(const MKPSettings& s, double journalSize)
{
    const double all[] = {s.voltLowEmergencyThreshold,  s.tempEmergencyThreshold,
                          s.voltHighEmergencyThreshold, s.voltLowWarningThreshold,
                          s.tempWarningThreshold,       s.voltHighWarningThreshold};
    // Written as negations so that NaN fails too.
    for (double v : all)
        if (!(v > 0))
            return tr("Значения должны быть положительными!");
    // Each warning value must be strictly below its emergency value, low voltage included: a
    // warning of 3.0 with an emergency of 3.2 passes, and equal values fail.
    if (!(s.voltLowWarningThreshold < s.voltLowEmergencyThreshold) ||
        !(s.voltHighWarningThreshold < s.voltHighEmergencyThreshold) ||
        !(s.tempWarningThreshold < s.tempEmergencyThreshold))
        return tr("Значение для предупреждения должно быть ниже значения для аварии!");
    // By now the voltages are in volts, so 100 here means 100000 mV in the fields.
    for (double v : all)
        if (!(v <= 100.0))
            return tr("Пороги не могут быть больше 100 В (100000 мВ) и 100 °C!");
    if (!(journalSize >= 1.0))
        return tr("Размер журнала не может быть меньше 1Мб!");
    return QString();
}

// Empty field sets the limit off, a finite number sets it, and anything else leaves that limit as
// it was, makes the result false and still reads the other fields.
bool GroupsSettingsWindow::readAbsoluteLimits(AbsoluteLimits* limits) const
{
    const struct
    {
        const QLineEdit* edit;
        double* value;
    } fields[] = {{lineEdit_warnAbsVoltLow, &limits->voltWarnLow},
                  {lineEdit_warnAbsVoltHigh, &limits->voltWarnHigh},
                  {lineEdit_warnAbsTempHigh, &limits->tempWarnHigh},
                  {lineEdit_crashAbsVoltLow, &limits->voltCrashLow},
                  {lineEdit_crashAbsVoltHigh, &limits->voltCrashHigh},
                  {lineEdit_crashAbsTempHigh, &limits->tempCrashHigh}};
    bool ok = true;
    for (const auto& f : fields) {
        QString t = f.edit->text().trimmed();
        if (t.isEmpty()) {
            *f.value = AbsoluteLimits::off;
            continue;
        }
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool number = false;
        const double v = QLocale::c().toDouble(t, &number);
        if (number && std::isfinite(v))
            *f.value = v;
        else
            ok = false;
    }
    return ok;
}

// An empty report shows nothing.
void GroupsSettingsWindow::showLoadReport(QWidget* parent, const QString& report)
{
    if (report.isEmpty())
        return;
    // Deferred to the event loop and tied to parent, so the box opens only once events run and is
    // dropped if parent goes away first; it opens non-modally and deletes itself when closed.
    QTimer::singleShot(0, parent, [parent, report] {
        auto* box =
            new QMessageBox(QMessageBox::Warning, tr("Ошибка!"), report, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

// settingsApplied is cleared first, so any early return leaves it false.
void GroupsSettingsWindow::on_pushButton_apply_clicked()
{
    settingsApplied = false;

    MKPSettings entered;
    // Millivolts from the fields become volts: "3650" gives 3.65.
    entered.voltHighWarningThreshold = readNumber(ui->lineEdit_warnUpperThreshold->text()) / 1000;
    entered.voltLowWarningThreshold = readNumber(ui->lineEdit_warnLowerThreshold->text()) / 1000;
    entered.tempWarningThreshold = readNumber(ui->lineEdit_warnTempThreshold->text());
    entered.voltHighEmergencyThreshold =
        readNumber(ui->lineEdit_crashUpperThreshold->text()) / 1000;
    entered.voltLowEmergencyThreshold = readNumber(ui->lineEdit_crashLowerThreshold->text()) / 1000;
    entered.tempEmergencyThreshold = readNumber(ui->lineEdit_crashTempThreshold->text());
    const double journalSize = readNumber(ui->lineEdit_journalSize->text());
    const bool warnSound = ui->checkBox_warnSound->isChecked();
    const bool crashSound = ui->checkBox_crashSound->isChecked();

    QString error = validate(entered, journalSize);
    AbsoluteLimits limits;
    // Limits are read only after the thresholds pass; absoluteLimitsProblem then judges the values
    // that were read.
    if (error.isEmpty() && !readAbsoluteLimits(&limits))
        error = tr("Пределы должны быть числами; пустое поле отключает предел!");
    if (error.isEmpty())
        error = absoluteLimitsProblem(limits);
    if (!error.isEmpty()) {
        QMessageBox::information(this, tr("Ошибка!"), error, QMessageBox::Ok);
        return;
    }
    // Without a bound model, nothing is applied and no message is shown.
    if (!globalSettings || !groups || !batteries)
        return;
    // Taken before any change, so it can be compared with a snapshot taken after the apply to
    // produce the change notes.
    const SettingsSnapshot before = SettingsSnapshot::take(*globalSettings, *batteries);

    if (MKPSettings* s = globalSettings->getMKPSettings()) {
        s->voltLowEmergencyThreshold = entered.voltLowEmergencyThreshold;
        s->voltHighEmergencyThreshold = entered.voltHighEmergencyThreshold;
        s->voltHighWarningThreshold = entered.voltHighWarningThreshold;
        s->voltLowWarningThreshold = entered.voltLowWarningThreshold;
        s->tempWarningThreshold = entered.tempWarningThreshold;
        s->tempEmergencyThreshold = entered.tempEmergencyThreshold;
    }
    globalSettings->setEmergencyAlarm(crashSound);
    globalSettings->setWarningAlarm(warnSound);
    globalSettings->setJournalSize(journalSize);
    globalSettings->SetBaudRate(cbBaudRate->currentText());
    globalSettings->SetParity(cbParity->currentText());
    globalSettings->SetStopBit(cbStopBits->currentText());
    for (int n = 1; n <= 6; ++n) {
        // The store clamps these values the same way the spin boxes do.
        globalSettings->setDeviceAddress(n, addressSpin(this, n)->value());
        globalSettings->setFirstChannel(n, channelSpin(this, n)->value());
    }
    globalSettings->setAbsoluteLimits(limits);
    globalSettings->setAutoStart(chb_autoStart->isChecked());
    globalSettings->setMqttSettings(mqttSettings->settings());
    // The file records the mode in force, which the mode switch owns.
    globalSettings->setMode(mbModeActive);

    // Each battery's old group, keyed by its address in the table; the table is not resized before
    // the comparison below, so the keys stay valid.
    QHash<const Battery*, int> groupBefore;
    for (const QList<Battery>& row : qAsConst(*batteries))
        for (const Battery& b : row)
            groupBefore.insert(&b, b.getGroupId());
    // Membership is rebuilt from scratch: every group is emptied, then each battery joins the
    // group whose list shows it. Index 0 pairs the unassigned list with groups->at(0).
    for (MKPGroup* g : qAsConst(*groups))
        g->clearGroup();
    for (QList<Battery>& row : *batteries)
        for (Battery& b : row)
            for (int n = 0; n <= 6 && n < groups->size(); ++n)
                setGroup(groupList(n), b, groups->at(n));
    // A cell that moved was judged against its old group: it shows no state until it is
    // evaluated in the new one. Every other cell keeps what it shows.
    for (QList<Battery>& row : *batteries)
        for (Battery& b : row)
            if (groupBefore.value(&b) != b.getGroupId())
                b.setState(Off);
    // Set only once every value and every membership is in place.
    settingsApplied = true;

    // Listeners see the new groups before the change notes and before the file is written.
    emit groupsChanged();
    for (const SettingsSnapshot::Change& c :
         before.changesTo(SettingsSnapshot::take(*globalSettings, *batteries)))
        emit settingsChangeNoted(c.group, c.text);

    // A relative path, resolved against the working directory.
    const bool saved = globalSettings->saveSettings(QStringLiteral("settings.xml"));
    // Refreshed whether or not the save succeeded, because the new groups are in force either way.
    set_mbDevAddrs();
    // The new settings are in force either way, but the operator must know they will not
    // survive a restart.
    if (!saved)
        QMessageBox::critical(this, tr("Ошибка!"),
                              tr("Не удалось сохранить настройки в файл settings.xml (%1); "
                                 "прежний файл не изменён. Новые настройки действуют только до "
                                 "перезапуска программы.")
                                  .arg(globalSettings->saveError()),
                              QMessageBox::Ok);
    // Emitted even when saving failed.
    emit applied();
}

void GroupsSettingsWindow::on_pushButton_cancel_clicked()
{
    // Discards every unapplied edit, list moves included, by reloading from the model.
    loadSettings();
}

// Moves the selected batteries from the unassigned list into group n; moveOut does the reverse.
void GroupsSettingsWindow::moveIn(int n)
{
    inOutGroup(groupList(n), ui->listWidget_channels);
}

void GroupsSettingsWindow::moveOut(int n)
{
    inOutGroup(ui->listWidget_channels, groupList(n));
}

// Each In button moves the selection into its own group.
void GroupsSettingsWindow::on_pbInGroup1_clicked()
{
    moveIn(1);
}
void GroupsSettingsWindow::on_pbInGroup2_clicked()
{
    moveIn(2);
}
void GroupsSettingsWindow::on_pbInGroup3_clicked()
{
    moveIn(3);
}
void GroupsSettingsWindow::on_pbInGroup4_clicked()
{
    moveIn(4);
}
void GroupsSettingsWindow::on_pbInGroup5_clicked()
{
    moveIn(5);
}
void GroupsSettingsWindow::on_pbInGroup6_clicked()
{
    moveIn(6);
}
// Each Out button moves the selection of its own group back to the unassigned list.
void GroupsSettingsWindow::on_pbOutGroup1_clicked()
{
    moveOut(1);
}
void GroupsSettingsWindow::on_pbOutGroup2_clicked()
{
    moveOut(2);
}
void GroupsSettingsWindow::on_pbOutGroup3_clicked()
{
    moveOut(3);
}
void GroupsSettingsWindow::on_pbOutGroup4_clicked()
{
    moveOut(4);
}
void GroupsSettingsWindow::on_pbOutGroup5_clicked()
{
    moveOut(5);
}
void GroupsSettingsWindow::on_pbOutGroup6_clicked()
{
    moveOut(6);
}
// Each Out-all button returns every battery of its own group to the unassigned list.
void GroupsSettingsWindow::on_pbOutAllGroup1_clicked()
{
    OutAllItems(groupList(1));
}
void GroupsSettingsWindow::on_pbOutAllGroup2_clicked()
{
    OutAllItems(groupList(2));
}
void GroupsSettingsWindow::on_pbOutAllGroup3_clicked()
{
    OutAllItems(groupList(3));
}
void GroupsSettingsWindow::on_pbOutAllGroup4_clicked()
{
    OutAllItems(groupList(4));
}
void GroupsSettingsWindow::on_pbOutAllGroup5_clicked()
{
    OutAllItems(groupList(5));
}
void GroupsSettingsWindow::on_pbOutAllGroup6_clicked()
{
    OutAllItems(groupList(6));
}
