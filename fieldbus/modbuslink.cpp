/*
 * Carries request frames to the modules and their answers back, over a serial port, a TCP gateway,
 * or an injected QIODevice for tests, which pins serial mode. Parameters are pulled from
 * settingsSource on open(), on redial() and on a send while the line is down. Incoming bytes go
 * out through received() in whatever chunks the device yields. Serial resource errors and an
 * unexpected close of the test device emit lost(), and frames held for a TCP connection that is
 * then dropped are reported through frameDropped(). The closing flag keeps deliberate closes from
 * being reported as lost lines.
 */
#include "modbuslink.h"

#include <QDateTime>
#include <QTcpSocket>

#include <termios.h>

// Off unless asked for (--verbose, QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcLink, "tavrix.link", QtInfoMsg)

SerialLineParameters SerialLineParameters::fromChoices(const QString& portName,
                                                       const QString& speed, int parityIndex,
                                                       int stopBitsIndex)
{
    // A parity index outside 0..2 falls back to no parity.
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity};
    SerialLineParameters line;
    line.portName = portName;
    // Text that is not a number gives 0, for which wireTimeMs() returns 0.
    line.baudRate = speed.toInt();
    line.parity = parities[parityIndex >= 0 && parityIndex < 3 ? parityIndex : 0];
    // Index 1 means two stop bits; any other index means one.
    line.stopBits = stopBitsIndex == 1 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    return line;
}

int SerialLineParameters::bitsPerCharacter() const
{
    const int parityBits = parity == QSerialPort::NoParity ? 0 : 1;
    const int stop = stopBits == QSerialPort::TwoStop ? 2 : 1;
    // Start bit, eight data bits, optional parity, stop bits: even parity with one stop bit gives
    // 11.
    return 1 + 8 + parityBits + stop;
}

ModbusLink::ModbusLink(QObject* parent)
    : QObject(parent), serial(new QSerialPort(this)), socket(new QTcpSocket(this))
{
    connect(serial, &QSerialPort::errorOccurred, this, &ModbusLink::serialError);
    connect(serial, &QSerialPort::readyRead, this, &ModbusLink::readAll);
    connect(serial, &QSerialPort::bytesWritten, this, &ModbusLink::frameWritten);
    connect(socket, &QTcpSocket::readyRead, this, &ModbusLink::readAll);
    connect(socket, &QTcpSocket::connected, this, &ModbusLink::socketConnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &ModbusLink::socketFailed);
    connect(socket, &QTcpSocket::bytesWritten, this, &ModbusLink::frameWritten);
}

// Only the test device is wired up; its aboutToClose is handled as a lost line.
ModbusLink::ModbusLink(QIODevice* device, QObject* parent) : QObject(parent), testDevice(device)
{
    connect(device, &QIODevice::readyRead, this, &ModbusLink::readAll);
    connect(device, &QIODevice::bytesWritten, this, &ModbusLink::frameWritten);
    connect(device, &QIODevice::aboutToClose, this, &ModbusLink::deviceClosed);
}

ModbusLink::~ModbusLink()
{
    // Closing in the destructor is no lost line: nobody listens any more.
    closing = true;
    // Disconnecting keeps signals raised while the child port and socket are destroyed from
    // reaching this object's slots.
    if (serial)
        serial->disconnect(this);
    if (socket)
        socket->disconnect(this);
    if (testDevice)
        testDevice->disconnect(this);
}

void ModbusLink::setTransport(Transport t)
{
    // With a test device the mode stays Serial, so device() and isUp() keep using it.
    mode = testDevice ? Transport::Serial : t;
}

void ModbusLink::setGateway(const QString& host, quint16 port)
{
    gatewayHost = host;
    gatewayPort = port;
}

void ModbusLink::refreshSettings()
{
    // Without a source the current parameters stay as they are.
    if (!settingsSource)
        return;
    const Settings s = settingsSource();
    setTransport(s.transport);
    serialLine_ = s.serialLine;
    setGateway(s.gatewayHost, s.gatewayPort);
}

