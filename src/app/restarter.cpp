/*
 * Fills in the default runner and clock, records the start time and parses the daily time once.
 * start arms a repeating timer whose maybeDailyRestart gates restartPlayer by time, uptime and a
 * retry pause. restartPlayer either exits for the launcher, calls the slot seam, or starts a
 * detached copy, and it exits with 0 only when the start did not fail.
 */
#include "restarter.h"

#include "storage/sync_log.h"
#include "hours/hours_logic.h"

#include <QtGlobal>

Restarter::Restarter(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
{
    if (!_options.processRunner)
        _options.processRunner = &ProcessRunner::system();
    if (!_options.clock)
        _options.clock = &Clock::system();
    _startedAt = _options.clock->now();
    _dailyRestartTime = hours::parseDailyTime(_options.dailyRestart);
}

void Restarter::start()
{
    // Without a parsed time there is nothing to check, and an existing timer means start already
    // ran, so a second call adds no second timer.
    if (!_dailyRestartTime || _timer)
        return;
    _timer = new QTimer(this);
    // With the default one-second length the check fires every 30 s.
    _timer->setInterval(_options.second * dailyRestartCheckSeconds);
    connect(_timer, &QTimer::timeout, this, &Restarter::maybeDailyRestart);
    _timer->start();
}

void Restarter::stop()
{
    if (_timer)
        _timer->stop();
}

bool Restarter::runsUnderLauncher()
{
    return qEnvironmentVariable("QIRO_LAUNCHER").trimmed() == QLatin1String("1");
}

std::optional<QString> Restarter::restartPlayer()
{
    if (_options.underLauncher) {
        // The launcher owns the slots: it starts "pending.txt"'s slot or the current one.
        _options.exitProcess(launcherRestartCode);
        return std::nullopt;
    }
    std::optional<QString> error;
    if (_slotRestart) {
        error = _slotRestart();
    } else {
        // Without an install-slot launcher the program starts its successor itself.
        error = _options.processRunner->startDetached(_options.programPath, _options.launchArgs);
    }
    if (error)
        return QStringLiteral("Neustart fehlgeschlagen: ") + *error;
    _options.exitProcess(0);
    return std::nullopt;
}

void Restarter::exitPlayer()
{
    _options.exitProcess(0);
}

void Restarter::maybeDailyRestart()
{
    const QDateTime now = _options.clock->now();
    if (!hours::shouldDailyRestart(_dailyRestartTime, dailyRestartMinUptimeSeconds, now, _startedAt.secsTo(now)))
        return;
    // A failed restart leaves the process running, and this stamp blocks another try for 120 s: a
    // failed try at 03:00:10 is retried no sooner than 03:02:10.
    if (_lastDailyRestartAt && _lastDailyRestartAt->secsTo(now) < dailyRestartRetrySeconds)
        return;
    _lastDailyRestartAt = now;
    if (SyncLog *log = _options.log ? _options.log() : nullptr)
        log->add(QStringLiteral("Geplanter Tages-Neustart (%1) …").arg(_options.dailyRestart), LogLevel::info);
    restartPlayer();
}
