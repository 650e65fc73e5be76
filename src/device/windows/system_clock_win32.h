#pragma once

// The Win32 side of setting the clock (Qt-free, see system_clock_win32.cpp).

#include "device/system_clock_rules.h"

// Enables the process's right to change the system time (best effort) and sets the clock to
// `utc` with SetSystemTime. Never throws.
ClockSetOutcome setSystemTimeWin32(const SystemTimeFields &utc);
