#pragma once

// A clock for tests of engines whose timers are real ones: it stands still (speed 0) or runs
// `speed` times as fast as real time, and jumps when the test moves it. Its timers are the
// real clock's.

#include "storage/clock.h"

#include <QDateTime>
#include <QElapsedTimer>

struct RunningClock : Clock
{
    QDateTime base = QDateTime::currentDateTime();
    QElapsedTimer elapsed;
    double speed = 0;
    qint64 offsetMs = 0;

    explicit RunningClock(double speed_ = 0) : speed(speed_) { elapsed.start(); }
    QDateTime now() const override
    {
        return base.addMSecs(qint64(double(elapsed.elapsed()) * speed) + offsetMs);
    }
    int start(std::chrono::milliseconds delay, Callback callback) override
    {
        return Clock::system().start(delay, std::move(callback));
    }
    void cancel(int id) override { Clock::system().cancel(id); }
    void advance(qint64 seconds) { offsetMs += seconds * 1000; }
};
