#pragma once

// Bundle schedules: a bundle's "schedule" object {"start", "end"} from the library manifest
// decides whether its spots play at a moment. Pure functions of their arguments.

#include "library/source.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace schedule {

// Null (no schedule) is always active. Otherwise inactive before an existing start or after an
// existing end; both bounds are inclusive.
bool isScheduleActive(const Json &schedule, const QDateTime &now);

// A non-empty text not starting with "0001" parsed as an ISO 8601 date-time (without zone:
// local time; "Z" or an offset: that instant). Anything else gives none.
std::optional<QDateTime> scheduleBound(const Json &value);

// The earliest start or end of the schedules that lies strictly after `now`; null members
// are skipped.
std::optional<QDateTime> nextScheduleBoundary(const std::vector<Json> &schedules, const QDateTime &now);

} // namespace schedule
