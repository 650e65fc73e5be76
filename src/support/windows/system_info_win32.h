#pragma once

// The Windows facts of the system information: the time since the system started (kernel32
// GetTickCount64) and the version text with its build number (ntdll RtlGetVersion, which,
// unlike GetVersionEx, is not capped by the program's manifest). Qt-free, plain C++ types.

#include <cstdint>
#include <string>

namespace win32_sysinfo {

// Milliseconds since the system started.
std::uint64_t uptimeMilliseconds();

// "Windows NT 10.0 Build 22631"; "" when the version cannot be read.
std::string versionText();

} // namespace win32_sysinfo
