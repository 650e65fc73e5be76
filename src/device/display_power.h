#pragma once

// Saving power outside operating hours: the monitor off and on live, a hardware timer, the PC
// hibernated with a scheduled wake-up, or nothing. The shell decides when (boundaries of the
// schedule, the power mode setting); a backend carries one action out and reports how it went.

#include "hours/week_schedule.h"
#include "storage/process_runner.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// What a power mode setting ("displayPowerMode") selects.
enum class DisplayPowerAction { applyLive, programTimer, suspendSystem, none };

// "hwtimer" → programTimer, "suspend" → suspendSystem, "off" → none; anything else (absent,
// "live", unknown text) → applyLive.
DisplayPowerAction displayPowerActionFor(const QString &mode);

enum class DisplayPowerStatus { ok, notPrivileged, failed, unsupported };

// The outcome of one power action: a status and a German message for technicians. Its text
// form (in log lines) is the message.
struct DisplayPowerResult
{
    DisplayPowerStatus status = DisplayPowerStatus::failed;
    QString message;

    bool ok() const { return status == DisplayPowerStatus::ok; }
    QString toString() const { return message; }
};

// Whether hibernation with a scheduled wake-up can work on this PC, and why not.
struct DisplayPowerProbe
{
    bool ready = false;
    QString message;
};

// Contract of a power backend. Every call starts on the UI thread and never blocks it (a call
// that waits, such as a hibernation that returns only after the PC woke up, waits on a worker
// or a child process); nothing throws: a refusal comes back as a result with its German reason.
class DisplayPower
{
public:
    virtual ~DisplayPower() = default;

    // The monitor on (and held on) or off (the system stays awake).
    virtual QCoro::Task<DisplayPowerResult> applyPower(bool on) = 0;
    // Hands the on/off windows to a hardware timer.
    virtual QCoro::Task<DisplayPowerResult> programSchedule(SignageOsSchedule schedule) = 0;
    // Hibernates the PC so that it wakes at `wake` (local time); completes after the wake-up,
    // or at once when hibernation is refused (wake timers off, wake task not registered …).
    virtual QCoro::Task<DisplayPowerResult> hibernateUntil(QDateTime wake) = 0;
    // Whether hibernateUntil can work here.
    virtual QCoro::Task<DisplayPowerProbe> probe() = 0;
    // Sets up what hibernateUntil needs (may ask for administrator consent).
    virtual QCoro::Task<DisplayPowerResult> enablePrerequisites() = 0;
};

// The backend of this platform; system tools run through `runner`, which must outlive it.
std::unique_ptr<DisplayPower> makeDisplayPower(ProcessRunner &runner);
