#include "operating_hours_driver.h"

#include "hours/hours_logic.h"
#include "storage/debug_log.h"
#include "storage/sync_log.h"
#include "storage/unhandled.h"
#include "sync/sync_engine.h"

#include <QPointer>

#include <algorithm>
#include <cstdlib>

OperatingHoursDriver::OperatingHoursDriver(Parts parts, Options options, QObject *parent)
    : QObject(parent)
    , _parts(std::move(parts))
    , _options(options)
    , _boundaryTimer(*_parts.clock)
    , _retryTimer(*_parts.clock)
{
    if (_options.clockJumpCheck.count() > 0) {
        _monotonic.start();
        _wallAtCheck = _parts.clock->now();
        _jumpTimer = new QTimer(this);
        _jumpTimer->setInterval(_options.clockJumpCheck);
        connect(_jumpTimer, &QTimer::timeout, this, &OperatingHoursDriver::_checkClockJump);
        _jumpTimer->start();
    }
}

void OperatingHoursDriver::evaluate()
{
    if (_stopped)
        return;
    SyncEngine *engine = _parts.engine ? _parts.engine() : nullptr;
    if (!engine || !engine->lastOutcome())
        return;
    const std::optional<WeekSchedule> startup = engine->lastOutcome()->startupTimes;
    const std::optional<WeekSchedule> shutdown = engine->lastOutcome()->shutDownTimes;
    const std::optional<SignageOsSchedule> signageOs = engine->lastOutcome()->signageOsTimes;

    const QDateTime now = _parts.clock->now();
    const bool on = hours::displayShouldBeOnWith(startup, shutdown, signageOs, now);
    if (_parts.screen->blackout() != !on)
        _parts.screen->setBlackout(!on);
    _boundaryTimer.cancel();
    const std::optional<QDateTime> boundary = hours::nextDisplayBoundaryWith(startup, shutdown, signageOs, now);
    _driveDisplayPower(on, signageOs, boundary, now);
    _driveAudioVolume(signageOs, now);
    // The extra second puts the next evaluation safely past the boundary.
    if (boundary)
        _armBoundary(boundary->addSecs(1));
}

void OperatingHoursDriver::powerModeChanged()
{
    _lastAppliedPower.reset();
    _lastScheduleSignature.reset();
    _retryTimer.cancel();
    evaluate();
}

void OperatingHoursDriver::stop()
{
    _stopped = true;
    _boundaryTimer.cancel();
    _retryTimer.cancel();
    if (_jumpTimer)
        _jumpTimer->stop();
}

void OperatingHoursDriver::_driveDisplayPower(bool on, const std::optional<SignageOsSchedule> &signageOs,
                                              const std::optional<QDateTime> &boundary, const QDateTime &now)
{
    const QString mode = _parts.powerMode ? _parts.powerMode() : QString();
    switch (displayPowerActionFor(mode)) {
    case DisplayPowerAction::applyLive:
        // Only a change of the decision switches the monitor; the first evaluation always does.
        if (_lastAppliedPower != on) {
            _lastAppliedPower = on;
            QCoro::Task<DisplayPowerResult> applying = _parts.power->applyPower(on);
            unhandled::spawn(_logPowerResult(QStringLiteral("Display ") + (on ? QStringLiteral("AN") : QStringLiteral("AUS")),
                                             std::move(applying)));
        }
        return;
    case DisplayPowerAction::programTimer:
        // A schedule is handed over once per change, not at every boundary.
        if (signageOs && signageOs->hasAnyWindow()) {
            const QString signature = signageOs->signature();
            if (_lastScheduleSignature != signature) {
                _lastScheduleSignature = signature;
                QCoro::Task<DisplayPowerResult> programming = _parts.power->programSchedule(*signageOs);
                unhandled::spawn(_logPowerResult(QStringLiteral("HW-Zeitschaltuhr"), std::move(programming)));
            }
        }
        return;
    case DisplayPowerAction::suspendSystem:
        if (!on && boundary && !_suspending)
            _maybeHibernate(*boundary, now);
        return;
    case DisplayPowerAction::none:
        return;
    }
}

