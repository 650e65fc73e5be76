/*
 * Implements the schedule values by adding elapsed seconds to day starts, which are local midnight
 * moved by whole 24-hour steps. WeekSchedule scans day starts backwards or forwards from t for the
 * first switch instant on the right side of t. SocOnOffWindow builds one (on, off) pair per day
 * start and tests coverage; SignageOsSchedule combines its windows by any-of and by the minimum
 * over candidate instants. addElapsedSeconds is the shared step: an overflowing or invalid result
 * becomes none, and the scans skip that day.
 */
#include "week_schedule.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr qint64 daySeconds = 24 * 60 * 60;

QString twoDigits(qint64 value)
{
    // Pads to two digits without cutting: 5 gives "05", 123 stays "123".
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Weekday of an instant as index 0 (Sunday) to 6 (Saturday).
int weekdayIndex(const QDateTime &instant)
{
    // Qt numbers Monday 1 to Sunday 7, so % 7 turns Sunday into 0 and leaves the others unchanged.
    return instant.date().dayOfWeek() % 7;
}

std::optional<QDateTime> dayStartAt(const QDateTime &t, qint64 dayOffset)
{
    // Each day start is measured from t's own midnight, not chained from the previous one.
    return addElapsedSeconds(scheduleMidnight(t), dayOffset * daySeconds);
}

std::optional<QDateTime> occurrenceOn(const WeekSchedule &week, const QDateTime &dayStart)
{
    // Indexed by the weekday of the day start itself, which across a daylight-saving change may be
    // the previous calendar day.
    const std::optional<DayTime> &day = week.days[weekdayIndex(dayStart)];
    if (!day || day->isNever)
        return std::nullopt;
    // Offsets of a day or more stay with this day start: 25 hours lands at 01:00 after the next
    // midnight.
    const std::optional<qint64> offset = day->offsetSeconds();
    if (!offset)
        return std::nullopt;
    return addElapsedSeconds(dayStart, *offset);
}

} // namespace

QDateTime scheduleMidnight(const QDateTime &t)
{
    // toLocalTime first, so a t given in UTC picks its local date.
    return t.toLocalTime().date().startOfDay(Qt::LocalTime);
}

