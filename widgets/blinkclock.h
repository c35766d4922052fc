#pragma once

#include <QBasicTimer>
#include <QObject>

// The one clock all blinking tiles follow: every tile blinks in step with the others, and a
// phase change costs one timer event however many tiles blink. The timer runs only while some
// tile follows it.
class BlinkClock : public QObject
{
    Q_OBJECT
public:
    static BlinkClock* instance();

    // Second half of a blink period: the stronger of the two pictures.
    bool strongPhase() const { return strong; }

    int halfPeriod() const { return half; }
    void setHalfPeriod(int ms);

    // A held clock changes phase only through step() (still pictures, tests).
    void setHeld(bool held);
    void step();

    void retain();
    void release();
    int followers() const { return users; }

signals:
    void phaseChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void restart();

    QBasicTimer timer;
    int half = 300;
    int users = 0;
    bool strong = false;
    bool held = false;
};