QString ModbusLink::channelName() const
{
    if (mode == Transport::Tcp)
        return gatewayHost + ':' + QString::number(gatewayPort);
    return serialLine_.portName;
}

QIODevice* ModbusLink::device() const
{
    if (testDevice)
        return testDevice;
    return mode == Transport::Tcp ? static_cast<QIODevice*>(socket) : serial;
}

bool ModbusLink::isUp() const
{
    if (mode == Transport::Tcp)
        return socket->state() == QAbstractSocket::ConnectedState;
    return device()->isOpen();
}

QString ModbusLink::errorString() const
{
    // lastError takes precedence; a successful open clears it.
    return lastError.isEmpty() ? device()->errorString() : lastError;
}

bool ModbusLink::open()
{
    refreshSettings();
    // For TCP this returns true at once; the connection completes later, and frames sent meanwhile
    // are held.
    if (mode == Transport::Tcp) {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            dial();
        return true;
    }
    return openSerial(false);
}

bool ModbusLink::openSerial(bool quiet)
{
    QIODevice* dev = device();
    if (dev->isOpen())
        return true;
    // Stamped before the attempt, whether it succeeds or not, so send() can space out reopen
    // attempts.
    lastReopenMs = QDateTime::currentMSecsSinceEpoch();
    // Port parameters are applied only to the real port, never to a test device.
    if (serial && !testDevice) {
        serial->setPortName(serialLine_.portName);
        serial->setBaudRate(serialLine_.baudRate);
        serial->setDataBits(QSerialPort::Data8);
        serial->setParity(serialLine_.parity);
        serial->setStopBits(serialLine_.stopBits);
        serial->setFlowControl(QSerialPort::NoFlowControl);
    }
    if (dev->open(QIODevice::ReadWrite)) {
        // Recording VMIN as 1 lets wakeAfter(1) skip the termios call.
        wakeBytes = 1; // the port's own VMIN 0 wakes at every byte as well
        lastError.clear();
        qCDebug(lcLink) << "opened" << serialLine_.portName << serialLine_.baudRate;
        return true;
    }
    lastError = dev->errorString();
    if (quiet)
        qCDebug(lcLink) << "reopening" << serialLine_.portName << "failed:" << lastError;
    else
        qCDebug(lcLink) << "opening" << serialLine_.portName << "failed:" << lastError;
    return false;
}

void ModbusLink::close()
{
    // Set so that errors or aboutToClose raised by this close are not reported as a lost line.
    closing = true;
    dropHeld();
    if (mode == Transport::Tcp)
        socket->abort();
    else if (device()->isOpen())
        device()->close();
    closing = false;
}

void ModbusLink::redial()
{
    refreshSettings();
    if (mode == Transport::Tcp) {
        dial(); // what was held belonged to the connection being dropped
        return;
    }
    // A serial line is reopened only when closed; an open one is left as it is.
    if (!device()->isOpen())
        openSerial(true);
}

void ModbusLink::dial()
{
    dropHeld();
    socket->abort();
    qCDebug(lcLink) << "dialling" << gatewayHost << gatewayPort;
    socket->connectToHost(gatewayHost, gatewayPort, QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
}

qint64 ModbusLink::send(const char* bytes, int length)
{
    if (length <= 0)
        return 0;
    // The wake threshold returns to one byte before every frame.
    wakeAfter(1); // what the frame's answer needs is the sender's to say
    // A down line picks up changed parameters before it is reopened or dialled.
    if (!isUp())
        refreshSettings();
    if (mode == Transport::Tcp) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            return socket->write(bytes, length);
        // A gateway that dropped the connection is dialled again at once; the frame goes out
        // when the connection stands.
        // Frames wait in order (two writes of the service panel); a repeat of the frame last
        // held is the same request and waits once.
        // Dialled first: dialling drops what the failed connection held, not this frame.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            dial();
        const QByteArray frame(bytes, length);
        if (heldFrames.isEmpty() || heldFrames.last() != frame)
            heldFrames.append(frame);
        return length;
    }
    QIODevice* dev = device();
    if (!dev->isOpen()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A send within redialIntervalMs of the last attempt fails without trying; lastReopenMs
        // below 0 means no attempt yet, so the first send tries at once.
        if (lastReopenMs >= 0 && now - lastReopenMs < redialIntervalMs)
            return -1;
        if (!openSerial(true))
            return -1;
    }
    return dev->write(bytes, length);
}

