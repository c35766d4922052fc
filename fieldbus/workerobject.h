#pragma once

#include "fieldbus/channel_structs.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QThread;
class QTimer;

// Serial line of the device-data exchange, taken from the settings page at Start.
struct DeviceDataLine
{
    QString portName;
    qint32 baudRate = 19200;
    QSerialPort::Parity parity = QSerialPort::OddParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    int bitsPerCharacter() const;
};

// Polls the 16 data-collection modules on its own thread: every period each MSD gets its
// request, its answer is checked and decoded, and the values of all 16 go out by value through
// dataArrived. The worker opens its own serial port on its thread; the main window's port must
// be closed meanwhile. Must be created without a parent: it moves itself onto its thread.
class WorkerObject : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultPeriodMs = 3000;

    WorkerObject();
    ~WorkerObject() override;

    // Called on the thread that created the worker.
    void start();
    void stop();
    bool waitFor(unsigned long ms);

    // Line used from the next exchange step on.
    void setLine(const DeviceDataLine& line);
    DeviceDataLine line() const;
    // Exchange period, 3000 ms in service. A shorter period is a knob for tests and
    // commissioning; it takes effect at the next start().
    void setPeriod(int ms);
    int period() const { return periodMs; }

    // True when the last byte equals the sum, modulo 256, of the bytes before it.
    static bool checkCS(void* data, unsigned int length);
    // Sum, modulo 256, of all bytes but the last.
    static quint8 sumCS(void* data, unsigned int length);

signals:
    void dataArrived(DevicesGuiData data);
    void comErrorOccured(QString text, unsigned int code);

public slots:
    void timeoutHandler();
    // Runs on the worker's thread as it starts: makes the port and the timers there.
    void event_loop();

private:
    bool openPort(const DeviceDataLine& l);
    void sendRequest();
    void readAnswer();
    void finishModule(bool complete);
    void portFailed(QSerialPort::SerialPortError error);
    void endCycle();

    QThread* thread;
    DevicesGuiData data;
    int periodMs = DefaultPeriodMs;
    bool stopping = false; // user-interface thread: a quit was asked for

    mutable QMutex lineMutex;
    DeviceDataLine lineSettings;

    // Worker thread only, alive while the thread runs.
    QTimer* timer = nullptr; // the exchange period
    QSerialPort* port = nullptr;
    QTimer* answerTimer = nullptr;
    QByteArray answer;
    unsigned char request[DeviceDataFrame::RequestLength] = {};
    int current = -1;        // MSD being asked; -1 between cycles
    bool tickMissed = false; // a period ended while a cycle was still running
};
