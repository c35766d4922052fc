#include "pollcycle.h"

#include "fieldbus/modbuslink.h"
#include "model/battery.h"
#include "model/mkpgroup.h"
#include "widgets/mkpwidget.h"

#include <QDebug>
#include <QIODevice>
#include <QLabel>
#include <QTimer>

#include <algorithm>

// Off unless asked for (--verbose, QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcPoll, "tavrix.poll", QtInfoMsg)

namespace {

struct StageRequest
{
    int first;
    int count;
};

// The three reads that cover registers 0..267.
constexpr StageRequest stageRequests[3] = {{0, 125}, {125, 125}, {250, 18}};

constexpr int noSensorVoltage = 0;
constexpr int noSensorTemperature = 2550;

} // namespace

const QString PollCycle::okText = QStringLiteral("обмен по modbus: ок");
const QString PollCycle::noBatteriesText =
    QStringLiteral("В группах отсутствуют батареи! Добавьте хотя бы одну батарею в группу!");

PollCycle::PollCycle(PollCycleHost* host, ModbusLink* link, QTimer* pollTimer,
                     ModbusMasterStatus* master, QVector<QStringList>* sensorInfo, QObject* parent)
    : QObject(parent), host(host), link(link), timer(pollTimer), mstatus(master),
      sensorInfo(sensorInfo)
{
    if (sensorInfo && sensorInfo->size() < 6)
        sensorInfo->resize(6);
    clock.start();
    connect(link, &ModbusLink::received, this,
            [this](const QByteArray& bytes) { receive(bytes.constData(), int(bytes.size())); });
}

void PollCycle::startTimer(int ms)
{
    timer->start(ms);
}

void PollCycle::start()
{
    restart();
    sensorSource.fill(0);
    if (sensorInfo)
        for (QStringList& record : *sensorInfo)
            record.clear();
}

void PollCycle::restart()
{
    devIndex_ = 1;
    restartGroup();
    dropAnswer();
}

void PollCycle::stop()
{
    restart();
    errAG.clear();
}

void PollCycle::dropAnswer()
{
    // The record must not keep pointing into the buffer once it is emptied.
    rxBuffer.clear();
    mstatus->response.bytes = nullptr;
    mstatus->response.length = 0;
    // Bytes that come while no answer is awaited are seen as they come (late copies keep the
    // line busy).
    link->wakeAfter(1);
}

void PollCycle::awaitRest()
{
    // The first five bytes tell an exception answer; then the rest of the answer at once.
    const int have = int(rxBuffer.size());
    const int expected = mstatus->expectedResponseLength;
    const int until = have < exceptionLength ? std::min(exceptionLength, expected) : expected;
    link->wakeAfter(std::max(1, until - have));
}

void PollCycle::restartGroup()
{
    state_ = State::Idle;
    request_ = 0;
    repeats_ = 0;
    lastDataCount = 0;
    currentAddress = -1;
    currentGroup = -1;
    delivered.clear();
    noSensor.clear();
}

int PollCycle::groupAtPosition(const QList<int>& addresses, int position) const
{
    // The device list holds the groups with batteries in group order, so position i belongs to
    // the i-th such group.
    int seen = 0;
    for (int g = 1; g <= 6; ++g) {
        const MKPGroup* grp = host->group(g);
        if (grp && grp->getSize() > 0 && ++seen == position)
            return g;
    }
    // The list and the groups disagree (only while they are being rebuilt): trust the position.
    return position <= 6 && position <= addresses.size() ? position : -1;
}

void PollCycle::forgetUnpolledGroups(const QList<int>& addresses)
{
    for (auto it = errAG.begin(); it != errAG.end();) {
        bool polled = false;
        for (int i = 1; i <= addresses.size() && !polled; ++i)
            polled = groupAtPosition(addresses, i) == *it;
        it = polled ? std::next(it) : errAG.erase(it);
    }
}

