#pragma once

// Display modes on X11 through the `xrandr` tool: its mode listing read into modes, and the
// command lines that read and switch them. Pure text work; the Linux backend runs the tool.

#include "device/display_mode.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One mode line entry of an output: "1920x1080     60.00*+  50.00" gives two.
struct XrandrMode
{
    QString name;   // the mode's name as xrandr knows it ("1920x1080", "1920x1080_60.00")
    QString rate;   // the refresh rate as printed ("59.94"), passed back to --rate
    DisplayMode mode; // the rate rounded to whole Hz; bits per pixel unknown (0)
    bool current = false;
};

struct XrandrOutput
{
    QString name; // "HDMI-1"
    bool primary = false;
    QList<XrandrMode> modes; // in listing order
};

// The primary output of a `xrandr --current` listing (the connected one marked "primary",
// else the first connected one) with its modes; nothing when no output is connected or the
// text is not a listing. Interlaced modes are left out (a mode here has no such flag).
std::optional<XrandrOutput> primaryXrandrOutput(const QByteArray &listing);

// The listing as the info: the primary output's current mode and normalised modes, or a note.
DisplayModeInfo displayModeInfoFromXrandr(const QByteArray &listing);

// The first mode of the output with that width and height and, when `requested` has a
// refresh rate above 0, that rate (whole Hz); nothing when none is offered.
std::optional<XrandrMode> findOfferedXrandrMode(const XrandrOutput &output, const DisplayMode &requested);

// The arguments that read the listing (the modes the server knows, without probing the
// monitors again, which can blank some panels for a moment).
QStringList xrandrListArguments();
// The arguments that switch `output` to `mode` (with its rate when it has one).
QStringList xrandrSwitchArguments(const QString &output, const XrandrMode &mode);
