#include "launcher_core.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

// "1 s", "0,25 s": a wait as a technician reads it.
QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'g', 6).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" s");
}

} // namespace

LauncherCore::LauncherCore(const LauncherOptions &options, LauncherLog *log, QObject *parent)
    : QObject(parent)
    , _options(options)
    , _log(log)
    , _layout(options.root, QStringLiteral("a"))
{
    _healthPoll.setInterval(_options.healthPollMs);
    connect(&_healthPoll, &QTimer::timeout, this, &LauncherCore::_checkHealth);
    _healthDeadline.setSingleShot(true);
    connect(&_healthDeadline, &QTimer::timeout, this, &LauncherCore::_onHealthTimeout);
    _killTimer.setSingleShot(true);
    connect(&_killTimer, &QTimer::timeout, this, [this] {
        if (!_player || _player->state() == QProcess::NotRunning)
            return;
        _log->warn(QStringLiteral("Player reagiert nicht auf das Beenden – wird hart beendet (PID %1).")
                       .arg(_player->processId()));
        _player->kill();
    });
    _verdictTimer.setSingleShot(true);
    connect(&_verdictTimer, &QTimer::timeout, this, [this] { _failTrial(_failureReason); });
    _retryTimer.setSingleShot(true);
    // The back-off is a promise to the technician reading the log: never fire early.
    _retryTimer.setTimerType(Qt::PreciseTimer);
    connect(&_retryTimer, &QTimer::timeout, this, &LauncherCore::_launch);
}

LauncherCore::~LauncherCore()
{
    // A player must not outlive its launcher unnoticed: the next launcher would start a second one.
    if (_player && _player->state() != QProcess::NotRunning) {
        _player->disconnect(this);
        _player->kill();
        _player->waitForFinished(_options.killGraceMs);
    }
}

void LauncherCore::start()
{
    _log->info(QStringLiteral("Launcher gestartet (Installation: %1).").arg(_layout.root()));
    _launch();
}

void LauncherCore::stop()
{
    if (_stopping || _done)
        return;
    _stopping = true;
    _retryTimer.stop();
    _verdictTimer.stop();
    _healthPoll.stop();
    _healthDeadline.stop();
    if (_player && _player->state() != QProcess::NotRunning) {
        _log->info(QStringLiteral("Launcher soll enden – Player wird beendet (PID %1).").arg(_player->processId()));
        _endPlayer();
        return;
    }
    _log->info(QStringLiteral("Launcher soll enden."));
    _finish(0);
}

bool LauncherCore::_hasProgram(const QString &slot) const
{
    return QFileInfo(_layout.programPath(slot)).isFile();
}

std::optional<QString> LauncherCore::_resolveCurrent()
{
    if (const std::optional<QString> current = SlotLayout::readPointer(_layout.currentPointerPath()))
        return current;
    // No pointer yet (a fresh installation) or an unreadable one: the slot that holds a player.
    for (const QString &slot : {QStringLiteral("a"), QStringLiteral("b")}) {
        if (!_hasProgram(slot))
            continue;
        const QString error = SlotLayout::writePointer(_layout.currentPointerPath(), slot);
        if (error.isEmpty())
            _log->warn(QStringLiteral("current.txt fehlt oder ist ungültig – Slot %1 ist jetzt aktuell.").arg(slot));
        else
            _log->error(QStringLiteral("current.txt fehlt oder ist ungültig, Slot %1 wird gestartet; "
                                       "current.txt konnte nicht geschrieben werden: %2")
                            .arg(slot, error));
        return slot;
    }
    return std::nullopt;
}

void LauncherCore::_discardPending(const QString &reason)
{
    _log->warn(QStringLiteral("pending.txt verworfen: %1.").arg(reason));
    QFile::remove(_layout.pendingPointerPath());
}

std::optional<QString> LauncherCore::_trialSlot(const QString &current)
{
    const QString path = _layout.pendingPointerPath();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const std::optional<QString> pending = SlotLayout::readPointer(path);
    if (!pending) {
        _discardPending(QStringLiteral("kein Slot („a“ oder „b“)"));
        return std::nullopt;
    }
    if (*pending == current) {
        _discardPending(QStringLiteral("Slot %1 ist bereits der aktuelle").arg(*pending));
        return std::nullopt;
    }
    if (!_hasProgram(*pending)) {
        _discardPending(QStringLiteral("Slot %1 enthält kein Player-Programm").arg(*pending));
        return std::nullopt;
    }
    const std::optional<QString> version = _layout.readSlotVersion(*pending);
    if (!version) {
        _discardPending(QStringLiteral("Slot %1 hat keine .version").arg(*pending));
        return std::nullopt;
    }
    if (_layout.readFailedVersion() == version) {
        _discardPending(QStringLiteral("Version %1 in Slot %2 ist bereits gescheitert").arg(*version, *pending));
        return std::nullopt;
    }
    _trialVersion = *version;
    return pending;
}

