#pragma once

// Operating hours as the server sends them: two weekly tables of switch-on and switch-off
// times (the older form) and a list of on/off windows with an optional volume (the newer form).
// Plain values with no knowledge of where they were read from.
//
// All instants are local wall-clock times. A "day start" is reached from local midnight by
// adding or subtracting whole multiples of 24 h of elapsed time, and a switch time is added
// to it as elapsed time too; across a daylight-saving change the day start therefore lies one
// hour away from local midnight, and its weekday is the weekday of that instant. Arithmetic
// that would leave the range of QDateTime yields no instant instead of a wrapped one.

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The local start of t's calendar day (the first valid moment when midnight is skipped).
QDateTime scheduleMidnight(const QDateTime &t);

// base + seconds of elapsed time, as local time; none when the result leaves the range of
// QDateTime.
std::optional<QDateTime> addElapsedSeconds(const QDateTime &base, qint64 seconds);

// One switch time of a weekday.
struct DayTime
{
    bool isNever = true; // no switching on that day
    // No range limits: 25 hours is 01:00 of the next day.
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;

    // hours * 3600 + minutes * 60 + seconds; none when that does not fit in 64 bits.
    std::optional<qint64> offsetSeconds() const;

    // "nie", or "HH:MM:SS" with at least two digits per field.
    QString toText() const;

    bool operator==(const DayTime &) const = default;
};

// English day names as the server spells them, index 0 = Sunday.
inline constexpr const char *weekDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};

// Seven optional switch times, indexed by weekday % 7 (0 Sunday, 1 Monday, ... 6 Saturday).
// A missing day means no switching that day.
struct WeekSchedule
{
    std::array<std::optional<DayTime>, 7> days;

    // True when at least one day has a time that is not isNever.
    bool hasAnyTime() const;

    // "Week[Su=… Mo=… Tu=… We=… Th=… Fr=… Sa=…]", "-" for a missing day.
    QString toText() const;

    // The latest switch instant at or before t, looking back over the day starts of t's day
    // and the seven before it. None when there is none.
    std::optional<QDateTime> lastOccurrence(const QDateTime &t) const;

    // The earliest switch instant strictly after t, looking at the day starts of t's day and
    // the seven after it. None when there is none.
    std::optional<QDateTime> nextOccurrence(const QDateTime &t) const;

    bool operator==(const WeekSchedule &) const = default;
};

// One on/off window of the newer form.
struct SocOnOffWindow
{
    std::set<int> days;            // weekday numbers 1 (Monday) to 7 (Sunday)
    std::optional<qint64> timeOn;  // seconds from the start of the day
    std::optional<qint64> timeOff; // seconds from the start of the day
    std::optional<int> volume;     // percentage for the audio control

    // Both times present and at least one day.
    bool isActive() const;

    // The window's (on, off) instants for the day that starts at `dayStart`, when the window is
    // active on that instant's weekday. An off time not later than the on time moves to the next
    // day, so equal times give a window of exactly 24 hours.
    std::optional<std::pair<QDateTime, QDateTime>> instanceFor(const QDateTime &dayStart) const;

    // True when the instance of the day before t's day or that of t's day satisfies
    // on <= t < off.
    bool covers(const QDateTime &t) const;

    bool operator==(const SocOnOffWindow &) const = default;
};

// The list of on/off windows, in document order.
struct SignageOsSchedule
{
    std::vector<SocOnOffWindow> windows;

    // True when at least one window is active.
    bool hasAnyWindow() const;

    // True when an instance of some window that started on t's day or the day before covers t
    // (on inclusive, off exclusive).
    bool displayOnAt(const QDateTime &t) const;

    // The earliest on or off instant strictly after t over the instances of the day before t's
    // day up to eight days after it; none when there is none.
    std::optional<QDateTime> nextBoundary(const QDateTime &t) const;

    // A text that changes whenever the windows change and ignores their order.
    QString signature() const;

    bool operator==(const SignageOsSchedule &) const = default;
};
