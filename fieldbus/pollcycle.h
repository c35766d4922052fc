#pragma once

#include "fieldbus/modbusmaster.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <set>

class Battery;
class MKPGroup;
class QIODevice;

Q_DECLARE_LOGGING_CATEGORY(lcPoll)

// What the polling cycle needs from its surroundings: the main window in the program, a fake in
// the tests.
class PollCycleHost
{
public:
    virtual ~PollCycleHost() = default;
    // Device addresses of the groups that hold batteries, in group order (mbDevsAddrs).
    virtual QList<int> deviceAddresses() const = 0;
    virtual MKPGroup* group(int number) const = 0;                 // 1..6
    virtual int groupDeviceAddress(int number) const = 0;          // as set on the settings page
    virtual int groupFirstChannel(int number) const = 0;           // the offset Dat
    virtual int lineSpeed() const = 0;                             // baud; 0 when unknown
    virtual int bitsPerCharacter() const = 0;                      // start + data + parity + stop
    virtual void sendRequest(int slave, int first, int count) = 0; // builds into the record
    virtual void reconnect() = 0; // drop and re-open the TCP connection; serial: nothing
    virtual void startPollTimer(int ms) = 0;
    virtual int pollTimerRemaining() const = 0; // -1 when the timer is not running
    virtual bool pollWasActive() const = 0;     // set around a sensor write
    virtual void resetSensorInformation() = 0;
    virtual void alarmStep(Battery* bat) = 0;      // evaluate, journal and sound one battery
    virtual void groupEvaluated(int /*number*/) {} // new values and states: refresh its charts
    virtual void showExchangeState(bool ok, const QString& text) = 0;
    virtual void showWarning(const QString& text) = 0; // empty text clears the hint
};

// The timer-driven state machine that reads, group after group, the 268 registers of each
// group's device, feeds the batteries and keeps the list of silent groups. It owns no channel
// and no timer: the host sends, times and shows; the cycle decides.
//
// Differences from a naive reading of the protocol, on purpose:
//  - repeats are counted per request: a good answer resets the count, and a device is declared
//    silent only after the first try and three repeats of one request went unanswered;
//  - the wait for an answer covers the request's and the answer's time on the wire at the line
//    speed (never below 400 ms), so slow lines can be read at all;
//  - bytes that arrive while no request is outstanding (late answers, the rest of a broken
//    answer, noise) are discarded instead of being glued in front of the next answer;
//  - the group decoded and reported is the group whose device was polled, also when an empty
//    group lies between groups with batteries;
//  - only batteries whose channel delivered values are switched on after a pass; channels
//    without a sensor (and channels beyond 127) leave their battery switched off.
class PollCycle
{
public:
    static constexpr int requestWaitMs = 400; // shortest wait for an answer
    static constexpr int nextGroupMs = 400;   // pause before the next group
    static constexpr int nextRequestMs = 1;   // after a good answer
    static constexpr int writeEchoMs = 1000;  // broken answer around a sensor write
    static constexpr int brokenQuietMs = 200; // let the rest of a broken answer pass
    static constexpr int maxRepeats = 3;      // after the first try
    static constexpr int wireMarginMs = 100;  // device turnaround and gateway latency

    static const QString okText;
    static const QString noBatteriesText;

    PollCycle(PollCycleHost* host, ModbusMasterStatus* master,
              QVector<QStringList>* sensorInfo = nullptr);

    // Start of polling: the first group's first request, counters cleared, silent list kept.
    void start();
    // Back to the first group's first request without sending (a sensor write does this).
    void restart();
    // End of polling: forgets the silent groups.
    void stop();

    // One step of the cycle (the poll timer's expiry).
    void step();
    // Reads everything the channel has and acts on it.
    void readFrom(QIODevice* channel);
    // Acts on received bytes.
    void receive(const char* bytes, int length);

    // Diagnostic dump of the last exchange.
    void masterdump() const;

    // Wait for the answer to a read of `count` registers at the host's line parameters.
    int answerWaitMs(int count) const;
    // "Нет ответа от modbus: адрес {..} / группа {..}" for the silent groups.
    QString silentText() const;

    int stage = 0;
    int lastSentStage = -1;
    int reqTryCnt = 0;
    int lastDataCount = 0;
    int devIndex = 1;
    std::set<int> errAG;
    std::array<std::array<quint16, 1024>, 6> deviceRegisters{};
    // Address of the device whose answers row r of deviceRegisters and of the sensor texts
    // holds, 0 while nothing was read into it since Start. A row taken over by another device
    // (the device list changed) is emptied first, so no other device's values show under it.
    std::array<int, 6> sensorSource{};
    // Bytes received for the outstanding request; never longer than its answer.
    QByteArray rxBuffer;
    qint64 discardedBytes = 0;
    bool requestOutstanding() const { return outstanding; }
    int polledGroup() const { return currentGroup; }

private:
    int groupAtPosition(const QList<int>& addresses, int position) const;
    void restartGroup();
    void dropAnswer();
    void sendStage(int address);
    void parse(int length);
    void brokenAnswer();
    void goodAnswer();
    void storeWords(int fromWord);
    void fillSensorInfo();
    void decodeGroup();
    void allDataReceived();
    void silentVerdict();
    void advance(int deviceCount);
    void forgetUnpolledGroups(const QList<int>& addresses);
    QStringList* sensorRecord();
    void claimRow();

    PollCycleHost* host;
    ModbusMasterStatus* mstatus;
    QVector<QStringList>* sensorInfo;
    bool outstanding = false;
    int currentAddress = -1;
    int currentGroup = -1;
    QSet<Battery*> delivered; // batteries that got values in this pass
};