void LauncherCore::_launch()
{
    if (_stopping || _done)
        return;
    const std::optional<QString> current = _resolveCurrent();
    if (!current) {
        _retryLater(QStringLiteral("Kein Slot enthält ein Player-Programm (%1)").arg(_layout.programPath(QStringLiteral("a"))));
        return;
    }
    const std::optional<QString> trial = _trialSlot(*current);
    _trial = trial.has_value();
    _timedOut = false;
    _previousSlot = *current;
    if (_trial) {
        // A mark left from an earlier run of that slot must not pass the gate.
        _markCleared = _layout.clearHealth(*trial);
        _log->info(QStringLiteral("Probestart von Slot %1 (Version %2), Gesundheitsprüfung bis %3.")
                       .arg(*trial, _trialVersion, seconds(_options.healthTimeoutMs)));
    }
    _startPlayer(trial.value_or(*current));
}

void LauncherCore::_startPlayer(const QString &slot)
{
    _slot = slot;
    const QString program = _layout.programPath(slot);
    if (!QFileInfo(program).isFile()) {
        _retryLater(QStringLiteral("Player-Programm fehlt: %1").arg(program));
        return;
    }
    auto *player = new QProcess(this);
    _player = player;
    player->setProgram(program);
    player->setArguments(_options.playerArguments);
    player->setWorkingDirectory(_layout.slotDir(slot));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QIRO_LAUNCHER"), QStringLiteral("1"));
    player->setProcessEnvironment(environment);
    // The player's own output goes where the launcher's goes (the journal on Linux).
    player->setProcessChannelMode(QProcess::ForwardedChannels);
    player->setInputChannelMode(QProcess::ForwardedInputChannel);
#ifdef Q_OS_LINUX
    // A launcher that is killed outright takes its player along (asked to end), so the launcher
    // started next by the service manager never finds a second player on the screen.
    player->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    connect(player, &QProcess::finished, this, &LauncherCore::_onPlayerFinished);
    connect(player, &QProcess::errorOccurred, this, &LauncherCore::_onPlayerError);

    _startedAt = QDateTime::currentDateTime();
    _runClock.start();
    const std::optional<QString> version = _layout.readSlotVersion(slot);
    _log->info(QStringLiteral("Starte Player aus Slot %1 (Version %2).").arg(slot, version.value_or(QStringLiteral("—"))));
    player->start();
    if (_trial && player->state() != QProcess::NotRunning) {
        _healthPoll.start();
        _healthDeadline.start(_options.healthTimeoutMs);
    }
}

void LauncherCore::_onPlayerError(QProcess::ProcessError error)
{
    // Only a failed start ends without finished(); every other error is followed by it.
    if (error != QProcess::FailedToStart || !_player)
        return;
    const QString reason = _player->errorString();
    _player->deleteLater();
    _player = nullptr;
    _healthPoll.stop();
    _healthDeadline.stop();
    if (_stopping) {
        _finish(0);
        return;
    }
    if (_trial) {
        _failTrial(QStringLiteral("Player konnte nicht starten: %1").arg(reason));
        return;
    }
    _retryLater(QStringLiteral("Player aus Slot %1 konnte nicht starten: %2").arg(_slot, reason));
}