void ModbusLink::discardInput()
{
    // Input arriving over a socket is left as it is.
    if (mode == Transport::Tcp)
        return;
    // A real port clears its driver buffer; a test device is drained by reading it.
    if (serial && !testDevice) {
        if (serial->isOpen())
            serial->clear(QSerialPort::Input);
    } else if (testDevice->isOpen())
        testDevice->readAll();
}

void ModbusLink::wakeAfter(int bytes)
{
    // Clamped to what the one-byte VMIN field holds: wakeAfter(31) asks for a wake at 31 bytes,
    // wakeAfter(0) at 1.
    bytes = qBound(1, bytes, 255);
    if (bytes == wakeBytes || mode != Transport::Serial || !serial || testDevice ||
        !serial->isOpen())
        return;
    // With VTIME 0 a terminal reports itself readable only once VMIN bytes are waiting; reads
    // stay non-blocking and take whatever is there.
    termios tio;
    if (tcgetattr(int(serial->handle()), &tio) != 0)
        return;
    tio.c_cc[VMIN] = cc_t(bytes);
    tio.c_cc[VTIME] = 0;
    // wakeBytes changes only when the attribute was set, so a failed attempt is repeated on the
    // next call.
    if (tcsetattr(int(serial->handle()), TCSANOW, &tio) == 0)
        wakeBytes = bytes;
}

void ModbusLink::readAll()
{
    QIODevice* dev = device();
    // Everything available is taken at once; an empty read emits nothing.
    const QByteArray bytes = dev->readAll();
    if (!bytes.isEmpty())
        emit received(bytes);
}

void ModbusLink::serialError(QSerialPort::SerialPortError error)
{
    if (closing || !serial || testDevice)
        return;
    // Every other error leaves the port open.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    const QString text = serial->errorString();
    qCDebug(lcLink) << "serial line failed:" << text;
    closing = true;
    serial->close(); // reopened by the next frame or redial()
    closing = false;
    lastError = text;
    // Read and write errors close the port and record the text without announcing a lost line.
    if (error == QSerialPort::ResourceError)
        emit lost(text);
}

void ModbusLink::socketConnected()
{
    qCDebug(lcLink) << "connected to" << gatewayHost << gatewayPort;
    // Held frames go out in the order they were held, and the list is empty again afterwards.
    const QList<QByteArray> frames = heldFrames;
    heldFrames.clear();
    for (const QByteArray& frame : frames)
        socket->write(frame);
}

void ModbusLink::socketFailed()
{
    qCDebug(lcLink) << "gateway:" << socket->errorString();
    dropHeld();
}

void ModbusLink::dropHeld()
{
    // Bytes the socket has accepted but not yet sent count as held too.
    const bool pending = !heldFrames.isEmpty() || (socket && socket->bytesToWrite() > 0);
    heldFrames.clear();
    if (!pending)
        return;
    // What is said lost here must not be said lost again by the abort that follows.
    if (socket && socket->bytesToWrite() > 0)
        socket->abort();
    // One signal per call, however many frames were dropped.
    emit frameDropped();
}

void ModbusLink::deviceClosed()
{
    if (closing)
        return;
    // Reached only through the test constructor's connection, so testDevice is set.
    lastError = testDevice->errorString();
    qCDebug(lcLink) << "line lost:" << lastError;
    emit lost(lastError);
}
