// The operations behind the support console: manual sync, file manager, settings, and running
// the player under another identity without a restart.
#include "player_shell.h"

#include "app/screen_housekeeping.h"
#include "storage/data_root.h"
#include "storage/unhandled.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

namespace {

using Result = std::optional<QString>;

QCoro::Task<Result> message(Result text)
{
    co_return text;
}

} // namespace

QList<ConsoleAction> PlayerShell::_consoleActions()
{
    QPointer<PlayerShell> guard(this);
    // Every run checks that the shell still exists: the console may outlive a rebuild.
    const auto act = [guard](auto body) {
        return [guard, body]() -> QCoro::Task<Result> {
            if (!guard)
                return message(std::nullopt);
            return body(guard.data());
        };
    };
    const auto sync = [](bool full) {
        return [full](PlayerShell *shell) -> QCoro::Task<Result> {
            return [](QCoro::Task<QString> running) -> QCoro::Task<Result> {
                co_return co_await std::move(running);
            }(shell->_manualSync(full));
        };
    };
    // The network and report tools of the console are not part of the shell; until they are
    // attached these entries return no message.
    const auto notAttached = [](PlayerShell *) { return message(std::nullopt); };

    const QString content = QStringLiteral("Inhalt");
    const QString diagnosis = QStringLiteral("Diagnose");
    const QString kennung = QStringLiteral("Kennung");
    const QString system = QStringLiteral("System");
    return {
        {QStringLiteral("Force-Reload (Strg+F5)"), true, content, act(sync(true))},
        {QStringLiteral("Update-Prüfung (F5)"), false, content, act(sync(false))},
        {QStringLiteral("Content-Pfad öffnen"), false, content,
         act([](PlayerShell *s) { return message(s->_openContentFolder()); })},
        {QStringLiteral("Verbindungstest"), false, diagnosis, act(notAttached)},
        {QStringLiteral("Speed-Test (Internet)"), false, diagnosis, act([notAttached](PlayerShell *s) {
             if (!s->_syncEngine)
                 return message(QStringLiteral("Im Dev-Modus nicht verfügbar."));
             return notAttached(s);
         })},
        {QStringLiteral("Diagnose auf Desktop"), false, diagnosis, act(notAttached)},
        {QStringLiteral("Logs öffnen"), false, diagnosis, act([](PlayerShell *s) { return message(s->_openLogs()); })},
        {QStringLiteral("Diagnose-HUD (F2)"), false, diagnosis, act([](PlayerShell *s) {
             s->_hudVisible = !s->_hudVisible;
             s->_consoleOpen = false;
             s->_rebuild();
             return message(std::nullopt);
         })},
        {QStringLiteral("Design-Overlay (Strg+F2)"), false, diagnosis, act([](PlayerShell *s) {
             s->_designOverlay = !s->_designOverlay;
             s->_consoleOpen = false;
             s->_rebuild();
             return message(std::nullopt);
         })},
        {QStringLiteral("Kennung kopieren"), false, kennung, act([](PlayerShell *s) {
             if (QClipboard *clipboard = QGuiApplication::clipboard())
                 clipboard->setText(s->_identity ? s->_identity->effectiveKennung() : QString());
             return message(QStringLiteral("Kennung kopiert."));
         })},
        {QStringLiteral("Kennung anzeigen (F9)"), false, kennung, act([](PlayerShell *s) {
             s->_showRegistration = !s->_showRegistration;
             s->_consoleOpen = false;
             s->_rebuild();
             return message(std::nullopt);
         })},
        {QStringLiteral("Neustart"), false, system, act([](PlayerShell *s) { return message(s->_restartPlayer()); })},
        {QStringLiteral("Beenden (F4)"), false, system, act([](PlayerShell *s) {
             s->_exitPlayer();
             return message(std::nullopt);
         })},
    };
}

QCoro::Task<QString> PlayerShell::_manualSync(bool full)
{
    const QDateTime now = _now();
    if (_lastManualSyncAt.msecsTo(now) < manualSyncPauseSeconds * 1000) {
        const QString wait = QStringLiteral("Bitte kurz warten …");
        _showToast(wait);
        co_return wait;
    }
    _lastManualSyncAt = now;
    if (!_syncEngine)
        co_return QStringLiteral("Sync im Dev-Modus nicht verfügbar.");

    if (full) {
        const QString text = QStringLiteral("Inhalte werden neu vom Server geladen …");
        _setLibrary(std::nullopt);
        _statusText = text;
        _showRegistration = false;
        _consoleOpen = false;
        _setState(ShellState::splash);
        _showToast(text);
        QPointer<PlayerShell> guard(this);
        QPointer<SyncEngine> engine = _syncEngine.data();
        _fullResyncRunning = true;
        unhandled::spawn([](QPointer<PlayerShell> guard, QPointer<SyncEngine> engine) -> QCoro::Task<void> {
            QCoro::Task<void> resync = engine->purgeAndResync();
            co_await std::move(resync);
            if (!guard)
                co_return;
            guard->_fullResyncRunning = false;
            // A reload that brought content has set running already; one still reading the
            // store decides itself.
            if (engine == guard->_syncEngine && !guard->_library && guard->_reloadsRunning == 0)
                guard->_setState(ShellState::onboarding);
            guard->_rebuild();
        }(guard, engine));
        co_return text;
    }

    const QString text = QStringLiteral("Suche nach Updates …");
    _showToast(text);
    unhandled::spawn(_syncEngine->syncNow(true, true));
    co_return text;
}