void LauncherCore::_onPlayerFinished(int exitCode, QProcess::ExitStatus status)
{
    _healthPoll.stop();
    _healthDeadline.stop();
    _killTimer.stop();
    const qint64 ranMs = _runClock.elapsed();
    if (_player) {
        _player->deleteLater();
        _player = nullptr;
    }
    if (_stopping) {
        _log->info(QStringLiteral("Player beendet – Launcher endet."));
        _finish(0);
        return;
    }
    const bool crashed = status == QProcess::CrashExit;
    // A mark written just before the exit still counts: the slot did draw content.
    if (_trial && !_timedOut && _healthy())
        _commitTrial();
    if (_trial) {
        if (_timedOut) {
            _failTrial(QStringLiteral("kein Gesundheitszeichen binnen %1").arg(seconds(_options.healthTimeoutMs)));
            return;
        }
        // When the system shuts down, the player and the launcher are asked to end at the same
        // moment; the player's end may be seen first. That is no verdict on the new version, so
        // the verdict waits a moment for a stop request.
        _failureReason = crashed ? QStringLiteral("Player vor dem Gesundheitszeichen abgestürzt")
                                 : QStringLiteral("Player vor dem Gesundheitszeichen mit Code %1 beendet").arg(exitCode);
        _verdictTimer.start(verdictDelayMs);
        return;
    }
    if (!crashed && exitCode == 0) {
        _log->info(QStringLiteral("Player mit Code 0 beendet – Launcher endet."));
        _finish(0);
        return;
    }
    if (!crashed && exitCode == restartExitCode) {
        // A player that asks for a restart right after its start, again and again, must not
        // turn the launcher into a tight loop: such a request waits the back-off.
        if (ranMs < quickRestartMs) {
            _backoffMs = nextBackoffMs(_backoffMs, ranMs, _options);
            _log->warn(QStringLiteral("Player bittet nach nur %1 ms um Neustart (Code %2) – Neustart in %3.")
                           .arg(ranMs)
                           .arg(restartExitCode)
                           .arg(seconds(_backoffMs)));
            _retryTimer.start(_backoffMs);
            return;
        }
        _log->info(QStringLiteral("Player bittet um Neustart (Code %1).").arg(restartExitCode));
        _launch();
        return;
    }
    _backoffMs = nextBackoffMs(_backoffMs, ranMs, _options);
    const QString what = crashed ? QStringLiteral("Player aus Slot %1 abgestürzt").arg(_slot)
                                 : QStringLiteral("Player aus Slot %1 mit Code %2 beendet").arg(_slot).arg(exitCode);
    _log->warn(QStringLiteral("%1 – Neustart in %2.").arg(what, seconds(_backoffMs)));
    _retryTimer.start(_backoffMs);
}

bool LauncherCore::_healthy() const
{
    const std::optional<HealthMark> mark = _layout.readHealth(_slot);
    if (!mark || mark->version != _trialVersion || !mark->at.isValid())
        return false;
    // A mark that appeared after the launcher removed the old one was written by this run, even
    // when its time lies before the start: the player sets the PC clock when it is off by 30 s
    // or more, which may move it backwards between the start and the mark. Only when the old
    // mark could not be removed does its time decide (on the scale of whole seconds, which is
    // all a mark may carry).
    return _markCleared || mark->at.toSecsSinceEpoch() >= _startedAt.toSecsSinceEpoch();
}

void LauncherCore::_checkHealth()
{
    if (_trial && !_timedOut && _healthy())
        _commitTrial();
}

void LauncherCore::_commitTrial()
{
    _healthPoll.stop();
    _healthDeadline.stop();
    _trial = false;
    const QString error = SlotLayout::writePointer(_layout.currentPointerPath(), _slot);
    if (!error.isEmpty()) {
        // pending.txt stays: the next start tries the slot again.
        _log->error(QStringLiteral("Slot %1 ist gesund (Version %2), aber current.txt konnte nicht geschrieben werden: %3")
                        .arg(_slot, _trialVersion, error));
        return;
    }
    QFile::remove(_layout.pendingPointerPath());
    _backoffMs = 0;
    _log->info(QStringLiteral("Slot %1 ist gesund (Version %2) und jetzt aktuell.").arg(_slot, _trialVersion));
}

void LauncherCore::_failTrial(const QString &reason)
{
    _trial = false;
    const QString error = _layout.writeFailedVersion(_trialVersion);
    QFile::remove(_layout.pendingPointerPath());
    _log->error(QStringLiteral("Probestart von Slot %1 (Version %2) gescheitert: %3 – zurück zu Slot %4.")
                    .arg(_slot, _trialVersion, reason, _previousSlot));
    if (!error.isEmpty())
        _log->error(QStringLiteral("failed.txt konnte nicht geschrieben werden: %1").arg(error));
    _launch();
}

void LauncherCore::_onHealthTimeout()
{
    if (!_trial || !_player)
        return;
    if (_healthy()) {
        _commitTrial();
        return;
    }
    _timedOut = true;
    _healthPoll.stop();
    _log->error(QStringLiteral("Slot %1 meldet sich nicht gesund binnen %2 – Player wird beendet.")
                    .arg(_slot, seconds(_options.healthTimeoutMs)));
    _endPlayer();
}

void LauncherCore::_endPlayer()
{
    if (!_player || _player->state() == QProcess::NotRunning)
        return;
    _player->terminate();
    _killTimer.start(_options.killGraceMs);
}

void LauncherCore::_retryLater(const QString &what)
{
    _backoffMs = nextBackoffMs(_backoffMs, 0, _options);
    _log->error(QStringLiteral("%1 – neuer Versuch in %2.").arg(what, seconds(_backoffMs)));
    _retryTimer.start(_backoffMs);
}

void LauncherCore::_finish(int exitCode)
{
    if (_done)
        return;
    _done = true;
    emit finished(exitCode);
}
