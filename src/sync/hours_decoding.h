#pragma once

// Operating hours as the Update answer carries them, decoded into the plain values of
// hours/week_schedule.h. Element names are compared without their namespace prefix.

#include "hours/week_schedule.h"

#include <pugixml.hpp>

#include <optional>

namespace hours_decoding {

// Children "IsNever" ("false" in any letter case means the time is used, anything else or a
// missing child means never), "Hours", "Minutes", "Seconds" (0 when missing or not an integer).
DayTime dayTimeFromXml(const pugi::xml_node &element);

// The direct children "Sunday" ... "Saturday" of `element` (the first of each name counts).
// None for a null node.
std::optional<WeekSchedule> weekScheduleFromXml(const pugi::xml_node &element);

// Every direct child "SignageOsOnOffTime" of `element` is one window: its "Weekdays" tokens
// ("mon" … "sun"), "TimeOn"/"TimeOff" as hours::parseTimeOfDay reads them, and an integer
// "Volume". None for a null node.
std::optional<SignageOsSchedule> signageOsScheduleFromXml(const pugi::xml_node &element);

} // namespace hours_decoding
