#pragma once

#include "fieldbus/modbusmaster.h"
#include "model/battery.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <set>

class MKPGroup;
class ModbusLink;
class QIODevice;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcPoll)

// What the polling cycle needs from the window: the device list and group settings of the
// settings page, the alarm step and the status bar. The main window in the program, a fake in
// the tests. The channel and the timer the cycle uses directly.
class PollCycleHost
{
public:
    virtual ~PollCycleHost() = default;
    // Device addresses of the groups that hold batteries, in group order (mbDevsAddrs).
    virtual QList<int> deviceAddresses() const = 0;
    virtual MKPGroup* group(int number) const = 0;        // 1..6
    virtual int groupDeviceAddress(int number) const = 0; // as set on the settings page
    virtual int groupFirstChannel(int number) const = 0;  // the offset Dat
    virtual bool pollWasActive() const = 0;               // set around a sensor write
    virtual void resetSensorInformation() = 0;
    virtual void alarmStep(Battery* bat) = 0; // evaluate, journal and sound one battery
    // The battery's values stopped (a silent device, no sensor on its channel): an alarm of its
    // own, and its other alarms kept. Values back: it is evaluated again by the next alarmStep.
    virtual void dataLost(Battery* bat, DataLoss why) { bat->setDataLoss(why); }
    virtual void dataBack(Battery* bat) { bat->setDataLoss(DataLoss::None); }
    virtual void groupEvaluated(int /*number*/) {} // new values and states: refresh its charts
    virtual void showExchangeState(bool ok, const QString& text) = 0;
    virtual void showWarning(const QString& text) = 0;        // empty text clears the hint
    virtual void showWriteFailure(const QString& /*text*/) {} // a request took no byte
};

// The timer-driven state machine that reads, group after group, the 268 registers of each
// group's device, feeds the batteries and keeps the list of silent groups. It sends through
// the link and paces itself with the poll timer (whose expiry the owner routes to step());
// the host shows.
//
// Differences from a naive reading of the protocol, on purpose:
//  - repeats are counted per request: a good answer resets the count, and a device is declared
//    silent only after the first try and three repeats of one request went unanswered;
//  - the wait for an answer covers the request's and the answer's time on the wire at the line
//    speed (never below 400 ms), so slow lines can be read at all;
//  - bytes that arrive while no request is outstanding (late answers, the rest of a broken
//    answer, noise) are discarded instead of being glued in front of the next answer;
//  - an RTU answer does not name its first register, so after a request had to be repeated the
//    next, different request waits until the copies still unanswered can no longer be
//    answered and the line has gone quiet: a late answer is never taken for another request;
//  - the group decoded and reported is the group whose device was polled, also when an empty
//    group lies between groups with batteries;
//  - only batteries whose channel delivered values are switched on after a pass; a channel
//    without a sensor, like a silent device, is a loss of data the host is told of (an alarm,
//    not a battery quietly switched off); channels beyond 127 leave their battery switched off.
class PollCycle : public QObject
{
    Q_OBJECT
public:
    static constexpr int requestWaitMs = 400; // shortest wait for an answer
    static constexpr int nextGroupMs = 400;   // pause before the next group
    static constexpr int nextRequestMs = 1;   // after a good answer
    static constexpr int writeEchoMs = 1000;  // broken answer around a sensor write
    static constexpr int brokenQuietMs = 200; // let the rest of a broken answer pass
    static constexpr int lineQuietMs = 200;   // silence that ends the wait for late copies
    static constexpr int maxRepeats = 3;      // after the first try
    static constexpr int wireMarginMs = 100;  // device turnaround and gateway latency
    static constexpr int exceptionLength = 5; // bytes of an exception answer

    enum class State
    {
        Idle,           // the next step sends the current request (its first copy)
        AwaitingAnswer, // a copy of the current request is out; its answer is being collected
        AnswerBroken,   // the answer failed its checks; the rest is dropped, the step repeats
        Draining,       // good answer after repeats: late copies are dropped until quiet
        GroupComplete,  // all three answers in; the next step evaluates the group
    };

    static const QString okText;
    static const QString noBatteriesText;

    PollCycle(PollCycleHost* host, ModbusLink* link, QTimer* pollTimer, ModbusMasterStatus* master,
              QVector<QStringList>* sensorInfo = nullptr, QObject* parent = nullptr);

    // Start of polling: the first group's first request, counters cleared, silent list kept.
    void start();
    // Back to the first group's first request without sending (a sensor write does this).
    void restart();
    // End of polling: forgets the silent groups.
    void stop();

    // One step of the cycle (the poll timer's expiry).
    void step();
    // Builds a read of holding registers into the master record and sends it.
    void sendRequest(quint8 slave, quint16 first, quint16 count);
    // Reads everything the channel has and acts on it.
    void readFrom(QIODevice* channel);
    // Acts on received bytes.
    void receive(const char* bytes, int length);

    // Diagnostic dump of the last exchange.
    void masterdump() const;

    // Wait for the answer to a read of `count` registers at the link's line parameters.
    int answerWaitMs(int count) const;
    // "Нет ответа от modbus: адрес {..} / группа {..}" for the silent groups.
    QString silentText() const;

    State state() const { return state_; }
    // 0, 1, 2: the read being worked on; 3: all data of the group received.
    int stage() const { return state_ == State::GroupComplete ? 3 : request_; }
    int repeats() const { return repeats_; }
    int devIndex() const { return devIndex_; } // 1-based position in the device list
    int polledGroup() const { return currentGroup; }
    const std::set<int>& silentGroups() const { return errAG; }
    // Row r (position r + 1 in the device list): slot k holds register k + 3.
    const std::array<quint16, 1024>& registers(int row) const
    {
        return deviceRegisters[size_t(row)];
    }
    static constexpr int rows = 6;
    // Address of the device whose answers row r holds, 0 while nothing was read into it since
    // Start. A row taken over by another device (the device list changed) is emptied first.
    int rowSource(int row) const { return sensorSource[size_t(row)]; }
    const std::array<int, 6>& rowSources() const { return sensorSource; }
    int bufferedBytes() const { return int(rxBuffer.size()); }
    qint64 discardedBytes() const { return discarded; }
    bool requestOutstanding() const { return state_ == State::AwaitingAnswer; }

private:
    int groupAtPosition(const QList<int>& addresses, int position) const;
    void restartGroup();
    void dropAnswer();
    void awaitRest();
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
    void startTimer(int ms);
    void discard(int length);

    PollCycleHost* host;
    ModbusLink* link;
    QTimer* timer;
    ModbusMasterStatus* mstatus;
    QVector<QStringList>* sensorInfo;

    State state_ = State::Idle;
    int request_ = 0; // 0..2: which of the three reads
    int repeats_ = 0; // copies of the current request sent after its first
    int lastDataCount = 0;
    int devIndex_ = 1;
    std::set<int> errAG;
    std::array<std::array<quint16, 1024>, 6> deviceRegisters{};
    std::array<int, 6> sensorSource{};
    QByteArray rxBuffer; // bytes of the outstanding answer; never longer than it
    qint64 discarded = 0;
    int currentAddress = -1;
    int currentGroup = -1;
    QElapsedTimer clock;
    qint64 firstCopyAt = 0; // when the current request's first and latest copies went out
    qint64 lastCopyAt = 0;
    QSet<Battery*> delivered; // batteries that got values in this pass
    QSet<Battery*> noSensor;  // batteries whose channel reported no sensor in this pass
};
