/*
 * Reads two kinds of on/off schedule from XML and answers time questions about them in local time.
 * A WeekSchedule holds at most one time of day per weekday. It finds the last occurrence at or
 * before an instant and the next one after it. A SignageOsSchedule holds windows, each a set of
 * weekdays with an on time and an off time; it tells whether the display should be on at an
 * instant and when that state can next change. Elements are matched by local name, so namespace
 * prefixes make no difference, and date arithmetic goes through addElapsedSeconds, which yields
 * nothing instead of overflowing.
 */
#include "schedule_types.h"

#include "sync_logic.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 daySeconds = 24 * 60 * 60;

// The part of a qualified element name after the last ":".
const char *localNameOf(const char *qualified)
{
    // The last colon is the one used, so "a:b:Monday" gives "Monday"; a name without a colon is
    // returned whole.
    const char *colon = std::strrchr(qualified, ':');
    return colon ? colon + 1 : qualified;
}

bool hasLocalName(const pugi::xml_node &node, const char *name)
{
    // Only element nodes can match, so text, comment or other node types are skipped even if their
    // name would fit.
    return node.type() == pugi::node_element && std::strcmp(localNameOf(node.name()), name) == 0;
}

// The first direct child element with that local name, or a null node.
pugi::xml_node child(const pugi::xml_node &element, const char *name)
{
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (hasLocalName(c, name))
            return c;
    }
    return {};
}

// Every text and CDATA value below `node`, in document order. A walk along the parent and
// sibling links, not a recursion: the answer's XML may nest arbitrarily deep.
void appendText(const pugi::xml_node &node, std::string &out)
{
    pugi::xml_node c = node.first_child();
    while (c) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out += c.value();
        } else if (c.type() == pugi::node_element && c.first_child()) {
            // Descend before anything else; an element without children falls through to the climb
            // below, the same as a leaf.
            c = c.first_child();
            continue;
        }
        // On to the next node in document order that is not below `c`.
        while (c != node && !c.next_sibling())
            c = c.parent();
        // Climbing back to `node` means everything below it has been visited; stopping here keeps
        // the walk from moving on into node's own siblings.
        if (c == node)
            break;
        c = c.next_sibling();
    }
}

// All text below `node`, trimmed.
QString trimmedText(const pugi::xml_node &node)
{
    std::string text;
    appendText(node, text);
    return QString::fromUtf8(text).trimmed();
}

// A missing child, empty text or text that is not a number all give 0, since the text of a null
// node is empty.
qint64 integerOrZero(const pugi::xml_node &element, const char *name)
{
    bool ok = false;
    const qint64 value = trimmedText(child(element, name)).toLongLong(&ok);
    return ok ? value : 0;
}

QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Weekday of an instant as index 0 (Sunday) to 6 (Saturday).
int weekdayIndex(const QDateTime &instant)
{
    // Qt numbers Monday as 1 and Sunday as 7; the remainder turns Sunday into 0 and leaves Monday
    // to Saturday as 1 to 6, matching the dayNames order.
    return instant.date().dayOfWeek() % 7;
}

std::optional<QDateTime> dayStartAt(const QDateTime &t, qint64 dayOffset)
{
    // The offset counts elapsed seconds from t's local midnight, not calendar days: -1 gives the
    // instant 86400 seconds before that midnight.
    return addElapsedSeconds(scheduleMidnight(t), dayOffset * daySeconds);
}

std::optional<QDateTime> occurrenceOn(const WeekSchedule &week, const QDateTime &dayStart)
{
    // The weekday comes from dayStart, not from the instant being asked about.
    const std::optional<DayTime> &day = week.days[weekdayIndex(dayStart)];
    // A weekday without an entry and one marked never both give no occurrence that day.
    if (!day || day->isNever)
        return std::nullopt;
    // Hours, minutes or seconds large enough to overflow also give no occurrence.
    const std::optional<qint64> offset = day->offsetSeconds();
    if (!offset)
        return std::nullopt;
    return addElapsedSeconds(dayStart, *offset);
}

} // namespace

QDateTime scheduleMidnight(const QDateTime &t)
{
    // Midnight at the start of t's calendar date in local time.
    return t.toLocalTime().date().startOfDay(Qt::LocalTime);
}

