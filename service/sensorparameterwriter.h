#pragma once

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>

class ModbusLink;
class Modbus_Setting_Widget;
class PollCycle;
class QLineEdit;
class QTimer;
struct ModbusMasterStatus;

Q_DECLARE_LOGGING_CATEGORY(lcService)

// Single-register writes (function 06) of one device's parameters from the service panel. A
// request halts polling and resets the cycle; 500 ms later, when the line has fallen quiet, the
// deferred send reads the panel, checks the value, sends one request and lets polling resume
// at stage 0 of the first device if it had been running. Before that the operator confirms the
// write (device, parameter, old and new value; "Нет" is the default), and its result is
// reported for the journal.
class SensorParameterWriter : public QObject
{
    Q_OBJECT
public:
    enum Parameter
    {
        AddressRegister,
        SensorNumber,
        CalibrationVoltage,
        TemperatureCorrection,
        Speed,
        Parity,
        StopBits,
    };
    static constexpr int quietPeriodMs = 500;
    static constexpr int resumeDelayMs = 500;

    // The value to write, or why nothing is written.
    struct Value
    {
        bool ok = false;
        quint16 word = 0;
        QString refusal;
    };

    // The panel the values are read from; the window builds it when it is first asked for.
    using PanelSource = std::function<Modbus_Setting_Widget*()>;

    // Writes go out on the polling's link and master record; the poll timer is halted and
    // the cycle reset around them. pollWasActive: the window's flag, also read by the receive
    // path.
    SensorParameterWriter(ModbusLink* link, QTimer* pollTimer, PollCycle* cycle, PanelSource panel,
                          ModbusMasterStatus* master, bool* pollWasActive,
                          QObject* parent = nullptr);

    static int registerOf(Parameter p);
    // Reads and checks the panel's input for the parameter.
    static Value valueOf(Parameter p, const Modbus_Setting_Widget& panel);
    // Slave address of every write: the device the panel shows.
    static quint8 slaveAddress(const Modbus_Setting_Widget& panel);
    // The parameter as the panel names it, and its value as last read from the device.
    static QString parameterName(Parameter p);
    static QString currentText(Parameter p, const Modbus_Setting_Widget& panel);
    // The value the write would set, as the operator entered or chose it.
    static QString enteredText(Parameter p, const Modbus_Setting_Widget& panel);
    // The question before a write; true to write. Tests answer it themselves.
    using Question = std::function<bool(const QString& text)>;
    void setQuestion(Question q) { question = std::move(q); }
    QString questionText(Parameter p) const;

    // The button's request: ask the operator, then halt polling, reset the cycle, schedule the
    // deferred send. Refused: nothing is sent and polling goes on. Input that is out of range
    // is not asked about: the deferred send refuses it as before.
    void request(Parameter p);
    // The deferred send.
    void send(Parameter p);

    int pendingWrites() const { return pending; }

signals:
    // The frame went out (the write call accepted it); emitted at the end of the send.
    void written(int registerNumber, quint16 value);
    // What became of a confirmed write, for the journal: done, or failed.
    void audit(int slaveAddress, const QString& text);

private:
    const Modbus_Setting_Widget& panel() const { return *panelSource(); }
    QLineEdit* editOf(Parameter p) const;
    QString failureText() const;
    void inform(const QString& text);
    bool ask(const QString& text) const;
    struct Report
    {
        int slave = 0;
        QString text;
    };
    void report(const Report& r, bool done);
    // Reports the writes in flight, oldest first; false when there were none.
    bool reportInFlight(bool done);

    ModbusLink* link;
    QTimer* pollTimer;
    PollCycle* cycle;
    PanelSource panelSource;
    ModbusMasterStatus* master;
    bool* pollWasActive;
    int pending = 0;
    // The writes handed to the link whose frames have not reached the channel yet.
    QList<Report> inFlight;
    Question question;
    QHash<int, QString> oldTexts; // per parameter: the value shown when the write was asked
};
