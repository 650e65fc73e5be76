#include "console_stop_win32.h"

#include <windows.h>

namespace {

void (*stopCallback)() = nullptr;
DWORD stopGraceMs = 0;

BOOL WINAPI onConsoleEvent(DWORD type)
{
    if (!stopCallback)
        return FALSE;
    stopCallback();
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        Sleep(stopGraceMs); // the process exits sooner when the launcher is done
    return TRUE;
}

} // namespace

namespace win32 {

void watchConsoleStop(void (*onStop)(), unsigned long graceMs)
{
    stopCallback = onStop;
    stopGraceMs = graceMs;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

} // namespace win32
