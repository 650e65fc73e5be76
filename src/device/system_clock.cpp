/*
 * Shared helpers for the clock backends: they split a time into UTC calendar fields (12:00 at
 * UTC+2 becomes hour 10) and wrap a backend outcome or an invalid input as a German result.
 */
#include "system_clock.h"

UtcTimeParts utcTimePartsOf(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    return UtcTimeParts{date.year(),    date.month(),    date.day(),  clock.hour(),
                        clock.minute(), clock.second(), clock.msec()};
}

ClockSetResult clockSetResultOf(const ClockSetOutcome &outcome)
{
    return ClockSetResult{outcome.status, QString::fromStdString(outcome.message)};
}

ClockSetResult invalidClockTimeResult()
{
    return ClockSetResult{ClockSetStatus::failed, QStringLiteral("Systemzeit nicht gesetzt: ungültige Zeitangabe")};
}
