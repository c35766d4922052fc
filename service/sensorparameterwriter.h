#pragma once

#include <QObject>
#include <QString>

class Modbus_Setting_Widget;
class QLineEdit;
struct ModbusMasterStatus;

// What a parameter write needs from the window: the poll timer, the polling cycle and the
// channel of the moment (serial port or gateway socket).
class SensorWriteHost
{
public:
    virtual ~SensorWriteHost() = default;
    virtual bool pollTimerActive() const = 0;
    virtual void stopPollTimer() = 0;
    virtual void startPollTimer(int ms) = 0;
    // Back to stage 0 of the first device, nothing outstanding.
    virtual void resetPollingCycle() = 0;
    // Opens the channel if need be and writes the frame; the write call's result (-1: failed).
    virtual qint64 sendFrame(const char* bytes, int length) = 0;
    // Names the channel in the failure message.
    virtual QString channelName() const = 0;
    virtual void masterdump() = 0;
    // Shows an operator message (warning or information box).
    virtual void warn(const QString& text) = 0;
    virtual void inform(const QString& text) = 0;
};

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

    // pollWasActive: the window's flag, also read by the receive path.
    SensorParameterWriter(SensorWriteHost* host, Modbus_Setting_Widget* panel,
                          ModbusMasterStatus* master, bool* pollWasActive,
                          QObject* parent = nullptr);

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

    SensorWriteHost* host;
    Modbus_Setting_Widget* panel;
    ModbusMasterStatus* master;
    bool* pollWasActive;
    int pending = 0;
};
