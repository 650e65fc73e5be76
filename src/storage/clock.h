#pragma once

// Time for the stage's decisions: "now" and one-shot timers. The stage, its regions and its
// pagers ask this clock instead of the system, so that tests can move time by hand and see
// exactly which timer fires when. UI thread only.

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <map>

class Clock
{
public:
    using Callback = std::function<void()>;

    virtual ~Clock() = default;
    // Local time.
    virtual QDateTime now() const = 0;
    // Runs `callback` once after `delay` unless cancelled first; returns its id (never 0).
    virtual int start(std::chrono::milliseconds delay, Callback callback) = 0;
    virtual void cancel(int id) = 0;

    // The process-wide clock of the real world.
    static Clock &system();
};

// The real clock: QDateTime::currentDateTime and QTimer.
class RealClock : public QObject, public Clock
{
public:
    QDateTime now() const override;
    int start(std::chrono::milliseconds delay, Callback callback) override;
    void cancel(int id) override;

private:
    std::map<int, QObject *> _timers;
    int _nextId = 1;
};

// A clock that moves only when told: advance() fires every due timer in time order (timers
// started by a callback fire in the same advance when they fall due within it).
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::LocalTime))
        : _now(std::move(start))
    {
    }

    QDateTime now() const override { return _now; }
    int start(std::chrono::milliseconds delay, Callback callback) override;
    void cancel(int id) override;
    void advance(std::chrono::milliseconds by);
    // Timers that have not fired yet.
    int pending() const { return int(_due.size()); }

private:
    struct Due
    {
        QDateTime at;
        int order;
        Callback callback;
    };
    QDateTime _now;
    std::map<int, Due> _due;
    int _nextId = 1;
    int _order = 0;
};

// One timer slot owned by an object: starting it again replaces the pending run; it is
// cancelled when the owner goes away.
class ClockTimer
{
public:
    explicit ClockTimer(Clock &clock) : _clock(&clock) {}
    ~ClockTimer() { cancel(); }
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    void start(std::chrono::milliseconds delay, Clock::Callback callback);
    void cancel();
    bool active() const { return _id != 0; }

private:
    Clock *_clock;
    int _id = 0;
};
