#pragma once

// The primary display's modes (resolution, refresh rate): read, normalised, labelled, and one
// applied, with the driver's answer as a German message. Pure rules here; a backend per OS
// reads and applies.

#include "storage/process_runner.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

struct DisplayMode
{
    int width = 0;
    int height = 0;
    int refreshHz = 0; // 0 = the driver's default
    int bitsPerPixel = 0;

    // "1920 × 1080 @ 60 Hz" (no " @ … Hz" when refreshHz is 0).
    QString label() const;
    // The label, then " · 32bpp" when bitsPerPixel is known.
    QString toString() const;

    bool operator==(const DisplayMode &) const = default;
};

size_t qHash(const DisplayMode &mode, size_t seed = 0);

struct DisplayModeInfo
{
    std::optional<DisplayMode> current;
    QList<DisplayMode> modes; // normalised
    QString note;             // empty when all is well
};

enum class DisplayModeStatus { ok, needsRestart, failed };

struct DisplayModeResult
{
    DisplayModeStatus status = DisplayModeStatus::failed;
    QString message;

    QString toString() const { return message; }
};

// One entry per "{w}x{h}@{hz}", the one with the most bits per pixel (first seen on a tie),
// in order of first appearance.
QList<DisplayMode> dedupeDisplayModes(const QList<DisplayMode> &modes);
// Width, then height, then refresh rate, each descending.
QList<DisplayMode> sortDisplayModes(const QList<DisplayMode> &modes);
QList<DisplayMode> normalizeDisplayModes(const QList<DisplayMode> &modes);
// "1920×1080 @60/50 · 1280×720 @60"; "—" for no modes.
QString availableModesSummary(const QList<DisplayMode> &modes);
// The answer of the Windows display-settings change (DISP_CHANGE_…) as a result.
DisplayModeResult mapChangeDisplayResult(int code, const DisplayMode &mode);

// A mode as a driver reports it: a frequency of 0 or 1 is the hardware default (refreshHz 0).
DisplayMode displayModeFromDriver(int width, int height, int bitsPerPixel, int frequency);
// What a backend read, as the info: the enumerated modes without those of zero width or
// height, normalised; the note "Keine Modi vom Treiber gemeldet" when none remain.
DisplayModeInfo displayModeInfoFrom(std::optional<DisplayMode> current, const QList<DisplayMode> &enumerated);

// Contract of a display-mode backend: UI thread, never blocks it, never throws (failures are
// a note in the info or a failed result).
class DisplayModes
{
public:
    virtual ~DisplayModes() = default;
    virtual QCoro::Task<DisplayModeInfo> query() = 0;
    // Applies the first offered mode with that width and height and (when refreshHz > 0) that
    // refresh rate to the primary display.
    virtual QCoro::Task<DisplayModeResult> apply(DisplayMode mode) = 0;
};

std::unique_ptr<DisplayModes> makeDisplayModes(ProcessRunner &runner);
