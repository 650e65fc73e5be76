/*
 * Turns schedule tables into on/off decisions, next-change instants, a window volume and a restart
 * check, and parses the time texts that feed them. The *With variants first ask whether any window
 * of the newer form is active; if so the windows alone answer, otherwise the weekly startup and
 * shutdown tables are compared through WeekSchedule's latest and next occurrences.
 */
#include "hours_logic.h"

#include <QStringList>
#include <QTime>

namespace hours {

// Negative parts are accepted as they stand: "-1:30" gives -3600 + 1800 = -1800, and "8:30" gives
// 30600.
std::optional<qint64> parseTimeOfDay(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Parts after the third are ignored, so "1:2:3:4" gives 3723.
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    bool ok = false;
    const qint64 hours = parts.at(0).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const auto partOrZero = [&parts](qsizetype index) -> qint64 {
        if (index >= parts.size())
            return 0;
        bool valid = false;
        const qint64 value = parts.at(index).toLongLong(&valid);
        return valid ? value : 0;
    };
    qint64 h = 0;
    qint64 m = 0;
    qint64 total = 0;
    // Checked arithmetic, so a huge hour part yields none instead of a wrapped total.
    if (__builtin_mul_overflow(hours, qint64(3600), &h) || __builtin_mul_overflow(partOrZero(1), qint64(60), &m)
        || __builtin_add_overflow(h, m, &total) || __builtin_add_overflow(total, partOrZero(2), &total))
        return std::nullopt;
    return total;
}

namespace {

// A table whose days are all missing or never counts as absent.
std::optional<QDateTime> lastOf(const std::optional<WeekSchedule> &week, const QDateTime &t)
{
    if (!week || !week->hasAnyTime())
        return std::nullopt;
    return week->lastOccurrence(t);
}

bool windowsDecide(const std::optional<SignageOsSchedule> &signageOs)
{
    return signageOs && signageOs->hasAnyWindow();
}

} // namespace

bool displayShouldBeOn(const std::optional<WeekSchedule> &startup, const std::optional<WeekSchedule> &shutdown,
                       const QDateTime &t)
{
    const std::optional<QDateTime> lastOn = lastOf(startup, t);
    const std::optional<QDateTime> lastOff = lastOf(shutdown, t);
    // With no switch-off found, even an absent startup table leaves the display on.
    if (!lastOff)
        return true;
    // A switch-off without any switch-on in reach keeps it off. Example: last on Monday 07:00 and
    // last off Sunday 22:00 gives on.
    if (!lastOn)
        return false;
    // A switch-on and a switch-off at the same instant leave the display on.
    return *lastOn >= *lastOff;
}

bool displayShouldBeOnWith(const std::optional<WeekSchedule> &startup, const std::optional<WeekSchedule> &shutdown,
                           const std::optional<SignageOsSchedule> &signageOs, const QDateTime &t)
{
    // Once a window is active, the weekly tables are ignored even where no window covers t, which
    // means off.
    if (windowsDecide(signageOs))
        return signageOs->displayOnAt(t);
    return displayShouldBeOn(startup, shutdown, t);
}

std::optional<QDateTime> nextDisplayBoundary(const std::optional<WeekSchedule> &startup,
                                             const std::optional<WeekSchedule> &shutdown, const QDateTime &t)
{
    // An absent table gives no candidate; a table with only never days gives none through
    // nextOccurrence.
    const std::optional<QDateTime> nextOn = startup ? startup->nextOccurrence(t) : std::nullopt;
    const std::optional<QDateTime> nextOff = shutdown ? shutdown->nextOccurrence(t) : std::nullopt;
    if (!nextOn)
        return nextOff;
    if (!nextOff)
        return nextOn;
    // On a tie nextOff is returned, which is the same instant.
    return *nextOn < *nextOff ? nextOn : nextOff;
}

std::optional<QDateTime> nextDisplayBoundaryWith(const std::optional<WeekSchedule> &startup,
                                                 const std::optional<WeekSchedule> &shutdown,
                                                 const std::optional<SignageOsSchedule> &signageOs,
                                                 const QDateTime &t)
{
    if (windowsDecide(signageOs))
        return signageOs->nextBoundary(t);
    return nextDisplayBoundary(startup, shutdown, t);
}

std::optional<int> effectiveVolumeAt(const std::optional<SignageOsSchedule> &signageOs, const QDateTime &t)
{
    if (!signageOs)
        return std::nullopt;
    // A covering window without a volume does not hide a later covering window that has one.
    for (const SocOnOffWindow &window : signageOs->windows) {
        if (window.volume && window.covers(t))
            return window.volume;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> parseDailyTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // "7" gives (7, 0) and "7:5:9" gives (7, 5); minuteOk starts true so a missing minute part
    // passes.
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    bool hourOk = false;
    bool minuteOk = true;
    const int hour = parts.at(0).toInt(&hourOk);
    const int minute = parts.size() > 1 ? parts.at(1).toInt(&minuteOk) : 0;
    if (!hourOk || !minuteOk || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return std::pair{hour, minute};
}

bool shouldDailyRestart(const std::optional<std::pair<int, int>> &dailyTime, qint64 minUptimeSeconds,
                        const QDateTime &now, qint64 uptimeSeconds)
{
    if (!dailyTime)
        return false;
    // Converted to local time so the hour and minute compare on the local clock; every call during
    // 03:00:00 to 03:00:59 matches (3, 0), and a minUptimeSeconds of 60 or more keeps a run
    // started inside that minute from matching again.
    const QTime local = now.toLocalTime().time();
    return local.hour() == dailyTime->first && local.minute() == dailyTime->second
        && uptimeSeconds >= minUptimeSeconds;
}

} // namespace hours
