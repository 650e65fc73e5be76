/*
 * Turns the text bounds of a bundle's schedule into instants and uses them for two questions:
 * whether the schedule is active at a moment, and when that answer can next change. Each bound
 * goes through scheduleBound, and a bound that fails to parse counts as absent rather than as an
 * error. member maps a non-object or missing key to a shared null, which scheduleBound then
 * rejects as not being a string.
 */
#include "schedule.h"

#include <QRegularExpression>

namespace schedule {
namespace {

// Returned by reference, so a missing key and a schedule that is not an object both read as JSON
// null without copying anything.
const Json &member(const Json &schedule, const char *name)
{
    static const Json null;
    if (!schedule.is_object())
        return null;
    const auto it = schedule.find(name);
    return it == schedule.end() ? null : *it;
}

} // namespace

std::optional<QDateTime> scheduleBound(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get_ref<const std::string &>()).trimmed();
    // A blank text and a text starting with "0001" both count as no bound at all.
    if (text.isEmpty() || text.startsWith(QLatin1String("0001")))
        return std::nullopt;

    // Date, optional time (with "T" or a blank), optional fraction of any length (the server
    // writes up to seven digits; milliseconds are kept), optional zone.
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})"
        "(?:[Tt ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?)?"
        "\\s*(?:([Zz])|([+-])(\\d{2})(?::?(\\d{2}))?)?\\z"));
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Month 13 or day 32 produces an invalid QDate, which is rejected below; a date-only text
    // leaves the time groups empty, and toInt turns them into midnight.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int h = m.captured(4).toInt();
    const int mi = m.captured(5).toInt();
    const int s = m.captured(6).toInt();
    // The fraction is padded and then cut to three digits: "5" gives 500 ms, and "1234567" gives
    // 123 ms.
    const int ms = m.captured(7).isEmpty() ? 0 : (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    if (!date.isValid())
        return std::nullopt;
    QDateTime result;
    // Only exactly 24:00:00.000 means midnight of the next day; "24:30" yields an invalid QTime
    // and therefore none.
    const bool endOfDay = h == 24 && mi == 0 && s == 0 && ms == 0;
    const QTime time = endOfDay ? QTime(0, 0) : QTime(h, mi, s, ms);
    if (!time.isValid())
        return std::nullopt;
    const QDate day = endOfDay ? date.addDays(1) : date;
    // "Z" gives UTC and an offset gives that offset, with "-05:30" becoming -(5·3600 + 30·60) =
    // -19800 seconds; without a zone the value is local time.
    if (!m.captured(8).isEmpty()) {
        result = QDateTime(day, time, Qt::UTC);
    } else if (!m.captured(9).isEmpty()) {
        const int offset = (m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60)
                           * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        result = QDateTime(day, time, Qt::OffsetFromUTC, offset);
    } else {
        result = QDateTime(day, time);
    }
    if (!result.isValid())
        return std::nullopt;
    return result;
}

bool isScheduleActive(const Json &schedule, const QDateTime &now)
{
    if (!schedule.is_object())
        return true;
    const auto start = scheduleBound(member(schedule, "start"));
    const auto end = scheduleBound(member(schedule, "end"));
    // Both comparisons are strict, so a now equal to start or end still counts as active.
    if (start && now < *start)
        return false;
    if (end && now > *end)
        return false;
    return true;
}

std::optional<QDateTime> nextScheduleBoundary(const std::vector<Json> &schedules, const QDateTime &now)
{
    std::optional<QDateTime> next;
    for (const Json &schedule : schedules) {
        if (!schedule.is_object())
            continue;
        for (const char *name : {"start", "end"}) {
            const auto bound = scheduleBound(member(schedule, name));
            // A bound equal to now is skipped, and the result is none when no bound lies in the
            // future.
            if (bound && *bound > now && (!next || *bound < *next))
                next = bound;
        }
    }
    return next;
}

} // namespace schedule