int PollCycle::answerWaitMs(int count) const
{
    const int baud = link->serialLine().baudRate;
    if (baud <= 0)
        return requestWaitMs;
    const qint64 bytes = 8 + count * 2 + 5;
    const qint64 bits = bytes * std::max(link->serialLine().bitsPerCharacter(), 10);
    const int wire = int((bits * 1000 + baud - 1) / baud);
    return std::max(requestWaitMs, wire + wireMarginMs);
}

void PollCycle::step()
{
    host->resetSensorInformation();
    const QList<int> addresses = host->deviceAddresses();
    forgetUnpolledGroups(addresses);
    if (addresses.isEmpty()) {
        // Every battery was taken out of the groups while polling: nothing to ask.
        restart();
        host->showWarning(noBatteriesText);
        startTimer(nextGroupMs);
        return;
    }
    if (devIndex_ < 1 || devIndex_ > addresses.size()) {
        // The list shrank under a running poll.
        devIndex_ = 1;
        restartGroup();
    }
    const int address = addresses.at(devIndex_ - 1);
    const int g = groupAtPosition(addresses, devIndex_);
    if (currentAddress != -1 && (address != currentAddress || g != currentGroup)) {
        // The device at this position changed mid-group: read the new one from its start.
        restartGroup();
    }
    currentAddress = address;
    currentGroup = g;
    qCDebug(lcPoll).nospace() << "device #" << address << ": send stage=" << stage();

    switch (state_) {
    case State::GroupComplete:
        allDataReceived();
        return;
    case State::AwaitingAnswer:
    case State::AnswerBroken:
        // The previous copy of this request went unanswered.
        qCDebug(lcPoll) << "reqTryCnt=" << repeats_;
        if (++repeats_ > maxRepeats) {
            silentVerdict();
            return;
        }
        break;
    case State::Idle:
    case State::Draining:
        repeats_ = 0;
        break;
    }
    sendStage(address);
}

void PollCycle::sendStage(int address)
{
    const StageRequest& r = stageRequests[request_];
    dropAnswer();
    link->discardInput(); // bytes from before the request are not its answer
    sendRequest(quint8(address), quint16(r.first), quint16(r.count));
    const bool expectsAnswer = mstatus->request.length > 0 && mstatus->expectedResponseLength > 0;
    state_ = expectsAnswer ? State::AwaitingAnswer : State::AnswerBroken;
    if (expectsAnswer)
        awaitRest();
    lastCopyAt = clock.elapsed();
    if (repeats_ == 0)
        firstCopyAt = lastCopyAt;
    host->showWarning(QString());
    startTimer(answerWaitMs(r.count));
}

void PollCycle::sendRequest(quint8 slave, quint16 first, quint16 count)
{
    mec = modbusBuildRequest0304(mstatus, ModbusReadHoldingRegisters, slave, first, count);
    if (mstatus->request.length == 0)
        return;
    // A channel that is down is a request unanswered: the repeats and the silent verdict
    // report it.
    const qint64 written =
        link->send(reinterpret_cast<const char*>(mstatus->request.bytes), mstatus->request.length);
    if (written == 0)
        host->showWriteFailure(QObject::tr("Невозможно записать в последовательный порт ") +
                               link->portName());
}

void PollCycle::readFrom(QIODevice* channel)
{
    char chunk[4096];
    for (;;) {
        const qint64 n = channel->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        receive(chunk, int(n));
    }
}

void PollCycle::discard(int length)
{
    discarded += length;
    if (state_ == State::Draining) {
        // Still talking: the line has to be quiet for a while before the next request.
        if (timer->remainingTime() < lineQuietMs)
            startTimer(lineQuietMs);
    }
}

void PollCycle::receive(const char* bytes, int length)
{
    if (length <= 0)
        return;
    if (state_ != State::AwaitingAnswer) {
        // Nothing is being waited for: a late answer, the tail of a broken one, or noise.
        discard(length);
        return;
    }
    const int expected = mstatus->expectedResponseLength;
    const int take = std::min(length, expected - int(rxBuffer.size()));
    if (take > 0)
        rxBuffer.append(bytes, take);
    discarded += length - std::max(take, 0);

    // An exception answer is five bytes long: no need to wait for the full length.
    if (rxBuffer.size() >= exceptionLength && (quint8(rxBuffer.at(1)) & 0x80) &&
        expected != exceptionLength) {
        parse(exceptionLength);
        return;
    }
    if (rxBuffer.size() < expected) {
        awaitRest();
        return;
    }
    parse(expected);
}

