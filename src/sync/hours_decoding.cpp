/*
 * Decodes operating-hours elements of a pugixml document into DayTime, WeekSchedule and
 * SignageOsSchedule values. Elements are matched by the part of their name after the last colon,
 * so any namespace prefix is ignored. The text of an element is gathered from all nested text and
 * CDATA nodes and trimmed before it is read as a number, weekday token or time. A child that is
 * missing or malformed leaves a default value or yields zero instead of failing. Only a null
 * top-level node gives an absent result.
 */
#include "hours_decoding.h"

#include "hours/hours_logic.h"

#include <QString>

#include <cstring>
#include <string>

namespace {

// The part of a qualified element name after the last ":".
const char *localNameOf(const char *qualified)
{
    // strrchr finds the last colon, so "a:b:Hours" yields "Hours"; a name with no colon is
    // returned whole.
    const char *colon = std::strrchr(qualified, ':');
    return colon ? colon + 1 : qualified;
}

bool hasLocalName(const pugi::xml_node &node, const char *name)
{
    // The type check comes first so text, comment and other non-element nodes never match a name.
    return node.type() == pugi::node_element && std::strcmp(localNameOf(node.name()), name) == 0;
}

// The first direct child element with that local name, or a null node.
pugi::xml_node child(const pugi::xml_node &element, const char *name)
{
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (hasLocalName(c, name))
            return c;
    }
    // A default pugi::xml_node is null. trimmedText reads it as empty text, so a missing child
    // behaves like an empty one.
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
            // Descends into an element that has children; an empty element falls through to the
            // sibling step below.
            c = c.first_child();
            continue;
        }
        // On to the next node in document order that is not below `c`.
        while (c != node && !c.next_sibling())
            c = c.parent();
        // Climbing back up to `node` means every node below it has been visited. For
        // <a><b>x</b>y</a>, the walk appends "x", climbs to b, moves on to "y", then climbs to a
        // and stops, giving "xy".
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
    // Trimming happens after concatenation, so only whitespace at the two ends of the joined text
    // is removed.
    return QString::fromUtf8(text).trimmed();
}

qint64 integerOrZero(const pugi::xml_node &element, const char *name)
{
    bool ok = false;
    // A missing child gives empty text, which toLongLong rejects, so a missing child and a
    // non-numeric one both give 0; " 12 " gives 12.
    const qint64 value = trimmedText(child(element, name)).toLongLong(&ok);
    return ok ? value : 0;
}

std::optional<int> weekdayOfToken(const QString &token)
{
    // Index i maps to weekday number i+1, so "mon" is 1 and "sun" is 7. Matching is done after
    // trimming and lower-casing, so " Fri " gives 5.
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
    // The tokens of every "Weekdays" child are combined, not only those of the first.
    for (pugi::xml_node weekdays = element.first_child(); weekdays; weekdays = weekdays.next_sibling()) {
        if (!hasLocalName(weekdays, "Weekdays"))
            continue;
        for (pugi::xml_node token = weekdays.first_child(); token; token = token.next_sibling()) {
            // Only element children count as tokens: whitespace text between them is skipped, and
            // a token naming no weekday is ignored.
            if (token.type() != pugi::node_element)
                continue;
            if (const std::optional<int> day = weekdayOfToken(trimmedText(token)))
                window.days.insert(*day);
        }
    }
    // A missing TimeOn or TimeOff keeps the window's default value.
    if (const pugi::xml_node on = child(element, "TimeOn"))
        window.timeOn = hours::parseTimeOfDay(trimmedText(on));
    if (const pugi::xml_node off = child(element, "TimeOff"))
        window.timeOff = hours::parseTimeOfDay(trimmedText(off));
    bool ok = false;
    const int volume = trimmedText(child(element, "Volume")).toInt(&ok);
    // Volume is set only when its text parses as an int; otherwise the default stays.
    if (ok)
        window.volume = volume;
    return window;
}

} // namespace

namespace hours_decoding {

DayTime dayTimeFromXml(const pugi::xml_node &element)
{
    DayTime day;
    // Only "false" in some letter case clears isNever, so a missing or empty IsNever means never.
    day.isNever = trimmedText(child(element, "IsNever")).toLower() != QLatin1String("false");
    day.hours = integerOrZero(element, "Hours");
    day.minutes = integerOrZero(element, "Minutes");
    day.seconds = integerOrZero(element, "Seconds");
    return day;
}

std::optional<WeekSchedule> weekScheduleFromXml(const pugi::xml_node &element)
{
    // A null node means no schedule, unlike an element with no day children, which gives a week of
    // default days.
    if (!element)
        return std::nullopt;
    WeekSchedule week;
    for (int i = 0; i < 7; ++i) {
        // child returns the first match, so a repeated day name uses its first occurrence; a
        // missing day keeps its default.
        if (const pugi::xml_node day = child(element, weekDayNames[i]))
            week.days[i] = dayTimeFromXml(day);
    }
    return week;
}

std::optional<SignageOsSchedule> signageOsScheduleFromXml(const pugi::xml_node &element)
{
    if (!element)
        return std::nullopt;
    SignageOsSchedule schedule;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        // Windows keep document order, and children with other names are ignored.
        if (hasLocalName(c, "SignageOsOnOffTime"))
            schedule.windows.push_back(windowFromXml(c));
    }
    return schedule;
}

} // namespace hours_decoding
