/*
 * Validates the service panel's parameter values and writes each one to a device as a
 * single-register Modbus request, asking for confirmation first and keeping an audit trail.
 * request checks the entered value, asks the operator, stops polling and schedules send after a
 * quiet period. send checks the value again, builds a function 06 request through the master,
 * sends it over the link, reports the outcome and restarts polling once no write is pending. Over
 * TCP the report waits in inFlight until the link signals that the held frames were written or
 * dropped.
 */
#include "sensorparameterwriter.h"

#include "fieldbus/modbuslink.h"
#include "fieldbus/modbusmaster.h"
#include "fieldbus/pollcycle.h"
#include "service/modbus_setting_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// Off unless asked for (--verbose, QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcService, "tavrix.service", QtInfoMsg)

namespace {

SensorParameterWriter::Value refused(const QString& text)
{
    SensorParameterWriter::Value v;
    v.refusal = text;
    return v;
}

SensorParameterWriter::Value accepted(int word)
{
    SensorParameterWriter::Value v;
    v.ok = true;
    // Only the low 16 bits are kept, so a correction of -3 goes out as 0xFFFD, its
    // two's-complement word.
    v.word = quint16(word & 0xFFFF);
    return v;
}

// A whole number typed into a field; false for empty or other text.
bool readInteger(const QString& text, int* value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    return ok;
}

SensorParameterWriter::Value integerInRange(const QString& text, int low, int high,
                                            const QString& refusal)
{
    int v = 0;
    // A parse failure and an out-of-range number give the same refusal text.
    if (!readInteger(text, &v) || v < low || v > high)
        return refused(refusal);
    return accepted(v);
}

} // namespace

SensorParameterWriter::SensorParameterWriter(ModbusLink* link, QTimer* pollTimer, PollCycle* cycle,
                                             PanelSource panel, ModbusMasterStatus* master,
                                             bool* pollWasActive, QObject* parent)
    : QObject(parent), link(link), pollTimer(pollTimer), cycle(cycle),
      panelSource(std::move(panel)), master(master), pollWasActive(pollWasActive)
{
    // A frame held for a gateway connection that is still being made fails when the
    // connection does: the write failed after all. The link writes all frames it held at once
    // when the connection stands, and the socket sends them in one go: the first bytes sent
    // after the writes carry every one of them.
    connect(link, &ModbusLink::frameWritten, this, [this] { reportInFlight(true); });
    // The operator is told only when reports were waiting; a drop with nothing in flight stays
    // silent.
    connect(link, &ModbusLink::frameDropped, this, [this] {
        if (reportInFlight(false))
            inform(failureText());
    });
}

bool SensorParameterWriter::reportInFlight(bool done)
{
    if (inFlight.isEmpty())
        return false;
    // The list is copied and cleared before audit is emitted, so reports added while handlers run
    // stay for the next link signal.
    const QList<Report> reports = inFlight;
    inFlight.clear();
    for (const Report& r : reports)
        report(r, done);
    return true;
}

void SensorParameterWriter::report(const Report& r, bool done)
{
    emit audit(r.slave, r.text + (done ? tr(": выполнена") : tr(": не выполнена")));
}

