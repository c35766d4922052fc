#include "workerobject.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <cstring>

int DeviceDataLine::bitsPerCharacter() const
{
    const int parityBits = parity == QSerialPort::NoParity ? 0 : 1;
    const int stop = stopBits == QSerialPort::TwoStop ? 2 : 1;
    return 1 + 8 + parityBits + stop;
}

WorkerObject::WorkerObject() : QObject(nullptr), thread(new QThread)
{
    qRegisterMetaType<DevicesGuiData>("DevicesGuiData");
    thread->setObjectName(QStringLiteral("device data"));
    for (int i = 0; i < DeviceDataFrame::ModuleCount; ++i)
        data.msds[i].msd = static_cast<uint32_t>(i);
    moveToThread(thread);
    connect(thread, &QThread::started, this, &WorkerObject::event_loop);
    // Emitted on the worker's thread once its loop has ended, before the objects made by
    // event_loop() are deleted.
    connect(
        thread, &QThread::finished, this,
        [this] {
            current = -1;
            tickMissed = false;
            if (port)
                port->close();
            port = nullptr;
            answerTimer = nullptr;
            timer = nullptr;
        },
        Qt::DirectConnection);
}

// The thread is waited for and deleted here rather than left to a deferred delete: at program
// exit no event loop would run it, and a QThread destroyed while running aborts the process.
WorkerObject::~WorkerObject()
{
    stop();
    thread->wait();
    delete thread;
}

void WorkerObject::start()
{
    // A stop just before may still be ending the thread; start() on a running thread would
    // do nothing and leave the worker idle. Its slots return at once, so this is short.
    if (thread->isRunning() && stopping)
        thread->wait();
    stopping = false;
    thread->start(QThread::InheritPriority);
}

void WorkerObject::stop()
{
    stopping = true;
    thread->quit();
}

bool WorkerObject::waitFor(unsigned long ms)
{
    return !thread || thread->wait(ms);
}

void WorkerObject::setLine(const DeviceDataLine& l)
{
    QMutexLocker lock(&lineMutex);
    lineSettings = l;
}

DeviceDataLine WorkerObject::line() const
{
    QMutexLocker lock(&lineMutex);
    return lineSettings;
}

void WorkerObject::setPeriod(int ms)
{
    periodMs = ms > 0 ? ms : DefaultPeriodMs;
}

bool WorkerObject::checkCS(void* data, unsigned int length)
{
    if (length == 0)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return bytes[length - 1] == DeviceDataFrame::sum8(bytes, length - 1);
}

quint8 WorkerObject::sumCS(void* data, unsigned int length)
{
    if (length == 0)
        return 0;
    return DeviceDataFrame::sum8(static_cast<const unsigned char*>(data), length - 1);
}

// Runs on the worker's thread as it starts: the port and the timers are made there, so that
// they belong to it, and go with the thread's end. The thread's own event loop runs them; no
// loop of its own here.
void WorkerObject::event_loop()
{
    port = new QSerialPort;
    answerTimer = new QTimer;
    answerTimer->setSingleShot(true);
    timer = new QTimer;
    connect(answerTimer, &QTimer::timeout, this, [this] { finishModule(false); });
    connect(port, &QSerialPort::readyRead, this, &WorkerObject::readAnswer);
    connect(port, &QSerialPort::errorOccurred, this, &WorkerObject::portFailed);
    connect(timer, &QTimer::timeout, this, &WorkerObject::timeoutHandler);
    for (QObject* o : {static_cast<QObject*>(port), static_cast<QObject*>(answerTimer),
                       static_cast<QObject*>(timer)})
        connect(thread, &QThread::finished, o, &QObject::deleteLater);
    current = -1;
    timer->start(periodMs);
}

void WorkerObject::timeoutHandler()
{
    if (!port)
        return;
    if (current >= 0) {
        // A slow line: the next cycle follows this one at once instead of a period later.
        tickMissed = true;
        return;
    }
    tickMissed = false;
    for (MSDGuiData& rec : data.msds)
        rec.hasData = false;
    const DeviceDataLine l = line();
    if (!port->isOpen() && !openPort(l)) {
        emit dataArrived(data);
        return;
    }
    answerTimer->setInterval(DeviceDataFrame::wireTimeMs(l.baudRate, l.bitsPerCharacter()) +
                             DeviceDataFrame::AnswerMarginMs);
    current = 0;
    sendRequest();
}

bool WorkerObject::openPort(const DeviceDataLine& l)
{
    port->setPortName(l.portName);
    port->setBaudRate(l.baudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(l.parity);
    port->setStopBits(l.stopBits);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (port->open(QIODevice::ReadWrite))
        return true;
    emit comErrorOccured(l.portName + QStringLiteral(": ") + port->errorString(),
                         static_cast<unsigned int>(port->error()));
    return false;
}

void WorkerObject::sendRequest()
{
    port->readAll(); // whatever came late belongs to nobody
    answer.clear();
    parseOutData(static_cast<unsigned char>(current), request);
    const qint64 written = port->write(reinterpret_cast<const char*>(request), sizeof request);
    if (current < 0)
        return; // the port failed inside write() and the cycle is over
    if (written != static_cast<qint64>(sizeof request)) {
        portFailed(QSerialPort::WriteError);
        return;
    }
    answerTimer->start();
}

void WorkerObject::readAnswer()
{
    const QByteArray bytes = port->readAll();
    if (current < 0)
        return;
    answer += bytes;
    if (answer.size() >= DeviceDataFrame::AnswerLength)
        finishModule(true);
}

void WorkerObject::finishModule(bool complete)
{
    if (current < 0)
        return;
    answerTimer->stop();
    MSDGuiData& rec = data.msds[current];
    rec.hasData = false;
    if (complete) {
        auto* bytes = reinterpret_cast<unsigned char*>(answer.data());
        if (checkCS(bytes, DeviceDataFrame::AnswerLength) && bytes[0] == request[0]) {
            DeviceData raw;
            std::memcpy(raw.bytes, bytes, sizeof raw.bytes);
            parseInData(&raw, &rec);
            rec.hasData = true;
        } else {
            qDebug() << "device data: bad answer from MSD" << current << answer.toHex(' ');
        }
    }
    if (++current < DeviceDataFrame::ModuleCount)
        sendRequest();
    else
        endCycle();
}

void WorkerObject::portFailed(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::WriteError &&
        error != QSerialPort::ReadError)
        return;
    if (!port || !port->isOpen())
        return;
    emit comErrorOccured(port->portName() + QStringLiteral(": ") + port->errorString(),
                         static_cast<unsigned int>(error));
    port->close(); // reopened by the next period
    if (current < 0)
        return;
    answerTimer->stop();
    for (int i = current; i < DeviceDataFrame::ModuleCount; ++i)
        data.msds[i].hasData = false;
    endCycle();
}

void WorkerObject::endCycle()
{
    current = -1;
    emit dataArrived(data);
    if (tickMissed)
        QMetaObject::invokeMethod(this, &WorkerObject::timeoutHandler, Qt::QueuedConnection);
}
