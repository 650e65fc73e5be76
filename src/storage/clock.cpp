/*
 * RealClock keeps one single-shot QTimer per id in _timers. ManualClock keeps due times in _due
 * and fires them only from advance(). ClockTimer holds at most one id on either clock.
 */
#include "storage/clock.h"

#include <QTimer>

#include <algorithm>
#include <vector>

Clock &Clock::system()
{
    static RealClock clock;
    return clock;
}

QDateTime RealClock::now() const
{
    return QDateTime::currentDateTime();
}

int RealClock::start(std::chrono::milliseconds delay, Callback callback)
{
    const int id = _nextId++;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, this, [this, id, callback = std::move(callback)] {
        // The entry is removed before the callback runs, so the callback may start new timers or
        // cancel this id without touching a finished timer.
        cancel(id);
        callback();
    });
    _timers[id] = timer;
    timer->start(std::max<std::chrono::milliseconds>(delay, std::chrono::milliseconds(0)));
    return id;
}

void RealClock::cancel(int id)
{
    const auto it = _timers.find(id);
    if (it == _timers.end())
        return;
    it->second->deleteLater();
    static_cast<QTimer *>(it->second)->stop();
    _timers.erase(it);
}

int ManualClock::start(std::chrono::milliseconds delay, Callback callback)
{
    const int id = _nextId++;
    _due[id] = Due{_now.addMSecs(std::max<qint64>(0, delay.count())), _order++, std::move(callback)};
    return id;
}

void ManualClock::cancel(int id)
{
    _due.erase(id);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const QDateTime end = _now.addMSecs(by.count());
    // Each pass fires the earliest due timer up to end, with ties broken by start order. For
    // example, timers at +50 and +100 with advance(200) fire at +50, then at +100, and then now
    // becomes +200.
    for (;;) {
        auto next = _due.end();
        for (auto it = _due.begin(); it != _due.end(); ++it) {
            if (it->second.at > end)
                continue;
            if (next == _due.end() || it->second.at < next->second.at
                || (it->second.at == next->second.at && it->second.order < next->second.order))
                next = it;
        }
        if (next == _due.end())
            break;
        _now = std::max(_now, next->second.at);
        Callback callback = std::move(next->second.callback);
        _due.erase(next);
        callback();
    }
    _now = end;
}

void ClockTimer::start(std::chrono::milliseconds delay, Clock::Callback callback)
{
    cancel();
    const int id = _clock->start(delay, [this, callback = std::move(callback)]() mutable {
        // Cleared first, so active() reads false inside the callback, and a restart from within it
        // keeps its new id.
        _id = 0;
        callback();
    });
    _id = id;
}

void ClockTimer::cancel()
{
    if (_id != 0)
        _clock->cancel(_id);
    _id = 0;
}
