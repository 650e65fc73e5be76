#pragma once

// Saving power on a Linux signage PC: the monitor through the X server's DPMS, hibernation
// with a wake-up from the real-time clock through `rtcwake`. Declared here so tests can point
// it at a folder that stands in for /sys, a clock of their own and a display of their choice.

#include "device/display_power.h"
#include "device/linux/x11_display_power.h"
#include "storage/clock.h"

#include <chrono>
#include <optional>

class LinuxDisplayPower : public DisplayPower
{
public:
    // `sysRoot` stands for /sys; `displayName` empty means $DISPLAY. `runner` and `clock` must
    // outlive the backend.
    explicit LinuxDisplayPower(ProcessRunner &runner, QString sysRoot = QStringLiteral("/sys"),
                               Clock &clock = Clock::system(), std::string displayName = {});

    QCoro::Task<DisplayPowerResult> applyPower(bool on) override;
    QCoro::Task<DisplayPowerResult> programSchedule(SignageOsSchedule schedule) override;
    QCoro::Task<DisplayPowerResult> hibernateUntil(QDateTime wake) override;
    QCoro::Task<DisplayPowerProbe> probe() override;
    QCoro::Task<DisplayPowerResult> enablePrerequisites() override;

    // How long rtcwake may run: the sleep (wake − now) plus a margin for going down and coming
    // back, at least the margin, at most 20 days (a process time-out is held in int milliseconds).
    static std::chrono::milliseconds rtcwakeTimeout(const QDateTime &now, const QDateTime &wake);
    // rtcwake's answer as a result.
    static DisplayPowerResult rtcwakeResult(const ProcessResult &run, const QDateTime &wake);

private:
    // Why hibernation with a wake-up cannot work here; none when it can.
    std::optional<QString> _missingPrerequisite() const;

    ProcessRunner &_runner;
    QString _sysRoot;
    Clock &_clock;
    x11_power::Connection _x11;
};