std::optional<QDateTime> addElapsedSeconds(const QDateTime &base, qint64 seconds)
{
    qint64 msecs = 0;
    qint64 result = 0;
    // The seconds are turned into milliseconds under an overflow check before they are added to
    // base.
    if (__builtin_mul_overflow(seconds, qint64(1000), &msecs)
        || __builtin_add_overflow(base.toMSecsSinceEpoch(), msecs, &result))
        return std::nullopt;
    QDateTime instant = QDateTime::fromMSecsSinceEpoch(result, Qt::LocalTime);
    // Rejects a millisecond count that lies outside what QDateTime can show.
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

// --- DayTime ---------------------------------------------------------------------------

std::optional<qint64> DayTime::offsetSeconds() const
{
    qint64 h = 0;
    qint64 m = 0;
    qint64 total = 0;
    if (__builtin_mul_overflow(hours, qint64(3600), &h) || __builtin_mul_overflow(minutes, qint64(60), &m)
        || __builtin_add_overflow(h, m, &total) || __builtin_add_overflow(total, seconds, &total))
        return std::nullopt;
    return total;
}

QString DayTime::toText() const
{
    // isNever wins over whatever fields are stored.
    if (isNever)
        return QStringLiteral("nie");
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
}

// --- WeekSchedule ----------------------------------------------------------------------

bool WeekSchedule::hasAnyTime() const
{
    return std::any_of(days.begin(), days.end(), [](const auto &day) { return day && !day->isNever; });
}

QString WeekSchedule::toText() const
{
    QStringList parts;
    for (int i = 0; i < 7; ++i) {
        const QString name = QString::fromLatin1(weekDayNames[i], 2);
        parts.append(name + QLatin1Char('=') + (days[i] ? days[i]->toText() : QStringLiteral("-")));
    }
    return QStringLiteral("Week[") + parts.join(QLatin1Char(' ')) + QLatin1Char(']');
}

std::optional<QDateTime> WeekSchedule::lastOccurrence(const QDateTime &t) const
{
    // i from 0 to 7 gives eight day starts. A time after t on t's own day is skipped: at Tuesday
    // 06:00 with Tuesday 07:00 and Monday 22:00, Monday 22:00 is returned.
    for (int i = 0; i <= 7; ++i) {
        const std::optional<QDateTime> dayStart = dayStartAt(t, -i);
        if (!dayStart)
            continue;
        const std::optional<QDateTime> candidate = occurrenceOn(*this, *dayStart);
        if (candidate && *candidate <= t)
            return candidate;
    }
    return std::nullopt;
}

std::optional<QDateTime> WeekSchedule::nextOccurrence(const QDateTime &t) const
{
    for (int i = 0; i <= 7; ++i) {
        const std::optional<QDateTime> dayStart = dayStartAt(t, i);
        if (!dayStart)
            continue;
        const std::optional<QDateTime> candidate = occurrenceOn(*this, *dayStart);
        // Strictly after t: at Tuesday 22:00 with Tuesday 22:00 and Wednesday 07:00, Wednesday
        // 07:00 is returned.
        if (candidate && *candidate > t)
            return candidate;
    }
    return std::nullopt;
}

// --- SocOnOffWindow --------------------------------------------------------------------

bool SocOnOffWindow::isActive() const
{
    // Day values are not checked; a day outside 1 to 7 never matches a weekday.
    return timeOn && timeOff && !days.empty();
}

std::optional<std::pair<QDateTime, QDateTime>> SocOnOffWindow::instanceFor(const QDateTime &dayStart) const
{
    // dayOfWeek (Monday 1 to Sunday 7) is matched against days directly, unlike WeekSchedule's
    // Sunday-0 index.
    if (!isActive() || !days.contains(dayStart.toLocalTime().date().dayOfWeek()))
        return std::nullopt;
    const std::optional<QDateTime> on = addElapsedSeconds(dayStart, *timeOn);
    std::optional<QDateTime> off = addElapsedSeconds(dayStart, *timeOff);
    if (!on || !off)
        return std::nullopt;
    // On 22:00 (79200) and off 06:00 (21600): off is not later, so it moves 24 h and the instance
    // runs 22:00 to 06:00 the next morning.
    if (*off <= *on) {
        off = addElapsedSeconds(*off, daySeconds);
        if (!off)
            return std::nullopt;
    }
    return std::pair{*on, *off};
}

bool SocOnOffWindow::covers(const QDateTime &t) const
{
    // Yesterday's instance is needed for overnight windows: with 22:00 to 06:00, t at 03:00 is
    // covered only by the instance that started the day before.
    for (qint64 dayOffset : {-1, 0}) {
        const std::optional<QDateTime> dayStart = dayStartAt(t, dayOffset);
        if (!dayStart)
            continue;
        const auto instance = instanceFor(*dayStart);
        if (instance && instance->first <= t && t < instance->second)
            return true;
    }
    return false;
}

// --- SignageOsSchedule -----------------------------------------------------------------

bool SignageOsSchedule::hasAnyWindow() const
{
    return std::any_of(windows.begin(), windows.end(), [](const SocOnOffWindow &w) { return w.isActive(); });
}

bool SignageOsSchedule::displayOnAt(const QDateTime &t) const
{
    // Inactive windows have no instance, so they never cover t.
    return std::any_of(windows.begin(), windows.end(), [&t](const SocOnOffWindow &w) { return w.covers(t); });
}

std::optional<QDateTime> SignageOsSchedule::nextBoundary(const QDateTime &t) const
{
    std::optional<QDateTime> best;
    const auto consider = [&](const QDateTime &candidate) {
        // Keeps only the smallest candidate strictly after t.
        if (candidate > t && (!best || candidate < *best))
            best = candidate;
    };
    // Day -1 catches the off instant of yesterday's overnight instance that still lies ahead;
    // going up to eight days ahead still finds the next on instant of a window set to a single
    // weekday.
    for (qint64 i = -1; i <= 8; ++i) {
        const std::optional<QDateTime> dayStart = dayStartAt(t, i);
        if (!dayStart)
            continue;
        for (const SocOnOffWindow &window : windows) {
            if (const auto instance = window.instanceFor(*dayStart)) {
                consider(instance->first);
                consider(instance->second);
            }
        }
    }
    return best;
}

QString SignageOsSchedule::signature() const
{
    const auto orDash = [](const auto &value) {
        // "-" keeps an absent value apart from 0.
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    QStringList texts;
    for (const SocOnOffWindow &window : windows) {
        QStringList days;
        for (int day : window.days) // std::set iterates in ascending order
            days.append(QString::number(day));
        texts.append(days.join(QLatin1Char(',')) + QLatin1Char(':') + orDash(window.timeOn) + QLatin1Char('-')
                     + orDash(window.timeOff) + QLatin1Char('@') + orDash(window.volume));
    }
    // Sorting makes the text independent of window order. Example: days {1, 2}, on 3600, off 7200
    // and no volume give "1,2:3600-7200@-".
    std::sort(texts.begin(), texts.end());
    return texts.join(QLatin1Char('|'));
}
