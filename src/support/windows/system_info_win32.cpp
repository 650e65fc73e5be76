/*
 * Reads the system uptime from GetTickCount64 and builds the version text from the fields
 * RtlGetVersion fills, found by name in the already loaded ntdll.
 */
#include "support/windows/system_info_win32.h"

#include "device/windows/platform_win32.h"

namespace win32_sysinfo {

std::uint64_t uptimeMilliseconds()
{
    return static_cast<std::uint64_t>(GetTickCount64());
}

std::string versionText()
{
    using RtlGetVersionFn = LONG(WINAPI *)(OSVERSIONINFOW *);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return {};
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!rtlGetVersion)
        return {};
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // A nonzero status means failure; each failing step yields an empty string.
    if (rtlGetVersion(&info) != 0)
        return {};
    return "Windows NT " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion)
           + " Build " + std::to_string(info.dwBuildNumber);
}

} // namespace win32_sysinfo
