#include "blinkclock.h"

#include <QTimerEvent>

// Counts followers through retain() and release() and restarts the shared timer whenever the
// follower count, half period or hold changes. Each tick flips the phase and signals every tile at
// once.
BlinkClock* BlinkClock::instance()
{
    static BlinkClock* clock = new BlinkClock; // lives as long as the tiles' pictures
    return clock;
}

void BlinkClock::setHalfPeriod(int ms)
{
    // The half period never goes below 20 ms.
    half = qMax(20, ms);
    restart();
}

void BlinkClock::setHeld(bool h)
{
    held = h;
    restart();
}

void BlinkClock::step()
{
    strong = !strong;
    emit phaseChanged();
}

void BlinkClock::retain()
{
    if (++users == 1)
        restart();
}

void BlinkClock::release()
{
    if (--users == 0)
        restart();
}

void BlinkClock::restart()
{
    if (users > 0 && !held)
        timer.start(half, Qt::CoarseTimer, this);
    else
        timer.stop();
}

void BlinkClock::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timer.timerId())
        step();
    else
        QObject::timerEvent(event);
}