void PollCycle::parse(int length)
{
    qCDebug(lcPoll) << "rcv stage=" << stage();
    mstatus->response.bytes = reinterpret_cast<const std::uint8_t*>(rxBuffer.constData());
    mstatus->response.length = std::uint8_t(length);
    mec = modbusParseResponse(mstatus);
    qCDebug(lcPoll).nospace() << "Modbus error = " << mec << ", lastDataCount=" << lastDataCount
                              << ", mstatus.response.length=" << mstatus->response.length;
    if (mec != ModbusOk)
        brokenAnswer();
    else
        goodAnswer();
}

void PollCycle::brokenAnswer()
{
    qCDebug(lcPoll).nospace() << "Modbus error = " << mec << ", lastDataCount=" << lastDataCount
                              << ", mstatus.response.length=" << mstatus->response.length;
    masterdump();
    dropAnswer();
    state_ = State::AnswerBroken;
    link->redial();
    // The stage stays: the next step repeats the request. Whatever is still on its way belongs
    // to the broken answer and is dropped meanwhile.
    if (host->pollWasActive()) {
        startTimer(writeEchoMs);
    } else {
        const int remaining = timer->isActive() ? timer->remainingTime() : -1;
        if (remaining >= 0 && remaining < brokenQuietMs)
            startTimer(brokenQuietMs);
    }
}

QStringList* PollCycle::sensorRecord()
{
    const int row = devIndex_ - 1;
    if (!sensorInfo || row < 0 || row >= sensorInfo->size())
        return nullptr;
    QStringList& record = (*sensorInfo)[row];
    while (record.size() < 9)
        record.append(QString());
    return &record;
}

void PollCycle::goodAnswer()
{
    const int words = mstatus->data.count;
    if (request_ == 0) {
        claimRow();
        if (QStringList* rec = sensorRecord()) {
            for (int i = 0; i < 3 && i < words; ++i)
                (*rec)[i] = QString::number(mstatus->data.registers[i]);
        }
        qCDebug(lcPoll) << "Регистр адреса: " << mstatus->data.registers[0];
        qCDebug(lcPoll) << "Версия прошивки: " << mstatus->data.registers[1];
        qCDebug(lcPoll) << "Версия протокола: " << mstatus->data.registers[2];
        if (words >= 4)
            storeWords(3);
    } else {
        storeWords(0);
    }
    if (request_ == 2)
        fillSensorInfo();
    lastDataCount += words;
    masterdump();
    dropAnswer();
    // Copies of this request sent after the first may still be answered, each as late as
    // this answer was after the first copy; none of those answers may be taken for the next
    // request, which an answer of the same length cannot be told from.
    const bool copiesOut = repeats_ > 0;
    const int drainMs = int(lastCopyAt - firstCopyAt) + lineQuietMs;
    repeats_ = 0;

    if (request_ < 2) {
        ++request_;
        state_ = copiesOut ? State::Draining : State::Idle;
        startTimer(copiesOut ? drainMs : nextRequestMs);
        qCDebug(lcPoll) << "to stage -> " << stage();
        return;
    }
    decodeGroup();
    lastDataCount = 0;
    state_ = State::GroupComplete;
    // Late copies of the last read must not meet the next group's first request either.
    startTimer(copiesOut ? std::max(drainMs, nextRequestMs) : nextRequestMs);
    qCDebug(lcPoll) << "to stage -> " << stage();
}

void PollCycle::claimRow()
{
    const int row = devIndex_ - 1;
    if (row < 0 || row >= int(sensorSource.size()) || sensorSource[size_t(row)] == currentAddress)
        return;
    sensorSource[size_t(row)] = currentAddress;
    deviceRegisters[size_t(row)].fill(0);
    if (QStringList* rec = sensorRecord())
        for (QString& field : *rec)
            field.clear();
}

