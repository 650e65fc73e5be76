#include "device/windows/display_mode_win32.h"

#include "device/windows/platform_win32.h"

#include <cstddef>
#include <cstring>

namespace win32 {

namespace {

// The driver's modes are numbered from 0; the enumeration ends at the first number it refuses.
constexpr DWORD maxModeNumber = 4095;

// DEVMODEW as the display-settings functions expect it: 220 bytes, and the fields read here
// where the system puts them.
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmPelsWidth) == 172);
static_assert(offsetof(DEVMODEW, dmPelsHeight) == 176);
static_assert(offsetof(DEVMODEW, dmDisplayFrequency) == 184);

// Asks for mode `number` (or ENUM_CURRENT_SETTINGS) of the primary display into a buffer
// that is zeroed first, as the functions expect.
bool enumerate(DWORD number, DEVMODEW &mode)
{
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    return EnumDisplaySettingsW(nullptr, number, &mode) != 0;
}

RawDisplayMode read(const DEVMODEW &mode)
{
    return RawDisplayMode{int(mode.dmPelsWidth), int(mode.dmPelsHeight), int(mode.dmBitsPerPel),
                          int(mode.dmDisplayFrequency)};
}

} // namespace

RawDisplayModes enumerateDisplayModes()
{
    RawDisplayModes found;
    DEVMODEW mode;
    if (enumerate(ENUM_CURRENT_SETTINGS, mode)) {
        found.hasCurrent = true;
        found.current = read(mode);
    }
    for (DWORD number = 0; number <= maxModeNumber && enumerate(number, mode); ++number) {
        if (mode.dmPelsWidth != 0 && mode.dmPelsHeight != 0)
            found.modes.push_back(read(mode));
    }
    return found;
}

DisplayModeChange changeDisplayMode(int width, int height, int frequency)
{
    DEVMODEW mode;
    for (DWORD number = 0; number <= maxModeNumber && enumerate(number, mode); ++number) {
        if (int(mode.dmPelsWidth) != width || int(mode.dmPelsHeight) != height)
            continue;
        if (frequency > 0 && int(mode.dmDisplayFrequency) != frequency)
            continue;
        mode.dmSize = sizeof mode;
        return DisplayModeChange{true, ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_UPDATEREGISTRY, nullptr)};
    }
    return DisplayModeChange{};
}

} // namespace win32
