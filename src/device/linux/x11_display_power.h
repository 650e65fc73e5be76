#pragma once

// The X server's power switches, for the Linux backends: the monitor through the DPMS
// extension, and the server's screensaver. Qt-free plain C++ (Xlib's macros stay in the .cpp).
// An X error never ends the program: every call reports whether the server accepted it.

#include <optional>
#include <string>

struct _XDisplay;

namespace x11_power {

// The screensaver settings as the server reports them (seconds; the two flags as Xlib's ints).
struct ScreenSaver
{
    int timeout = 0;
    int interval = 0;
    int preferBlanking = 0;
    int allowExposures = 0;

    bool operator==(const ScreenSaver &) const = default;
};

struct DpmsInfo
{
    bool present = false; // the server has the extension
    bool capable = false; // and the monitor can be switched by it
    bool enabled = false;
};

enum class Outcome { ok, noDisplay, noDpms, rejected };

// One connection to the X server of `displayName` (empty: $DISPLAY), opened at the first call
// that needs it and held until destruction, so the settings made through it are not lost when
// the server resets after its last client left. UI thread only.
class Connection
{
public:
    explicit Connection(std::string displayName = {});
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool open();
    // The display asked for, for messages ("" when $DISPLAY is not set).
    std::string displayName() const;

    DpmsInfo dpms();
    // On: DPMS enabled, the monitor forced on, DPMS disabled again so it stays on (and the
    // screensaver reset). Off: DPMS enabled and the monitor forced off.
    Outcome forceMonitor(bool on);
    // Switches DPMS on or off; false without the extension or when the server refused.
    bool setDpmsEnabled(bool enabled);

    std::optional<ScreenSaver> screenSaver();
    bool setScreenSaver(const ScreenSaver &settings);
    // Ends a running screensaver and restarts its idle count.
    bool resetScreenSaver();

private:
    std::string _name;
    _XDisplay *_display = nullptr;
};

} // namespace x11_power