void PollCycle::storeWords(int fromWord)
{
    const int row = devIndex_ - 1;
    if (row < 0 || row >= int(deviceRegisters.size()))
        return;
    const int first = mstatus->data.firstRegister;
    const bool logging = lcPoll().isDebugEnabled();
    QString log;
    for (int i = fromWord; i < mstatus->data.count; ++i) {
        const int slot = first + i - 3; // slot k holds register k + 3
        if (slot < 0 || slot >= int(deviceRegisters[row].size()))
            continue;
        deviceRegisters[row][slot] = mstatus->data.registers[i];
        if (logging)
            log += QStringLiteral("reg[%1][%2]= %3, ")
                       .arg(currentGroup)
                       .arg(slot)
                       .arg(mstatus->data.registers[i]);
    }
    if (logging)
        qCDebug(lcPoll).noquote() << log;
}

void PollCycle::fillSensorInfo()
{
    const std::uint16_t* r = mstatus->data.registers; // index 0 = register 250
    const quint16 calibration = r[262 - 250];
    const qint16 correction = qint16(r[263 - 250]);
    if (QStringList* rec = sensorRecord()) {
        (*rec)[3] = QString::number(r[264 - 250]);
        (*rec)[4] = QString::number(calibration * 0.01, 'g', 6);
        (*rec)[5] = QString::number(correction);
        (*rec)[6] = QString::number(r[265 - 250]);
        (*rec)[7] = QString::number(r[266 - 250]);
        (*rec)[8] = QString::number(r[267 - 250]);
    }
    qCDebug(lcPoll) << "Номер датчика: " << r[264 - 250];
    qCDebug(lcPoll) << "Напряжение калибровки: " << calibration;
    qCDebug(lcPoll) << "Поправка T: " << correction;
    qCDebug(lcPoll) << "Скорость: " << r[265 - 250];
    qCDebug(lcPoll) << "Четность: " << r[266 - 250];
    qCDebug(lcPoll) << "Стоп-Биты: " << r[267 - 250];
}

void PollCycle::decodeGroup()
{
    delivered.clear();
    noSensor.clear();
    const int g = currentGroup;
    MKPGroup* grp = host->group(g);
    const int row = devIndex_ - 1;
    if (!grp || row < 0 || row >= int(deviceRegisters.size()))
        return;
    const int address = host->groupDeviceAddress(g);
    if (address < 1) {
        qCDebug(lcPoll) << "devaddr<1 !";
        return;
    }
    const int dat = host->groupFirstChannel(g);
    if (dat < 0 || dat >= 128) {
        qCDebug(lcPoll) << "dat < 0 || dat>=128 !";
        return;
    }
    const auto& regs = deviceRegisters[row];
    int withoutGroup = 0;
    for (int j = 0; j < grp->getSize() && j < 128 - dat; ++j) {
        Battery* bat = grp->getBattery(j);
        if (!bat)
            continue;
        if (bat->getGroupId() < 1) {
            bat->setTurnedOff(true);
            ++withoutGroup;
            continue;
        }
        const quint16 v = regs[dat + j];
        const quint16 t = regs[dat + 128 + j];
        if (v == noSensorVoltage && t == noSensorTemperature) {
            noSensor.insert(bat); // its values stay as they were
        } else {
            if (bat->isTurnedOff())
                bat->setTurnedOff(false);
            bat->setTemperature(t * 0.1);
            bat->setVolt(v * 0.01);
            delivered.insert(bat);
            qCDebug(lcPoll).nospace() << "bat->group->id=" << bat->getGroupId() << ", i=" << g
                                      << ", j=" << j << "dat=" << dat << "devaddr=" << address - 1
                                      << ", v=" << v * 0.01 << ", t=" << t * 0.1;
        }
        if (MKPWidget* tile = bat->getMKPWidget()) {
            tile->setPositionText(QString::number(bat->getGroupId()) + '/' +
                                  QString::number(j + 1));
            tile->setSerialNumOfBatt(j);
        }
    }
    host->showWarning(withoutGroup == 128 ? noBatteriesText : QString());
}

