// A console program for Windows (no Qt) that tries the device layer's Win32 calls that only
// read: the Windows version and the primary display's modes. It prints what it finds and
// changes nothing: it never sets the clock, suspends the PC or switches the monitor or the
// display mode. scripts/check-windows builds it with MinGW and runs it under wine when present.

#include "device/windows/display_mode_win32.h"
#include "device/windows/platform_win32.h"

#include <cstdio>
#include <set>
#include <tuple>

namespace {

// The version Windows itself reports (GetVersionEx answers what the manifest claims).
void printWindowsVersion()
{
    using GetVersion = LONG(WINAPI *)(OSVERSIONINFOW *);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (!found) {
        std::printf("windows: version unknown (RtlGetVersion not found)\n");
        return;
    }
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (reinterpret_cast<GetVersion>(reinterpret_cast<void *>(found))(&version) != 0) {
        std::printf("windows: version unknown (RtlGetVersion failed)\n");
        return;
    }
    std::printf("windows: %lu.%lu build %lu\n", version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
}

void printMode(const char *prefix, const win32::RawDisplayMode &mode)
{
    std::printf("%s%dx%d %d bpp %d Hz\n", prefix, mode.width, mode.height, mode.bitsPerPixel, mode.frequency);
}

void printDisplayModes()
{
    const win32::RawDisplayModes found = win32::enumerateDisplayModes();
    if (found.hasCurrent)
        printMode("display: current mode ", found.current);
    else
        std::printf("display: no current mode reported\n");
    // Each size, depth and rate once (drivers repeat them for scaling and orientation variants).
    std::set<std::tuple<int, int, int, int>> seen;
    constexpr size_t shown = 40;
    size_t distinct = 0;
    for (const win32::RawDisplayMode &mode : found.modes) {
        if (!seen.insert({mode.width, mode.height, mode.bitsPerPixel, mode.frequency}).second)
            continue;
        if (++distinct <= shown)
            printMode("display: mode ", mode);
    }
    if (distinct > shown)
        std::printf("display: … %zu more\n", distinct - shown);
    std::printf("display: %zu modes enumerated, %zu distinct\n", found.modes.size(), distinct);
}

} // namespace

int main()
{
    printWindowsVersion();
    printDisplayModes();
    return 0;
}
