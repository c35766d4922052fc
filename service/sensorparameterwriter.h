#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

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
// at stage 0 of the first device if it had been running.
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

    // Writes go out on the polling's link and master record; the poll timer is halted and
    // the cycle reset around them. pollWasActive: the window's flag, also read by the receive
    // path.
    SensorParameterWriter(ModbusLink* link, QTimer* pollTimer, PollCycle* cycle,
                          Modbus_Setting_Widget* panel, ModbusMasterStatus* master,
                          bool* pollWasActive, QObject* parent = nullptr);

    static int registerOf(Parameter p);
    // Reads and checks the panel's input for the parameter.
    static Value valueOf(Parameter p, const Modbus_Setting_Widget& panel);
    // Slave address of every write: the device the panel shows.
    static quint8 slaveAddress(const Modbus_Setting_Widget& panel);

    // The button's request: halt polling, reset the cycle, schedule the deferred send.
    void request(Parameter p);
    // The deferred send.
    void send(Parameter p);

    int pendingWrites() const { return pending; }

signals:
    // The frame went out (the write call accepted it); emitted at the end of the send.
    void written(int registerNumber, quint16 value);

private:
    QLineEdit* editOf(Parameter p) const;
    QString failureText() const;
    void inform(const QString& text);

    ModbusLink* link;
    QTimer* pollTimer;
    PollCycle* cycle;
    Modbus_Setting_Widget* panel;
    ModbusMasterStatus* master;
    bool* pollWasActive;
    int pending = 0;
    bool inFlight = false; // a frame handed to the link has not reached the channel yet
};
