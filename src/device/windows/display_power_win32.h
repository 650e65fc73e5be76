#pragma once

// The monitor and hibernation on Windows (user32 SendMessageW, kernel32
// SetThreadExecutionState, powrprof SetSuspendState). Qt-free, plain C++ types.

namespace win32_power {

// On: the monitor-power message "on" to every top-level window, then the system and the display
// held awake for the calling thread. Off: only the system held awake first (the display may
// sleep), then the message "off".
void setMonitor(bool on);

// Hibernates the PC with wake events allowed. Blocks the calling thread until the PC has
// resumed (call it on a thread of its own); false when Windows refused to hibernate.
bool hibernate();

} // namespace win32_power
