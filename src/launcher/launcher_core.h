#pragma once

// The launcher's work: picks the slot to start from the pointer files, starts the player there,
// judges a trial start of a freshly installed slot by its health mark, falls back to the
// previous slot when the trial fails, and restarts a player that ended by accident with a
// growing back-off. One object per launcher process; Qt Core only; runs on the thread that
// created it.
//
// The player contract: the player is "<slot>/qiro-player[.exe]", started with the launcher's
// player arguments, the environment variable QIRO_LAUNCHER=1 and the slot folder as working
// directory. Exit code 0: a technician ended it, the launcher ends too. Exit code 75: it wants
// to be started again (an update was staged), the launcher starts at once from the pointer
// files (after the back-off when it asks within seconds of its start). Anything else, a crash
// included: started again after the back-off.

#include "launcher/launcher_log.h"
#include "launcher/launcher_options.h"
#include "storage/slot_layout.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>

class LauncherCore : public QObject
{
    Q_OBJECT

public:
    // The exit code by which the player asks to be started again.
    static constexpr int restartExitCode = 75;
    // A restart asked for after a shorter run than this waits the back-off instead of
    // starting at once.
    static constexpr qint64 quickRestartMs = 10'000;
    // How long a trial player's end waits for a stop request before it counts as a failure.
    static constexpr int verdictDelayMs = 500;

    // `options.root` must be set (the caller resolves the default). `log` outlives the core.
    LauncherCore(const LauncherOptions &options, LauncherLog *log, QObject *parent = nullptr);
    ~LauncherCore() override;

    // Starts the first player. Call once, with the event loop running or about to run.
    void start();
    // Ends the player (asked first, killed after the grace time) and then emits finished(0).
    void stop();

signals:
    // The launcher is done; the process should exit with `exitCode`.
    void finished(int exitCode);

private:
    void _launch();
    std::optional<QString> _resolveCurrent();
    std::optional<QString> _trialSlot(const QString &current);
    void _discardPending(const QString &reason);
    void _startPlayer(const QString &slot);
    void _onPlayerFinished(int exitCode, QProcess::ExitStatus status);
    void _onPlayerError(QProcess::ProcessError error);
    void _checkHealth();
    bool _healthy() const;
    void _commitTrial();
    void _failTrial(const QString &reason);
    void _onHealthTimeout();
    void _endPlayer();
    void _retryLater(const QString &what);
    void _finish(int exitCode);
    bool _hasProgram(const QString &slot) const;

    LauncherOptions _options;
    LauncherLog *_log;
    SlotLayout _layout;

    QPointer<QProcess> _player;
    QString _slot;              // the slot of the running (or last) player
    QString _previousSlot;      // during a trial: the slot to fall back to
    QString _trialVersion;      // during a trial: the version the health mark must name
    bool _trial = false;
    bool _timedOut = false;
    bool _markCleared = false;  // during a trial: no health mark was left when the player started
    bool _stopping = false;
    bool _done = false;
    QDateTime _startedAt;
    QElapsedTimer _runClock;
    int _backoffMs = 0;

    QTimer _healthPoll;
    QTimer _healthDeadline;
    QTimer _killTimer;
    QTimer _retryTimer;
    QTimer _verdictTimer;
    QString _failureReason;     // the verdict _verdictTimer is about to give
};
