#pragma once

// Decisions on operating hours: whether the display is on, when that next changes, the volume
// a window asks for, and the daily restart. Pure functions: each takes the moment to decide for
// and every table as arguments and touches no file, socket or clock.
//
// `startup` and `shutdown` are the weekly switch-on and switch-off tables, `signageOs` the
// on/off windows; each may be absent. `t` is the local moment to decide for.

#include "hours/week_schedule.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

namespace hours {

// "h", "h:m" or "h:m:s" as seconds (h * 3600 + m * 60 + s, no range checks). None for a blank
// text, when the first part is not an integer, or when the result does not fit in 64 bits;
// a missing or non-integer minute or second part counts as 0.
std::optional<qint64> parseTimeOfDay(const QString &text);

// On when no switch-off has happened in the last eight days; otherwise on when the latest
// switch-on is at or after the latest switch-off.
bool displayShouldBeOn(const std::optional<WeekSchedule> &startup, const std::optional<WeekSchedule> &shutdown,
                       const QDateTime &t);

// The windows decide when at least one of them is active; otherwise the weekly tables do.
bool displayShouldBeOnWith(const std::optional<WeekSchedule> &startup, const std::optional<WeekSchedule> &shutdown,
                           const std::optional<SignageOsSchedule> &signageOs, const QDateTime &t);

// The earlier of the next switch-on and the next switch-off after t; none when neither exists.
std::optional<QDateTime> nextDisplayBoundary(const std::optional<WeekSchedule> &startup,
                                             const std::optional<WeekSchedule> &shutdown, const QDateTime &t);

// The next boundary of whichever form displayShouldBeOnWith lets decide.
std::optional<QDateTime> nextDisplayBoundaryWith(const std::optional<WeekSchedule> &startup,
                                                 const std::optional<WeekSchedule> &shutdown,
                                                 const std::optional<SignageOsSchedule> &signageOs,
                                                 const QDateTime &t);

// The volume of the first window (document order) that has a volume and covers t; none when
// no such window exists.
std::optional<int> effectiveVolumeAt(const std::optional<SignageOsSchedule> &signageOs, const QDateTime &t);

// "H" or "H:M" (hour 0-23, minute 0-59) as (hour, minute); none for an empty or invalid text.
std::optional<std::pair<int, int>> parseDailyTime(const QString &text);

// True when `now` is in the minute of dailyTime and the player has run at least
// minUptimeSeconds; false when no daily time is set.
bool shouldDailyRestart(const std::optional<std::pair<int, int>> &dailyTime, qint64 minUptimeSeconds,
                        const QDateTime &now, qint64 uptimeSeconds);

} // namespace hours
