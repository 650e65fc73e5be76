// The translation unit of the shared Win32 setup (platform_win32.h). It holds no functions
// yet; compiling it proves that the Windows headers build with the player's settings, on
// Windows and in the MinGW check on Linux (scripts/check-windows).
#include "device/windows/platform_win32.h"

static_assert(_WIN32_WINNT >= 0x0A00, "the Win32 backends are written for Windows 10 and later");
static_assert(sizeof(TCHAR) == sizeof(wchar_t), "the Win32 backends use the wide-character API");
