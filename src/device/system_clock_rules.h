#pragma once

// The pure rules of setting the PC clock, free of Qt so that the Win32 backend
// (device/windows/system_clock_win32.cpp) uses them as they are: the status enum of the
// clock contract, the SYSTEMTIME fields filled from a UTC time, and how a system error code
// becomes a status with its German message.

#include <cstdint>
#include <string>
#include <string_view>

enum class ClockSetStatus { ok, notPrivileged, failed, unsupported };

// A status and its German message (UTF-8); system_clock.h turns it into a ClockSetResult.
struct ClockSetOutcome
{
    ClockSetStatus status = ClockSetStatus::failed;
    std::string message;

    bool operator==(const ClockSetOutcome &) const = default;
};

// A moment in UTC as plain calendar fields (month 1–12, day 1–31, millisecond 0–999).
struct UtcTimeParts
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The eight 16-bit fields of the Win32 SYSTEMTIME, in its order.
struct SystemTimeFields
{
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;

    bool operator==(const SystemTimeFields &) const = default;
};

// SYSTEMTIME for SetSystemTime: the UTC fields as given, the weekday left 0 (SetSystemTime
// ignores it).
SystemTimeFields systemTimeFieldsFor(const UtcTimeParts &utc);

// The outcome of SetSystemTime: `setOk` its result, `lastError` GetLastError() after a failure.
ClockSetOutcome win32ClockOutcome(bool setOk, unsigned long lastError);

// The outcome of clock_settime: `error` 0 on success, else errno with the system's text for it.
ClockSetOutcome posixClockOutcome(int error, std::string_view errorText);