std::optional<QDateTime> addElapsedSeconds(const QDateTime &base, qint64 seconds)
{
    qint64 msecs = 0;
    qint64 result = 0;
    // Both the conversion to milliseconds and the sum are checked, so a huge offset yields nothing
    // instead of a wrapped instant.
    if (__builtin_mul_overflow(seconds, qint64(1000), &msecs)
        || __builtin_add_overflow(base.toMSecsSinceEpoch(), msecs, &result))
        return std::nullopt;
    QDateTime instant = QDateTime::fromMSecsSinceEpoch(result, Qt::LocalTime);
    // A sum that fits in 64 bits can still lie outside the range QDateTime accepts; it is rejected
    // here.
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

// --- DayTime ---------------------------------------------------------------------------

DayTime DayTime::fromXml(const pugi::xml_node &element)
{
    DayTime day;
    // Any text other than "false" makes the day never. This includes a missing IsNever element,
    // and the text is trimmed and compared case-insensitively.
    day.isNever = trimmedText(child(element, "IsNever")).toLower() != QLatin1String("false");
    // Missing or non-numeric parts count as 0.
    day.hours = integerOrZero(element, "Hours");
    day.minutes = integerOrZero(element, "Minutes");
    day.seconds = integerOrZero(element, "Seconds");
    return day;
}

std::optional<qint64> DayTime::offsetSeconds() const
{
    qint64 h = 0;
    qint64 m = 0;
    qint64 total = 0;
    // The result is hours*3600 + minutes*60 + seconds, with each step checked; 8, 30 and 15 give
    // 30615. Values are not limited to a clock range, so 25 hours gives 90000.
    if (__builtin_mul_overflow(hours, qint64(3600), &h) || __builtin_mul_overflow(minutes, qint64(60), &m)
        || __builtin_add_overflow(h, m, &total) || __builtin_add_overflow(total, seconds, &total))
        return std::nullopt;
    return total;
}

QString DayTime::toText() const
{
    if (isNever)
        return QStringLiteral("nie");
    // Each part is padded to at least two digits, so 7, 5 and 0 give "07:05:00"; longer numbers
    // are not cut.
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
}

// --- WeekSchedule ----------------------------------------------------------------------

namespace {
// English day names, index 0 = Sunday.
constexpr const char *dayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
} // namespace

std::optional<WeekSchedule> WeekSchedule::fromXml(const pugi::xml_node &element)
{
    if (!element)
        return std::nullopt;
    WeekSchedule week;
    for (int i = 0; i < 7; ++i) {
        // A weekday without an element stays empty. toText shows it as "-", which is different
        // from a present day marked never.
        if (const pugi::xml_node day = child(element, dayNames[i]))
            week.days[i] = DayTime::fromXml(day);
    }
    return week;
}

bool WeekSchedule::hasAnyTime() const
{
    // Only a present day not marked never counts; a schedule of empty or never days has no time.
    return std::any_of(days.begin(), days.end(), [](const auto &day) { return day && !day->isNever; });
}

QString WeekSchedule::toText() const
{
    QStringList parts;
    for (int i = 0; i < 7; ++i) {
        // The first two letters of the English name, giving for example "Week[Su=- Mo=08:00:00
        // Tu=nie …]".
        const QString name = QString::fromLatin1(dayNames[i], 2);
        parts.append(name + QLatin1Char('=') + (days[i] ? days[i]->toText() : QStringLiteral("-")));
    }
    return QStringLiteral("Week[") + parts.join(QLatin1Char(' ')) + QLatin1Char(']');
}

std::optional<QDateTime> WeekSchedule::lastOccurrence(const QDateTime &t) const
{
    // Today is index 0, so today's time wins when it is not after t. Going back to index 7 reaches
    // the same weekday one week earlier, which is needed when that weekday alone has a time and
    // today's occurrence lies after t.
    for (int i = 0; i <= 7; ++i) {
        const std::optional<QDateTime> dayStart = dayStartAt(t, -i);
        // A day start that cannot be computed is skipped rather than ending the search.
        if (!dayStart)
            continue;
        const std::optional<QDateTime> candidate = occurrenceOn(*this, *dayStart);
        // An occurrence exactly at t counts as the last one.
        if (candidate && *candidate <= t)
            return candidate;
    }
    return std::nullopt;
}

std::optional<QDateTime> WeekSchedule::nextOccurrence(const QDateTime &t) const
{
    // Index 7 reaches the same weekday next week, for when today's only occurrence is not after t.
    for (int i = 0; i <= 7; ++i) {
        const std::optional<QDateTime> dayStart = dayStartAt(t, i);
        if (!dayStart)
            continue;
        const std::optional<QDateTime> candidate = occurrenceOn(*this, *dayStart);
        if (candidate && *candidate > t)
            return candidate;
    }
    return std::nullopt;
}

// --- SocOnOffWindow --------------------------------------------------------------------

bool SocOnOffWindow::isActive() const
{
    // Both times and at least one weekday are needed; an inactive window never yields an instance.
    return timeOn && timeOff && !days.empty();
}

std::optional<std::pair<QDateTime, QDateTime>> SocOnOffWindow::instanceFor(const QDateTime &dayStart) const
{
    // `days` holds Qt weekday numbers, 1 = Monday to 7 = Sunday, as weekdayOfToken produces them.
    if (!isActive() || !days.contains(dayStart.toLocalTime().date().dayOfWeek()))
        return std::nullopt;
    const std::optional<QDateTime> on = addElapsedSeconds(dayStart, *timeOn);
    std::optional<QDateTime> off = addElapsedSeconds(dayStart, *timeOff);
    if (!on || !off)
        return std::nullopt;
    // An off time not after the on time means the window runs past midnight: on 22:00 and off
    // 06:00 give 22:00 to 06:00 the next day, and equal times give a full 24 hours.
    if (*off <= *on) {
        off = addElapsedSeconds(*off, daySeconds);
        if (!off)
            return std::nullopt;
    }
    return std::pair{*on, *off};
}

bool SocOnOffWindow::covers(const QDateTime &t) const
{
    // Yesterday is checked because its window may run past midnight into t's day. The interval is
    // half-open, so at the off instant the window no longer covers t.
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

namespace {

std::optional<int> weekdayOfToken(const QString &token)
{
    // Position plus one, so "mon" is 1 and "sun" is 7, the same numbering as QDate::dayOfWeek.
    static const char *const tokens[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    const QString t = token.trimmed().toLower();
    for (int i = 0; i < 7; ++i) {
        if (t == QLatin1String(tokens[i]))
            return i + 1;
    }
    return std::nullopt;
}

SocOnOffWindow windowFromXml(const pugi::xml_node &element)
{
    SocOnOffWindow window;
    // Tokens from every Weekdays element are merged into one set; duplicates collapse and unknown
    // tokens are dropped.
    for (pugi::xml_node weekdays = element.first_child(); weekdays; weekdays = weekdays.next_sibling()) {
        if (!hasLocalName(weekdays, "Weekdays"))
            continue;
        for (pugi::xml_node token = weekdays.first_child(); token; token = token.next_sibling()) {
            if (token.type() != pugi::node_element)
                continue;
            if (const std::optional<int> day = weekdayOfToken(trimmedText(token)))
                window.days.insert(*day);
        }
    }
    if (const pugi::xml_node on = child(element, "TimeOn"))
        window.timeOn = sync_logic::_parseTimeOfDay(trimmedText(on));
    if (const pugi::xml_node off = child(element, "TimeOff"))
        window.timeOff = sync_logic::_parseTimeOfDay(trimmedText(off));
    bool ok = false;
    // Volume stays unset when it is missing or not an integer.
    const int volume = trimmedText(child(element, "Volume")).toInt(&ok);
    if (ok)
        window.volume = volume;
    return window;
}

} // namespace

std::optional<SignageOsSchedule> SignageOsSchedule::fromXml(const pugi::xml_node &element)
{
    if (!element)
        return std::nullopt;
    SignageOsSchedule schedule;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        // Only direct children with this local name are read. Without any, the schedule is still
        // returned, with no windows.
        if (hasLocalName(c, "SignageOsOnOffTime"))
            schedule.windows.push_back(windowFromXml(c));
    }
    return schedule;
}

bool SignageOsSchedule::hasAnyWindow() const
{
    return std::any_of(windows.begin(), windows.end(), [](const SocOnOffWindow &w) { return w.isActive(); });
}

bool SignageOsSchedule::displayOnAt(const QDateTime &t) const
{
    // The display is on when any window covers t; with no windows it is off.
    return std::any_of(windows.begin(), windows.end(), [&t](const SocOnOffWindow &w) { return w.covers(t); });
}

std::optional<QDateTime> SignageOsSchedule::nextBoundary(const QDateTime &t) const
{
    std::optional<QDateTime> best;
    const auto consider = [&](const QDateTime &candidate) {
        if (candidate > t && (!best || candidate < *best))
            best = candidate;
    };
    // The search runs from yesterday, whose overnight window may end after t, to eight days ahead,
    // which holds the next instance of every weekday even when today's has passed. The smallest on
    // or off instant strictly after t wins, and there is none without active windows.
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
        // A missing optional value is written as "-".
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
    // Sorting makes the signature independent of the windows' order in the XML. For example, days
    // {1,2}, on 28800, off 79200 and volume 50 give "1,2:28800-79200@50", and windows are joined
    // with "|".
    std::sort(texts.begin(), texts.end());
    return texts.join(QLatin1Char('|'));
}
