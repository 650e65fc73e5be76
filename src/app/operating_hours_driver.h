#pragma once

// The screen and the device outside operating hours. Each evaluation reads the schedules of
// the current sync engine's last outcome, covers the screen with the black layer when the
// display should be off, carries the power mode out (the monitor off and on live, the schedule
// to a hardware timer, a hibernation until shortly before the next switch-on, or nothing),
// applies the scheduled volume, and arms a timer for one second after the next boundary.
// Results of the device are written into the current engine's log. UI thread only.

#include "app/screen_state.h"
#include "device/audio_volume.h"
#include "device/display_power.h"
#include "hours/week_schedule.h"
#include "storage/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SyncEngine;

class OperatingHoursDriver : public QObject
{
    Q_OBJECT

public:
    // The PC wakes this long before the switch-on it sleeps towards.
    static constexpr int wakeLeadSeconds = 120;
    // QTimer takes int milliseconds: a far boundary is approached in steps of at most a day.
    static constexpr std::chrono::hours longestWait{24};
    // A hibernation that comes back sooner did not really happen.
    static constexpr int shortestCycleSeconds = 60;

    struct Parts
    {
        Clock *clock = nullptr; // "now" (local time) and the boundary timer
        ScreenState *screen = nullptr;
        std::shared_ptr<DisplayPower> power;
        std::shared_ptr<AudioVolume> volume;
        std::function<SyncEngine *()> engine; // the current engine, or null
        std::function<QString()> powerMode;   // the stored power mode setting ("live", "hwtimer" …)
    };

    struct Options
    {
        // A hibernation is started only when the wake-up lies at least this far ahead; a
        // shorter sleep is not worth it (and after a wake-up shortly before the switch-on
        // the boundary timer switches the display on).
        std::chrono::seconds shortestSleep{300};
        // After a hibernation that failed or was refused, the next attempt waits this long.
        std::chrono::seconds retryAfterFailure{600};
        // How often the wall clock is compared with a monotonic one (0: never). A jump of the
        // wall clock (set by the sync engine, NTP or a technician) moves every boundary.
        std::chrono::milliseconds clockJumpCheck{0};
        std::chrono::milliseconds clockJumpTolerance{3000};
    };

    OperatingHoursDriver(Parts parts, Options options, QObject *parent = nullptr);

    // Decides the blackout and drives power and volume for now, then arms the boundary timer.
    // Nothing happens while the current engine has no outcome (nothing is known of the hours).
    void evaluate();
    // The power mode setting was changed: it applies at once, also when the decision is the
    // same as before.
    void powerModeChanged();
    // The shell goes away: timers stop, no further evaluation.
    void stop();

    bool suspending() const { return _suspending; }
    bool boundaryTimerActive() const { return _boundaryTimer.active(); }
    // The moment the boundary timer evaluates again (boundary + 1 s), when armed.
    std::optional<QDateTime> boundaryTarget() const { return _boundaryTimer.active() ? _boundaryTarget : std::nullopt; }
    bool waitingAfterFailedHibernation() const { return _retryTimer.active(); }

private:
    void _driveDisplayPower(bool on, const std::optional<SignageOsSchedule> &signageOs,
                            const std::optional<QDateTime> &boundary, const QDateTime &now);
    void _maybeHibernate(const QDateTime &boundary, const QDateTime &now);
    QCoro::Task<void> _hibernate(QDateTime wake);
    QCoro::Task<void> _logPowerResult(QString label, QCoro::Task<DisplayPowerResult> pending);
    void _driveAudioVolume(const std::optional<SignageOsSchedule> &signageOs, const QDateTime &now);
    QCoro::Task<void> _applyVolume(int percent);
    void _armBoundary(const QDateTime &target);
    void _checkClockJump();
    void _log(const QString &message);

    Parts _parts;
    Options _options;
    ClockTimer _boundaryTimer;
    std::optional<QDateTime> _boundaryTarget;
    ClockTimer _retryTimer;
    QTimer *_jumpTimer = nullptr;
    QElapsedTimer _monotonic;
    QDateTime _wallAtCheck;
    qint64 _monotonicAtCheck = 0;
    std::optional<bool> _lastAppliedPower;
    std::optional<QString> _lastScheduleSignature;
    std::optional<int> _lastVolume;
    bool _suspending = false;
    bool _stopped = false;
};
