#include "pollcycle.h"

#include "model/battery.h"
#include "model/mkpgroup.h"
#include "widgets/mkpwidget.h"

#include <QDebug>
#include <QIODevice>
#include <QLabel>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPoll, "tavrix.poll")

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

PollCycle::PollCycle(PollCycleHost* host, ModbusMasterStatus* master,
                     QVector<QStringList>* sensorInfo)
    : host(host), mstatus(master), sensorInfo(sensorInfo)
{
    if (sensorInfo && sensorInfo->size() < 6)
        sensorInfo->resize(6);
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
    devIndex = 1;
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
    outstanding = false;
    mstatus->response.bytes = nullptr;
    mstatus->response.length = 0;
}

void PollCycle::restartGroup()
{
    stage = 0;
    lastSentStage = -1;
    reqTryCnt = 0;
    lastDataCount = 0;
    currentAddress = -1;
    currentGroup = -1;
    delivered.clear();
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
    const int baud = host->lineSpeed();
    if (baud <= 0)
        return requestWaitMs;
    const qint64 bytes = 8 + count * 2 + 5;
    const qint64 bits = bytes * std::max(host->bitsPerCharacter(), 10);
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
        host->startPollTimer(nextGroupMs);
        return;
    }
    if (devIndex < 1 || devIndex > addresses.size()) {
        // The list shrank under a running poll.
        devIndex = 1;
        restartGroup();
    }
    const int address = addresses.at(devIndex - 1);
    const int g = groupAtPosition(addresses, devIndex);
    if (currentAddress != -1 && (address != currentAddress || g != currentGroup)) {
        // The device at this position changed mid-group: read the new one from its start.
        restartGroup();
    }
    currentAddress = address;
    currentGroup = g;
    qCDebug(lcPoll).nospace() << "device #" << address << ": send stage=" << stage;

    if (stage < 0 || stage > 2) {
        allDataReceived();
        return;
    }
    if (stage == lastSentStage) {
        // The previous copy of this request went unanswered.
        qCDebug(lcPoll) << "reqTryCnt=" << reqTryCnt;
        if (++reqTryCnt > maxRepeats) {
            silentVerdict();
            return;
        }
    } else {
        reqTryCnt = 0;
    }
    sendStage(address);
}

void PollCycle::sendStage(int address)
{
    const StageRequest& r = stageRequests[stage];
    dropAnswer();
    host->sendRequest(address, r.first, r.count);
    outstanding = mstatus->request.length > 0 && mstatus->expectedResponseLength > 0;
    host->showWarning(QString());
    lastSentStage = stage;
    host->startPollTimer(answerWaitMs(r.count));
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

void PollCycle::receive(const char* bytes, int length)
{
    if (length <= 0)
        return;
    if (!outstanding || stage > 2) {
        // Nothing is being waited for: a late answer, the tail of a broken one, or noise.
        discardedBytes += length;
        return;
    }
    const int expected = mstatus->expectedResponseLength;
    const int take = std::min(length, expected - int(rxBuffer.size()));
    if (take > 0)
        rxBuffer.append(bytes, take);
    discardedBytes += length - std::max(take, 0);

    // An exception answer is five bytes long: no need to wait for the full length.
    if (rxBuffer.size() >= 5 && (quint8(rxBuffer.at(1)) & 0x80) && expected != 5) {
        parse(5);
        return;
    }
    if (rxBuffer.size() < expected)
        return;
    parse(expected);
}

void PollCycle::parse(int length)
{
    qCDebug(lcPoll) << "rcv stage=" << stage;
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
    host->reconnect();
    // The stage stays: the next step repeats the request. Whatever is still on its way belongs
    // to the broken answer and is dropped meanwhile.
    if (host->pollWasActive()) {
        host->startPollTimer(writeEchoMs);
    } else {
        const int remaining = host->pollTimerRemaining();
        if (remaining >= 0 && remaining < brokenQuietMs)
            host->startPollTimer(brokenQuietMs);
    }
}

QStringList* PollCycle::sensorRecord()
{
    const int row = devIndex - 1;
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
    if (stage == 0) {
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
    if (stage == 2)
        fillSensorInfo();
    lastDataCount += words;
    masterdump();
    dropAnswer();
    reqTryCnt = 0;

    if (stage < 2) {
        ++stage;
        host->startPollTimer(nextRequestMs);
        qCDebug(lcPoll) << "to stage -> " << stage;
        return;
    }
    decodeGroup();
    lastDataCount = 0;
    stage = 3;
    host->startPollTimer(nextRequestMs);
    qCDebug(lcPoll) << "to stage -> " << stage;
}

void PollCycle::claimRow()
{
    const int row = devIndex - 1;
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
    const int row = devIndex - 1;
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
    const int g = currentGroup;
    MKPGroup* grp = host->group(g);
    const int row = devIndex - 1;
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
            bat->setTurnedOff(true);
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
        for (int j = 0; j < grp->getSize(); ++j) {
            Battery* bat = grp->getBattery(j);
            if (!bat)
                continue;
            bat->setTurnedOff(!delivered.contains(bat));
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
    host->startPollTimer(nextGroupMs);
}

void PollCycle::silentVerdict()
{
    const int g = currentGroup;
    const int devices = host->deviceAddresses().size();
    restartGroup();
    dropAnswer();
    host->reconnect();
    if (g >= 1)
        errAG.insert(g);
    qCDebug(lcPoll) << "(!)добавляем группу " << g << " в список безответных";
    qCDebug(lcPoll) << "errAG.size=" << errAG.size();
    host->showExchangeState(false, silentText());
    qCDebug(lcPoll) << silentText();
    if (MKPGroup* grp = host->group(g)) {
        for (int j = 0; j < grp->getSize(); ++j) {
            if (Battery* bat = grp->getBattery(j)) {
                bat->setTurnedOff(true);
                host->alarmStep(bat);
            }
        }
    }
    host->groupEvaluated(g);
    advance(devices);
    host->startPollTimer(nextGroupMs);
}

void PollCycle::advance(int deviceCount)
{
    devIndex = devIndex < deviceCount ? devIndex + 1 : 1;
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
