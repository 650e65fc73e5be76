// Setting the Windows clock: SeSystemtimePrivilege is enabled on the process token first (a
// right the account holds but has not switched on), then SetSystemTime decides. Qt-free; all
// buffers live on the stack, zero-filled, and the token handle is closed on every path.
#include "device/windows/system_clock_win32.h"

#include "device/windows/platform_win32.h"

static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME: eight 16-bit fields");
static_assert(sizeof(TOKEN_PRIVILEGES) == 16, "TOKEN_PRIVILEGES with one entry");
static_assert((TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY) == 40);
static_assert(SE_PRIVILEGE_ENABLED == 2);

namespace {

// A failure here does not stop the attempt: SetSystemTime reports what the account may do.
void enableSystemtimePrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    LUID luid{};
    if (LookupPrivilegeValueW(nullptr, L"SeSystemtimePrivilege", &luid)) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Luid = luid;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
}

} // namespace

ClockSetOutcome setSystemTimeWin32(const SystemTimeFields &utc)
{
    enableSystemtimePrivilege();

    SYSTEMTIME time{};
    time.wYear = utc.wYear;
    time.wMonth = utc.wMonth;
    time.wDayOfWeek = utc.wDayOfWeek;
    time.wDay = utc.wDay;
    time.wHour = utc.wHour;
    time.wMinute = utc.wMinute;
    time.wSecond = utc.wSecond;
    time.wMilliseconds = utc.wMilliseconds;

    const bool set = SetSystemTime(&time) != 0;
    const unsigned long error = set ? 0 : GetLastError();
    return win32ClockOutcome(set, error);
}
