#pragma once

// How the Qt-free Win32 backends (device/windows/*_win32.cpp) include the Windows headers,
// so that every one of them sees the same API: Windows 10 and later (the player's floor),
// the wide-character ("W") functions, no min/max macros, the lean header set. A backend
// includes this header instead of <windows.h>.

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00 // Windows 10
#endif
#ifndef WINVER
#define WINVER _WIN32_WINNT
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
