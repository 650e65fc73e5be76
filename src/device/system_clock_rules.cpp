/*
 * Translates UTC calendar parts into Windows-style word fields and maps the outcome of a Win32 or
 * POSIX clock call to a status with a German message. Only standard types are used.
 */
#include "system_clock_rules.h"

#include <cerrno>

SystemTimeFields systemTimeFieldsFor(const UtcTimeParts &utc)
{
    SystemTimeFields fields;
    fields.wYear = static_cast<std::uint16_t>(utc.year);
    fields.wMonth = static_cast<std::uint16_t>(utc.month);
    // The weekday is left at 0; the date itself is carried by the year, month and day fields.
    fields.wDayOfWeek = 0;
    fields.wDay = static_cast<std::uint16_t>(utc.day);
    fields.wHour = static_cast<std::uint16_t>(utc.hour);
    fields.wMinute = static_cast<std::uint16_t>(utc.minute);
    fields.wSecond = static_cast<std::uint16_t>(utc.second);
    fields.wMilliseconds = static_cast<std::uint16_t>(utc.millisecond);
    return fields;
}

ClockSetOutcome win32ClockOutcome(bool setOk, unsigned long lastError)
{
    if (setOk)
        return {ClockSetStatus::ok, "Systemzeit gesetzt (SetSystemTime)"};
    // ERROR_PRIVILEGE_NOT_HELD, ERROR_ACCESS_DENIED: the account lacks the right; a
    // standard user's normal case.
    if (lastError == 1314 || lastError == 5)
        return {ClockSetStatus::notPrivileged,
                "SeSystemtimePrivilege fehlt (Recht „Ändern der Systemzeit\" per GPO/secpol erteilen)"};
    return {ClockSetStatus::failed, "SetSystemTime Fehler " + std::to_string(lastError)};
}

ClockSetOutcome posixClockOutcome(int error, std::string_view errorText)
{
    if (error == 0)
        return {ClockSetStatus::ok, "Systemzeit gesetzt (clock_settime)"};
    // EPERM and EACCES both mean missing rights. Any other errno is failed, with the caller's
    // error text appended after the colon.
    if (error == EPERM || error == EACCES)
        return {ClockSetStatus::notPrivileged,
                "Recht CAP_SYS_TIME fehlt (Systemzeit setzen nur als root oder mit cap_sys_time)"};
    return {ClockSetStatus::failed, "clock_settime fehlgeschlagen: " + std::string(errorText)};
}
