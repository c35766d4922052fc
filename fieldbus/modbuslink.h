#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <functional>

class QIODevice;
class QTcpSocket;

Q_DECLARE_LOGGING_CATEGORY(lcLink)

// Serial line of the field bus: the port and the settings page's speed, parity and stop bits
// (8 data bits and no flow control always).
struct SerialLineParameters
{
    QString portName;
    qint32 baudRate = 19200;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    // The settings page's choices: speed as its text, parity as the index of "Нет",
    // "Нечетно (Odd)", "Четное (Even)", stop bits as the index of "1", "2".
    static SerialLineParameters fromChoices(const QString& portName, const QString& speed,
                                            int parityIndex, int stopBitsIndex);
    // Start, data, parity and stop bits of one character on the wire.
    int bitsPerCharacter() const;
};

// The byte channel to the field devices: a serial port or a TCP connection to a
// serial-to-Ethernet gateway (RTU frames unchanged either way), or, for tests, any QIODevice.
// It moves bytes only: frames go out through send(), whatever arrives comes out of received().
//
// A channel that is not up when a frame is to go out is brought up again: a gateway is dialled
// (the frame waits for the connection; nothing is ever written to a socket that is not
// connected), a closed serial port is reopened, at most once per redialIntervalMs.
class ModbusLink : public QObject
{
    Q_OBJECT
public:
    enum class Transport
    {
        Serial,
        Tcp,
    };
    static constexpr int redialIntervalMs = 1000;

    // A serial port and a socket of its own.
    explicit ModbusLink(QObject* parent = nullptr);
    // Runs on `device` (not owned) instead: an in-memory channel in the tests. The device is
    // treated like a serial port: closing it from outside is a lost line.
    explicit ModbusLink(QIODevice* device, QObject* parent = nullptr);
    ~ModbusLink() override;

    void setTransport(Transport t);
    Transport transport() const { return mode; }
    void setSerialLine(const SerialLineParameters& line) { serialLine_ = line; }
    const SerialLineParameters& serialLine() const { return serialLine_; }
    void setGateway(const QString& host, quint16 port);
    // Where the channel settings come from when they change under the link (the window's
    // pages): asked each time the channel is opened or brought up again.
    struct Settings
    {
        Transport transport = Transport::Serial;
        SerialLineParameters serialLine;
        QString gatewayHost;
        quint16 gatewayPort = 0;
    };
    void setSettingsSource(std::function<Settings()> source) { settingsSource = std::move(source); }

    // Serial: applies the line parameters and opens the port, false (see errorString) when it
    // does not open. TCP: starts dialling the gateway and returns true.
    bool open();
    // Serial: closes the port. TCP: drops the connection at once, buffered bytes included.
    void close();
    // Brings the channel up again: a gateway connection is dropped and dialled anew; a serial
    // port that is closed (lost, or never opened) is opened.
    void redial();
    // Open port, or gateway connection standing.
    bool isUp() const;
    // Writes one frame. Returns its length when written, or held until the gateway connection
    // stands; 0 when the channel took no byte; -1 when the channel is down and cannot be
    // brought up now.
    qint64 send(const char* bytes, int length);
    // Discards bytes received and not yet read (before a request, they are not its answer).
    void discardInput();
    // Whatever arrives is passed on once `bytes` bytes (1..255) are waiting, not at every byte:
    // a serial line delivers an answer a character at a time, and a wake-up per character costs
    // more than the rest of the read. Serial ports only (the terminal's VMIN); other channels
    // pass on what arrives. Every frame sent and every opening of the port go back to 1.
    void wakeAfter(int bytes);

    QString errorString() const;
    // For the operator's messages: the serial port's name, and the channel in use (the port,
    // or the gateway's host:port).
    QString portName() const { return serialLine_.portName; }
    QString channelName() const;

    QSerialPort* serialPort() const { return serial; }
    QTcpSocket* tcpSocket() const { return socket; }
    QIODevice* device() const;

public slots:
    // The serial port's (or test device's) failures: a resource error is a lost line.
    void serialError(QSerialPort::SerialPortError error);

signals:
    void received(const QByteArray& bytes);
    // An open serial line failed under us; it has been closed and will be reopened.
    void lost(const QString& text);
    // Bytes of a frame reached the channel.
    void frameWritten();
    // A frame that send() accepted will never go out (the connection failed, or was dropped
    // or redialled, meanwhile).
    void frameDropped();

private:
    void refreshSettings();
    void readAll();
    bool openSerial(bool quiet);
    void dial();
    void socketConnected();
    void socketFailed();
    // Frames held for the gateway, or written to the socket and not yet sent, are thrown away:
    // frameDropped() once for them.
    void dropHeld();
    void deviceClosed();

    std::function<Settings()> settingsSource;
    Transport mode = Transport::Serial;
    SerialLineParameters serialLine_;
    QString gatewayHost;
    quint16 gatewayPort = 0;

    QSerialPort* serial = nullptr;
    QTcpSocket* socket = nullptr;
    QIODevice* testDevice = nullptr;
    QString lastError;
    QList<QByteArray> heldFrames; // wait for the gateway connection
    qint64 lastReopenMs = -1;
    int wakeBytes = 1;    // as set on the open serial port
    bool closing = false; // our own close, not a lost line
};
