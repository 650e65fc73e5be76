#pragma once

// The primary display's modes through the Win32 display-settings functions (user32), without
// Qt: what the driver enumerates, as it reports it, and one mode applied. The rules on top
// (0/1 Hz as the default rate, normalising, messages) are in device/display_mode.h.

#include <vector>

namespace win32 {

// One enumerated mode as the driver reports it.
struct RawDisplayMode
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int frequency = 0; // dmDisplayFrequency; 0 or 1 for the hardware default
};

struct RawDisplayModes
{
    bool hasCurrent = false;
    RawDisplayMode current;
    std::vector<RawDisplayMode> modes; // in the driver's order, at most 4096
};

// The current mode and every mode the driver enumerates for the primary display.
RawDisplayModes enumerateDisplayModes();

struct DisplayModeChange
{
    bool offered = false; // false: no enumerated mode matched, nothing was changed
    long code = 0;        // what ChangeDisplaySettingsExW answered (DISP_CHANGE_…)
};

// Applies the first enumerated mode of that width and height and, when `frequency` is above 0,
// that raw frequency to the primary display, stored for later sessions (CDS_UPDATEREGISTRY).
// Can take a second or more while the display switches.
DisplayModeChange changeDisplayMode(int width, int height, int frequency);

} // namespace win32