std::optional<QString> PlayerShell::_startFileManager(const QString &argument, const QString &failurePrefix)
{
    QProcess process;
    process.setProgram(_options.fileManager);
    process.setArguments({argument});
    if (!process.startDetached())
        return failurePrefix + process.errorString();
    return std::nullopt;
}

std::optional<QString> PlayerShell::_openContentFolder()
{
    if (_screenDataRoot.isEmpty() || !QFileInfo(_screenDataRoot).isDir())
        return QStringLiteral("Kein Content-Ordner vorhanden.");
    return _startFileManager(QDir::toNativeSeparators(_screenDataRoot),
                             QStringLiteral("Ordner öffnen fehlgeschlagen: "));
}

std::optional<QString> PlayerShell::_openLogs()
{
    const QString file = _syncEngine ? _syncEngine->log()->file() : QString();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QStringLiteral("Noch keine Log-Datei vorhanden.");
#ifdef Q_OS_WIN
    // Explorer opens the folder with the file selected.
    const QString argument = QStringLiteral("/select,") + QDir::toNativeSeparators(file);
#else
    // Desktop file managers opened by URL cannot select a file: open its folder.
    const QString argument = QFileInfo(file).absolutePath();
#endif
    return _startFileManager(argument, QStringLiteral("Logs öffnen fehlgeschlagen: "));
}

void PlayerShell::_setLogLevel(LogLevel level)
{
    if (_settingsStore)
        _settingsStore->saveLogLevel(logLevelName(level));
    _rebuild();
}

void PlayerShell::_setWarmPool(bool enabled)
{
    const bool changed = warmPool() != enabled;
    if (_settingsStore)
        _settingsStore->saveContentWarmPool(enabled);
    // The stage is keyed by this setting: a change builds a fresh one.
    if (changed)
        _renewStage();
    _rebuild();
}

void PlayerShell::_switchIdentity(const DeviceIdentity &identity, const QString &message)
{
    if (_playerDataRoot.isEmpty())
        return;
    // The old identity's stage ends first, while its engine is still the current one: the end
    // events of the ad-hoc spots on show go to the old identity's buffer.
    _setLibrary(std::nullopt);

    const QString root = data_root::screenDataRoot(_playerDataRoot, identity.effectiveKennung());
    QDir().mkpath(root);
    _screenDataRoot = root;
    SyncEngine *old = _syncEngine;
    screen_housekeeping::_gcOldScreens(_playerDataRoot, root, old ? old->log() : nullptr, _now().toUTC());
    _retireEngine(old);

    _identity = identity;
    SyncEngine *engine = _createEngine(identity, root);
    _syncEngine = engine;

    _consoleOpen = false;
    _showRegistration = false;
    _statusText = message;
    _fullResyncRunning = false;
    _setState(ShellState::splash);
    _showToast(message);
    unhandled::spawn(_startSwitchedEngine(engine));
}

QCoro::Task<void> PlayerShell::_startSwitchedEngine(QPointer<SyncEngine> engine)
{
    QPointer<PlayerShell> guard(this);
    // Content from an earlier visit to this identity is found at once.
    QCoro::Task<bool> first = _tryLoadLocal();
    const bool loaded = co_await std::move(first);
    if (!guard || !engine || engine != _syncEngine)
        co_return;
    QCoro::Task<void> starting = engine->start(loaded, true);
    co_await std::move(starting);
    if (!guard || !engine || engine != _syncEngine || _shellState != ShellState::splash)
        co_return;
    if (!_library) {
        QCoro::Task<bool> again = _tryLoadLocal();
        co_await std::move(again);
        if (!guard || engine != _syncEngine || _shellState != ShellState::splash)
            co_return;
    }
    _setState(_library ? ShellState::running : ShellState::onboarding);
}

void PlayerShell::_activateForce(const QString &kennung)
{
    if (!_settingsStore || !_identity)
        return;
    const DeviceIdentity next{_identity->kennung, kennung, true, _identity->name};
    _settingsStore->saveIdentity(next);
    _settingsStore->pushForce(ForceKennungEntry{kennung, _now().toMSecsSinceEpoch(), QString(), QString()});
    _pendingEnrichKennung = kennung;
    _switchIdentity(next, QStringLiteral("ForceKennung aktiviert — Inhalte werden geladen …"));
}

void PlayerShell::_deactivateForce()
{
    if (!_settingsStore || !_identity)
        return;
    const DeviceIdentity next{_identity->kennung, QString(), false, _identity->name};
    _settingsStore->saveIdentity(next);
    _pendingEnrichKennung.reset();
    _switchIdentity(next, QStringLiteral("ForceKennung deaktiviert — Inhalte werden geladen …"));
}

std::optional<QString> PlayerShell::_resetKennung()
{
    if (!_settingsStore)
        return std::nullopt;
    const DeviceIdentity next =
        _settingsStore->resetIdentity(_identity ? std::optional<QString>(_identity->name) : std::nullopt);
    _pendingEnrichKennung.reset();
    _switchIdentity(next, QStringLiteral("Neue Kennung — Inhalte werden geladen …"));
    return QStringLiteral("Neue Kennung: ") + next.kennung;
}