// A new hibernation starts only when its wake-up (boundary − 120 s) lies at least
// `shortestSleep` ahead, and not while the wait after a failed one runs. So a wake-up shortly
// before the switch-on (the normal end of a night) starts no second cycle: the boundary timer
// switches the display on. A PC woken early (by a key, a network packet) sleeps again when
// enough of the night is left. A refused or failed hibernation (wake timers off, no wake task,
// hibernation disabled) is tried again only after `retryAfterFailure`, not in a tight loop;
// so is one that came back within a minute although it reported success (the PC did not
// really sleep, or was woken at once).
void OperatingHoursDriver::_maybeHibernate(const QDateTime &boundary, const QDateTime &now)
{
    if (_retryTimer.active())
        return;
    const QDateTime wake = boundary.addSecs(-wakeLeadSeconds);
    if (now.secsTo(wake) < _options.shortestSleep.count())
        return;
    _suspending = true;
    unhandled::spawn(_hibernate(wake));
}

QCoro::Task<void> OperatingHoursDriver::_hibernate(QDateTime wake)
{
    QPointer<OperatingHoursDriver> guard(this);
    const std::shared_ptr<DisplayPower> power = _parts.power;
    const QDateTime started = _parts.clock->now();
    QCoro::Task<DisplayPowerResult> sleeping = power->hibernateUntil(wake);
    const DisplayPowerResult result = co_await std::move(sleeping);
    if (!guard)
        co_return;
    _suspending = false;
    _log(QStringLiteral("Stromsparen [Ruhezustand]: ") + result.toString());
    if (_stopped)
        co_return;
    if (!result.ok() || started.secsTo(_parts.clock->now()) < shortestCycleSeconds) {
        _retryTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(_options.retryAfterFailure),
                          [this] { evaluate(); });
    }
    evaluate();
}

QCoro::Task<void> OperatingHoursDriver::_logPowerResult(QString label, QCoro::Task<DisplayPowerResult> pending)
{
    QPointer<OperatingHoursDriver> guard(this);
    const DisplayPowerResult result = co_await std::move(pending);
    if (!guard)
        co_return;
    _log(QStringLiteral("Stromsparen [") + label + QStringLiteral("]: ") + result.toString());
}

void OperatingHoursDriver::_driveAudioVolume(const std::optional<SignageOsSchedule> &signageOs, const QDateTime &now)
{
    const std::optional<int> percent = hours::effectiveVolumeAt(signageOs, now);
    if (!percent || percent == _lastVolume)
        return;
    _lastVolume = percent;
    unhandled::spawn(_applyVolume(*percent));
}

QCoro::Task<void> OperatingHoursDriver::_applyVolume(int percent)
{
    QPointer<OperatingHoursDriver> guard(this);
    const std::shared_ptr<AudioVolume> volume = _parts.volume;
    QCoro::Task<AudioVolumeResult> setting = volume->setVolume(percent);
    const AudioVolumeResult result = co_await std::move(setting);
    if (!guard)
        co_return;
    _log(QStringLiteral("Lautstärke [%1 %]: ").arg(percent) + result.toString());
}

void OperatingHoursDriver::_armBoundary(const QDateTime &target)
{
    _boundaryTarget = target;
    const qint64 remaining = std::max<qint64>(0, _parts.clock->now().msecsTo(target));
    const qint64 step = std::min<qint64>(remaining, std::chrono::milliseconds(longestWait).count());
    _boundaryTimer.start(std::chrono::milliseconds(step), [this, target] {
        if (_parts.clock->now() < target)
            _armBoundary(target);
        else
            evaluate();
    });
}

// The wall clock should advance as far as the monotonic one between two checks; when it
// does not, it was set (or the PC slept) and the boundaries have moved.
void OperatingHoursDriver::_checkClockJump()
{
    const QDateTime wall = _parts.clock->now();
    const qint64 monotonic = _monotonic.elapsed();
    const qint64 drift = _wallAtCheck.msecsTo(wall) - (monotonic - _monotonicAtCheck);
    _wallAtCheck = wall;
    _monotonicAtCheck = monotonic;
    if (std::llabs(drift) <= _options.clockJumpTolerance.count())
        return;
    dlog(QStringLiteral("shell"), QStringLiteral("Uhrzeit gesprungen (%1 s): Betriebszeiten neu bewertet").arg(drift / 1000));
    evaluate();
}

void OperatingHoursDriver::_log(const QString &message)
{
    SyncEngine *engine = _parts.engine ? _parts.engine() : nullptr;
    if (engine)
        engine->log()->add(message, LogLevel::info);
}