bool SensorParameterWriter::ask(const QString& text) const
{
    // When the question callback is set, it decides and no dialog is shown.
    if (question)
        return question(text);
    QMessageBox box(QMessageBox::Question, tr("Запись параметра"), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton* yes = box.addButton(tr("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(tr("Нет"), QMessageBox::NoRole);
    // No is both the default and the escape button, so Enter or Esc declines the write.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

QString SensorParameterWriter::parameterName(Parameter p)
{
    switch (p) {
    case AddressRegister:
        return tr("Регистр адреса");
    case SensorNumber:
        return tr("№ датчика для калибровки");
    case CalibrationVoltage:
        return tr("Напряжение калибровки, В");
    case TemperatureCorrection:
        return tr("Поправка T, °С");
    case Speed:
        return tr("Скорость");
    case Parity:
        return tr("Четность");
    case StopBits:
        return tr("Стоп-биты");
    }
    return QString();
}

QString SensorParameterWriter::currentText(Parameter p, const Modbus_Setting_Widget& panel)
{
    // The Parameter value indexes this array directly, so its seven entries must follow the order
    // of the enumerators.
    const QLabel* const labels[] = {
        panel.addressRegisterValue, panel.sensorNumberValue, panel.calibrationValue,
        panel.tempCorrectionValue,  panel.baudValue,         panel.parityValue,
        panel.stopBitsValue};
    const QString text = labels[p]->text();
    // A label not yet filled by a read shows the not-read text in the question and in the audit
    // line.
    return text.isEmpty() ? tr("не прочитано") : text;
}

QString SensorParameterWriter::enteredText(Parameter p, const Modbus_Setting_Widget& panel)
{
    switch (p) {
    case AddressRegister:
        return panel.addressRegisterEdit->text().trimmed();
    case SensorNumber:
        return panel.sensorNumberEdit->text().trimmed();
    case CalibrationVoltage:
        return panel.calibrationEdit->text().trimmed();
    case TemperatureCorrection:
        return panel.tempCorrectionEdit->text().trimmed();
    case Speed:
        return panel.baudCombo->currentText();
    case Parity:
        return panel.parityCombo->currentText();
    case StopBits:
        return panel.stopBitsCombo->currentText();
    }
    return QString();
}

QString SensorParameterWriter::questionText(Parameter p) const
{
    // The first three arg calls each fill one placeholder; the last one fills %4 and %5 together.
    return tr("Записать параметр в датчик с адресом %1?\n\nПараметр: %2 (регистр %3)\n"
              "Сейчас: %4\nНовое значение: %5")
        .arg(slaveAddress(panel()))
        .arg(parameterName(p))
        .arg(registerOf(p))
        .arg(currentText(p, panel()), enteredText(p, panel()));
}

QString SensorParameterWriter::failureText() const
{
    return tr("Невозможно записать в последовательный порт ") + link->channelName();
}

void SensorParameterWriter::inform(const QString& text)
{
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(), text,
                             QMessageBox::Ok);
}

int SensorParameterWriter::registerOf(Parameter p)
{
    switch (p) {
    case AddressRegister:
        return 0;
    case CalibrationVoltage:
        return 262;
    case TemperatureCorrection:
        return 263;
    case SensorNumber:
        return 264;
    case Speed:
        return 265;
    case Parity:
        return 266;
    case StopBits:
        return 267;
    }
    return -1;
}

SensorParameterWriter::Value SensorParameterWriter::valueOf(Parameter p,
                                                            const Modbus_Setting_Widget& panel)
{
    switch (p) {
    case AddressRegister:
        // 0 is the broadcast address: a device set to it answers nothing any more.
        return integerInRange(panel.addressRegisterEdit->text(), 1, 247,
                              tr("Значение должно быть от 1 до 247"));
    case SensorNumber:
        return integerInRange(panel.sensorNumberEdit->text(), 0, 255,
                              tr("Значение должно быть от 0 до 255"));
    case CalibrationVoltage: {
        QString text = panel.calibrationEdit->text().trimmed();
        text.replace(QLatin1Char(','), QLatin1Char('.')); // the operator's decimal comma
        bool ok = false;
        // A comma was turned into a point and the C locale reads the point, so "12,5" and "12.5"
        // both give 12.5; unparsable text becomes 0, which the range check refuses.
        double volts = QLocale::c().toDouble(text, &ok);
        if (!ok)
            volts = 0;
        if (!(volts >= 2.0 && volts <= 15.0))
            return refused(tr("Значение должно быть от 2.00 до 15.00"));
        qCDebug(lcService) << "calibration voltage:" << volts;
        // The volts become hundredths of a volt; the added 0.01 keeps 12.34, held as 1233.9999…,
        // from truncating to 1233.
        return accepted(int(volts * 100 + 0.01));
    }
    case TemperatureCorrection:
        return integerInRange(panel.tempCorrectionEdit->text(), -10, 10,
                              tr("Значение должно быть от -10 до +10"));
    case Speed:
        return accepted(panel.baudCombo->currentText().toInt());
    case Parity:
        return accepted(panel.parityCombo->currentIndex()); // 0 none, 1 odd, 2 even
    case StopBits:
        return accepted(panel.stopBitsCombo->currentText().toInt());
    }
    return refused(QString());
}

quint8 SensorParameterWriter::slaveAddress(const Modbus_Setting_Widget& panel)
{
    // Only the low byte of the shown address is used; non-numeric text gives 0.
    return quint8(panel.addressValue->text().toInt() & 0xFF);
}

QLineEdit* SensorParameterWriter::editOf(Parameter p) const
{
    switch (p) {
    case AddressRegister:
        return panel().addressRegisterEdit;
    case SensorNumber:
        return panel().sensorNumberEdit;
    case CalibrationVoltage:
        return panel().calibrationEdit;
    case TemperatureCorrection:
        return panel().tempCorrectionEdit;
    // Parameters chosen from a combo box have no text field to clear.
    default:
        return nullptr;
    }
}

void SensorParameterWriter::request(Parameter p)
{
    // An invalid value skips the question but still schedules send, which then shows the refusal,
    // also after the quiet period.
    if (valueOf(p, panel()).ok) {
        if (!ask(questionText(p)))
            return;
        // The value shown before the write is stored for the audit line; send takes it out and
        // falls back to the label's text when none was stored.
        oldTexts.insert(p, currentText(p, panel()));
    }
    // A request within the quiet period of an earlier one finds the timer stopped by it; the
    // state that the first request saw stands until the last pending write has gone out.
    // Polling started meanwhile (Start pressed within the quiet period) is running as well.
    *pollWasActive = (pending > 0 && *pollWasActive) || pollTimer->isActive();
    // Stopping the timer and restarting the cycle keep poll requests off the line while the write
    // waits.
    pollTimer->stop();
    cycle->restart();
    ++pending;
    // Each request schedules its own send; pending counts them, so only the last one resumes
    // polling.
    QTimer::singleShot(quietPeriodMs, this, [this, p] { send(p); });
}

void SensorParameterWriter::send(Parameter p)
{
    if (pending > 0)
        --pending;
    // The value is read again from the fields as they are now, so what is sent is what is entered
    // when the quiet period ends.
    const Value value = valueOf(p, panel());
    int sentRegister = -1;
    if (!value.ok) {
        QMessageBox::warning(QApplication::activeWindow(), QApplication::applicationName(),
                             value.refusal, QMessageBox::Ok);
    } else {
        modbusMasterInit(master);
        const int reg = registerOf(p);
        // mec keeps the build result, and only ModbusOk leads to sending below.
        mec = modbusBuildRequest06(master, slaveAddress(panel()), quint16(reg), value.word);
        cycle->masterdump();
        // A serial port that is not open is opened; a gateway is dialled if need be.
        if (!link->isUp() && !link->open())
            QMessageBox::critical(QApplication::activeWindow(), tr("Error"), link->errorString());
        // A failed build counts as -1 sent and takes the same failure path as a port error.
        const qint64 sent = mec == ModbusOk
                                ? link->send(reinterpret_cast<const char*>(master->request.bytes),
                                             master->request.length)
                                : -1;
        // -1 is a failed port or socket as much as 0 bytes are.
        const QString old = oldTexts.contains(p) ? oldTexts.take(p) : currentText(p, panel());
        const Report r = {slaveAddress(panel()),
                          tr("Запись в датчик с адресом %1: %2, %3 → %4")
                              .arg(slaveAddress(panel()))
                              .arg(parameterName(p), old, enteredText(p, panel()))};
        // Over TCP the report waits in inFlight for the link's frameWritten or frameDropped; on
        // other transports, or when nothing went out, it is reported at once.
        if (sent > 0 && link->transport() == ModbusLink::Transport::Tcp)
            inFlight.append(r);
        else
            report(r, sent > 0);
        if (sent <= 0)
            inform(failureText());
        else
            sentRegister = reg;
    }
    // The field is cleared whether the value was refused, failed or sent.
    if (QLineEdit* edit = editOf(p))
        edit->clear();
    // Polling resumes after the last pending write only, so no poll request falls into the
    // quiet period of a write still to come.
    if (pending == 0 && *pollWasActive)
        pollTimer->start(resumeDelayMs);
    // written is emitted with the register and word only for a frame sent with a positive byte
    // count.
    if (sentRegister >= 0)
        emit written(sentRegister, value.word);
}
