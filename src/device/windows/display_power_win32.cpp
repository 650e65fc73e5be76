#include "device/windows/display_power_win32.h"

#include "device/windows/execution_state_win32.h"
#include "device/windows/platform_win32.h"

#include <powrprof.h>

namespace win32_power {

namespace {

static_assert(WM_SYSCOMMAND == 0x0112 && SC_MONITORPOWER == 0xF170);

constexpr LPARAM monitorOn = -1;
constexpr LPARAM monitorOff = 2;

// The message goes to every top-level window and waits for each answer; a window whose
// program hangs is skipped after a short wait instead of holding the player's UI thread.
void broadcastMonitorPower(LPARAM state)
{
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, state, SMTO_ABORTIFHUNG, 2000, &answer);
}

} // namespace

void setMonitor(bool on)
{
    if (on) {
        broadcastMonitorPower(monitorOn);
        setExecutionState(esContinuous | esSystemRequired | esDisplayRequired);
    } else {
        setExecutionState(esContinuous | esSystemRequired);
        broadcastMonitorPower(monitorOff);
    }
}

bool hibernate()
{
    // Hibernate, no forced suspension, wake events (the wake task's timer) stay enabled.
    return SetSuspendState(TRUE, FALSE, FALSE) != FALSE;
}

} // namespace win32_power