void PollCycle::allDataReceived()
{
    const int g = currentGroup;
    if (MKPGroup* grp = host->group(g)) {
        // First settle which cells count in the group's averages, then judge them: a cell
        // judged before a missing sensor further on left them would be measured against 0 V.
        for (int j = 0; j < grp->getSize(); ++j) {
            Battery* bat = grp->getBattery(j);
            if (!bat)
                continue;
            if (noSensor.contains(bat)) {
                if (bat->dataLoss() != DataLoss::NoSensor)
                    host->dataLost(bat, DataLoss::NoSensor);
            } else if (delivered.contains(bat)) {
                if (bat->dataLoss() != DataLoss::None)
                    host->dataBack(bat);
                bat->setTurnedOff(false);
            } else if (bat->dataLoss() == DataLoss::None) {
                bat->setTurnedOff(true); // beyond the device's channels
            }
        }
        for (int j = 0; j < grp->getSize(); ++j) {
            Battery* bat = grp->getBattery(j);
            if (bat && !noSensor.contains(bat))
                host->alarmStep(bat);
        }
    }
    host->groupEvaluated(g);
    qCDebug(lcPoll).nospace() << "device #" << currentAddress << ": all data received.";
    errAG.erase(g);
    qCDebug(lcPoll) << "(*)убираем группу " << g << " из списка безответных";
    qCDebug(lcPoll) << "errAG.size=" << errAG.size();
    if (errAG.empty()) {
        host->showExchangeState(true, okText);
        qCDebug(lcPoll) << okText;
    } else {
        host->showExchangeState(false, silentText());
        qCDebug(lcPoll) << silentText();
    }
    const int devices = host->deviceAddresses().size();
    restartGroup();
    advance(devices);
    startTimer(nextGroupMs);
}

void PollCycle::silentVerdict()
{
    const int g = currentGroup;
    const int devices = host->deviceAddresses().size();
    restartGroup();
    dropAnswer();
    link->redial();
    if (g >= 1)
        errAG.insert(g);
    qCDebug(lcPoll) << "(!)добавляем группу " << g << " в список безответных";
    qCDebug(lcPoll) << "errAG.size=" << errAG.size();
    host->showExchangeState(false, silentText());
    qCDebug(lcPoll) << silentText();
    if (MKPGroup* grp = host->group(g)) {
        for (int j = 0; j < grp->getSize(); ++j) {
            Battery* bat = grp->getBattery(j);
            if (bat && bat->dataLoss() != DataLoss::NoLink)
                host->dataLost(bat, DataLoss::NoLink); // once per loss, not every pass
        }
    }
    host->groupEvaluated(g);
    advance(devices);
    startTimer(nextGroupMs);
}

void PollCycle::advance(int deviceCount)
{
    devIndex_ = devIndex_ < deviceCount ? devIndex_ + 1 : 1;
}

QString PollCycle::silentText() const
{
    QString addresses;
    QString groups;
    for (int g : errAG) {
        addresses += QString::number(host->groupDeviceAddress(g)) + ' ';
        groups += QString::number(g) + ' ';
    }
    return QStringLiteral("Нет ответа от modbus: адрес {") + addresses +
           QStringLiteral("} / группа {") + groups + '}';
}

void PollCycle::masterdump() const
{
    if (!lcPoll().isDebugEnabled())
        return;
    qCDebug(lcPoll, "Received data: slave: %d, addr: %d, count: %d, type: %d",
            mstatus->data.slaveAddress, mstatus->data.firstRegister, mstatus->data.count,
            int(mstatus->data.kind));
    QString request;
    for (int i = 0; i < mstatus->request.length; ++i)
        request += QString::number(mstatus->request.bytes[i]) + ' ';
    qCDebug(lcPoll).noquote() << request;
    QString answer;
    if (mstatus->response.bytes)
        for (int i = 0; i < mstatus->response.length; ++i)
            answer += QString::number(mstatus->response.bytes[i]) + ' ';
    qCDebug(lcPoll).noquote() << answer;
}
