#pragma once

// Restart and exit of the player, and the daily restart at a configured time. A restart starts
// this program again (through the process runner) and leaves the event loop with 0. Under the
// slot launcher (it starts the player with QIRO_LAUNCHER=1) a restart starts nothing and leaves
// with launcherRestartCode: the launcher starts the pending slot, or the current one again.
// Where a slot must be started some other way, `slotRestart` replaces the start of this
// program. An exit on purpose always leaves with 0 (under the launcher: the launcher ends too).
// UI thread only.

#include "storage/clock.h"
#include "storage/process_runner.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class SyncLog;

class Restarter : public QObject
{
    Q_OBJECT

public:
    static constexpr int dailyRestartCheckSeconds = 30;
    static constexpr int dailyRestartMinUptimeSeconds = 600;
    static constexpr int dailyRestartRetrySeconds = 120;
    // The exit code that asks the slot launcher to start the player again.
    static constexpr int launcherRestartCode = 75;

    // True when the environment says the slot launcher started this process (QIRO_LAUNCHER=1).
    static bool runsUnderLauncher();

    struct Options
    {
        ProcessRunner *processRunner = nullptr; // default: ProcessRunner::system()
        const Clock *clock = nullptr;           // default: Clock::system()
        std::chrono::milliseconds second{1000}; // the length of one second on the check timer
        QString programPath;                    // the program a restart starts
        QStringList launchArgs;                 // its arguments
        QString dailyRestart;                   // "H:MM"; empty: no daily restart
        std::function<void(int)> exitProcess;   // leaves the event loop with that code
        bool underLauncher = false;             // a restart exits with launcherRestartCode, starts nothing
        // The log technicians read (the current engine's); may return null.
        std::function<SyncLog *()> log;
    };

    explicit Restarter(Options options, QObject *parent = nullptr);

    // Starts the daily-restart check when a time is configured.
    void start();
    void stop();

    // Starts the program again and exits with 0 (under the launcher: exits with
    // launcherRestartCode and starts nothing); the error text when the new process could not
    // be started (the program then keeps running).
    std::optional<QString> restartPlayer();
    void exitPlayer();
    // Restarts when the configured time has come, the program has run long enough and it did
    // not just try.
    void maybeDailyRestart();

    // The seam for an installed update: when set, a restart calls it instead of starting this
    // program; it returns the error text when the other slot could not be started.
    void setSlotRestart(std::function<std::optional<QString>()> slotRestart) { _slotRestart = std::move(slotRestart); }

    QDateTime startedAt() const { return _startedAt; }

private:
    Options _options;
    QDateTime _startedAt;
    std::optional<std::pair<int, int>> _dailyRestartTime;
    std::optional<QDateTime> _lastDailyRestartAt;
    QTimer *_timer = nullptr;
    std::function<std::optional<QString>()> _slotRestart;
};
