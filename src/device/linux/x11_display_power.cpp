/*
 * Wraps Xlib and the DPMS extension behind a connection that is opened lazily. Each call opens the
 * display when it first needs it, and each request that can fail is framed by an ErrorTrap, which
 * swaps in a counting error handler and syncs with the server. forceMonitor and setDpmsEnabled ask
 * dpms() first, so a server without the extension gets its answer without any DPMS request being
 * sent. The error counter is one global value shared by every trap.
 */
#include "x11_display_power.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <cstdlib>

namespace x11_power {

namespace {

// Xlib's default error handler ends the process. While one of our requests is on its way a
// handler of our own counts the errors instead; the previous handler (Qt's, perhaps) comes
// back afterwards.
int errorsSeen = 0;

int countError(Display *, XErrorEvent *)
{
    ++errorsSeen;
    return 0;
}

class ErrorTrap
{
public:
    explicit ErrorTrap(Display *display)
        : _display(display)
    {
        // Syncing before the counter is zeroed lets errors from earlier requests arrive under the
        // old handler, so they are not counted against this trap.
        XSync(_display, False);
        errorsSeen = 0;
        _previous = XSetErrorHandler(countError);
    }
    ~ErrorTrap() { XSetErrorHandler(_previous); }

    // Waits for the server's answer to everything sent so far; true when nothing failed.
    bool passed()
    {
        // Xlib only buffers requests; the sync makes the server answer them, so their errors reach
        // countError before the count is read.
        XSync(_display, False);
        return errorsSeen == 0;
    }

private:
    Display *_display;
    XErrorHandler _previous = nullptr;
};

} // namespace

Connection::Connection(std::string displayName)
    : _name(std::move(displayName))
{
}

Connection::~Connection()
{
    if (_display)
        XCloseDisplay(_display);
}

std::string Connection::displayName() const
{
    if (!_name.empty())
        return _name;
    const char *env = std::getenv("DISPLAY");
    return env ? std::string(env) : std::string();
}

bool Connection::open()
{
    if (_display)
        return true;
    const std::string name = displayName();
    // An empty name ends here with false, without any call to XOpenDisplay.
    if (name.empty())
        return false;
    _display = XOpenDisplay(name.c_str());
    return _display != nullptr;
}

DpmsInfo Connection::dpms()
{
    DpmsInfo info;
    // Every field stays false when no display opens or the extension is absent. enabled also stays
    // false when the DPMSInfo query fails.
    if (!open())
        return info;
    int eventBase = 0;
    int errorBase = 0;
    if (!DPMSQueryExtension(_display, &eventBase, &errorBase))
        return info;
    info.present = true;
    info.capable = DPMSCapable(_display);
    CARD16 level = 0;
    BOOL enabled = False;
    if (DPMSInfo(_display, &level, &enabled))
        info.enabled = enabled;
    return info;
}

Outcome Connection::forceMonitor(bool on)
{
    if (!open())
        return Outcome::noDisplay;
    const DpmsInfo info = dpms();
    if (!info.present || !info.capable)
        return Outcome::noDpms;
    ErrorTrap trap(_display);
    // The server switches the monitor only while DPMS is enabled.
    DPMSEnable(_display);
    DPMSForceLevel(_display, on ? DPMSModeOn : DPMSModeOff);
    if (on) {
        DPMSDisable(_display);
        XResetScreenSaver(_display);
    }
    return trap.passed() ? Outcome::ok : Outcome::rejected;
}

bool Connection::setDpmsEnabled(bool enabled)
{
    // dpms() also opens the connection, so _display is set whenever present is true.
    if (!dpms().present)
        return false;
    ErrorTrap trap(_display);
    if (enabled)
        DPMSEnable(_display);
    else
        DPMSDisable(_display);
    return trap.passed();
}

std::optional<ScreenSaver> Connection::screenSaver()
{
    if (!open())
        return std::nullopt;
    ScreenSaver settings;
    XGetScreenSaver(_display, &settings.timeout, &settings.interval, &settings.preferBlanking,
                    &settings.allowExposures);
    return settings;
}

bool Connection::setScreenSaver(const ScreenSaver &settings)
{
    if (!open())
        return false;
    ErrorTrap trap(_display);
    XSetScreenSaver(_display, settings.timeout, settings.interval, settings.preferBlanking, settings.allowExposures);
    return trap.passed();
}

bool Connection::resetScreenSaver()
{
    if (!open())
        return false;
    ErrorTrap trap(_display);
    XResetScreenSaver(_display);
    return trap.passed();
}

} // namespace x11_power
