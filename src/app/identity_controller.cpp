/*
 * Owns who the player is and the sync engine that runs under that identity. open, the boot step,
 * resolves the player data root, opens the settings store, loads or creates the identity, moves an
 * old flat layout into the screen data root of the effective Kennung, removes unused screen roots
 * and creates the first engine. switchTo repeats the root and cleanup steps for another identity,
 * retires the old engine and creates a new one; forceOn, forceOff and newKennung only save and
 * return an identity and leave the switch to the caller. Engine signals are forwarded as changed,
 * engineChanged and reloadRequested, and the overlay getters read the current engine.
 */
#include "identity_controller.h"

#include "app/screen_housekeeping.h"
#include "storage/data_root.h"
#include "storage/screen_layout.h"
#include "storage/sync_log.h"
#include "storage/unhandled.h"

#include <QDir>

#include <cmath>
#include <stdexcept>

IdentityController::IdentityController(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
{
    // Filled here so later calls can use the clock without a null check.
    if (!_options.clock)
        _options.clock = &Clock::system();
}

void IdentityController::open()
{
    // An empty option picks the default root; an empty settings file picks the per-user store.
    _playerDataRoot = _options.playerDataRoot.isEmpty() ? data_root::playerDataRoot() : _options.playerDataRoot;
    _settingsStore = _options.settingsFile.isEmpty() ? SettingsStore::open(_playerDataRoot)
                                                     : SettingsStore::openFile(_options.settingsFile, _playerDataRoot);
    _identity = _settingsStore->loadOrCreateIdentity();
    const QString screenRoot = data_root::screenDataRoot(_playerDataRoot, _identity->effectiveKennung());
    screen_housekeeping::migrateFlatLayout(_playerDataRoot, screenRoot);
    if (!QDir().mkpath(screenRoot))
        throw std::runtime_error(QStringLiteral("Ordner nicht anlegbar: %1").arg(screenRoot).toStdString());
    _screenDataRoot = screenRoot;
    {
        // No engine exists yet; deletions go to the log file of the screen data root.
        SyncLog bootLog(ScreenLayout{_screenDataRoot}.syncLog());
        screen_housekeeping::gcOldScreens(_playerDataRoot, _screenDataRoot, &bootLog,
                                          _options.clock->now().toUTC());
    }
    _syncEngine = _createEngine(*_identity, _screenDataRoot);
    emit changed();
}

SyncEngine *IdentityController::switchTo(const DeviceIdentity &identity)
{
    // Before open the player data root is empty and nothing is switched.
    if (_playerDataRoot.isEmpty())
        return nullptr;
    const QString root = data_root::screenDataRoot(_playerDataRoot, identity.effectiveKennung());
    QDir().mkpath(root);
    // Set before the old engine is retired: a library build still running for the old root then
    // fails ContentController's root check and is discarded.
    _screenDataRoot = root;
    SyncEngine *old = _syncEngine;
    // Removals are logged to the old engine's log, as the new engine does not exist yet; without
    // an old engine null is passed.
    screen_housekeeping::gcOldScreens(_playerDataRoot, root, old ? old->log() : nullptr,
                                      _options.clock->now().toUTC());
    _retireEngine(old);

    _identity = identity;
    SyncEngine *engine = _createEngine(identity, root);
    _syncEngine = engine;
    emit changed();
    return engine;
}

std::optional<DeviceIdentity> IdentityController::forceOn(const QString &kennung)
{
    if (!_settingsStore || !_identity)
        return std::nullopt;
    // The own Kennung and name are kept; only the forced Kennung and the flag change.
    const DeviceIdentity next{_identity->kennung, kennung, true, _identity->name};
    _settingsStore->saveIdentity(next);
    _settingsStore->pushForce(
        ForceKennungEntry{kennung, _options.clock->now().toMSecsSinceEpoch(), QString(), QString()});
    // Remembered until an engine reports the server's names for this Kennung.
    _pendingEnrichKennung = kennung;
    return next;
}

std::optional<DeviceIdentity> IdentityController::forceOff()
{
    if (!_settingsStore || !_identity)
        return std::nullopt;
    const DeviceIdentity next{_identity->kennung, QString(), false, _identity->name};
    _settingsStore->saveIdentity(next);
    _pendingEnrichKennung.reset();
    return next;
}

std::optional<DeviceIdentity> IdentityController::newKennung()
{
    if (!_settingsStore)
        return std::nullopt;
    const DeviceIdentity next =
        _settingsStore->resetIdentity(_identity ? std::optional<QString>(_identity->name) : std::nullopt);
    _pendingEnrichKennung.reset();
    return next;
}

void IdentityController::enrichPendingForce()
{
    SyncEngine *engine = _syncEngine;
    // Only once the engine reports at least one name; until then the Kennung stays pending and
    // each engine change tries again.
    if (_pendingEnrichKennung && engine && _settingsStore
        && (!engine->bildschirmName().isEmpty() || !engine->mandantName().isEmpty())) {
        _settingsStore->enrichLatestForce(*_pendingEnrichKennung, engine->bildschirmName(), engine->mandantName());
        _pendingEnrichKennung.reset();
    }
}

void IdentityController::setWindowSize(int width, int height)
{
    _windowWidth = width;
    _windowHeight = height;
    // Stored even without an engine, so _createEngine can hand it to the next one.
    if (_syncEngine) {
        _syncEngine->setScreenWidth(_windowWidth);
        _syncEngine->setScreenHeight(_windowHeight);
    }
}

void IdentityController::dispose()
{
    if (_syncEngine)
        _syncEngine->dispose();
}

SyncEngine *IdentityController::_createEngine(const DeviceIdentity &identity, const QString &screenDataRoot)
{
    auto *engine = new SyncEngine(identity, screenDataRoot, _options.engineOptions, this);
    if (_options.prepareEngine)
        _options.prepareEngine(engine);
    connect(engine, &SyncEngine::reloadTickChanged, this, &IdentityController::reloadRequested);
    connect(engine, &SyncEngine::changed, this, &IdentityController::_onEngineChanged);
    // A width of zero means no size was reported yet; the engine is then not told one.
    if (_windowWidth > 0) {
        engine->setScreenWidth(_windowWidth);
        engine->setScreenHeight(_windowHeight);
    }
    return engine;
}

// A replaced engine stops at once but is deleted only after its run in flight has ended: the
// run's coroutine still lives inside it.
void IdentityController::_retireEngine(SyncEngine *engine)
{
    if (!engine)
        return;
    // Disconnected first so that the retired engine's late signals no longer reach this
    // controller's signals.
    disconnect(engine, nullptr, this, nullptr);
    engine->dispose();
    // The kept log is moved to this controller so it is not deleted with the retired engine, its
    // Qt parent.
    if (_keptLog && _keptLog->parent() == engine)
        _keptLog->setParent(this);
    QPointer<SyncEngine> retired(engine);
    // The QPointer is a parameter, so it lives in the coroutine frame for the whole wait.
    unhandled::spawn([](QPointer<SyncEngine> retired) -> QCoro::Task<void> {
        if (retired) {
            QCoro::Task<void> waiting = retired->inFlight();
            co_await std::move(waiting);
        }
        // Checked again: the engine may be destroyed during the wait.
        if (retired)
            retired->deleteLater();
    }(retired));
}

void IdentityController::_onEngineChanged()
{
    enrichPendingForce();
    emit changed();
    emit engineChanged();
}

QString IdentityController::effectiveKennungText() const
{
    return _identity ? _identity->effectiveKennung() : QStringLiteral("—");
}

QString IdentityController::waitText() const
{
    // && binds tighter than ?:, so only an existing, busy engine shows the sync text.
    return _syncEngine && _syncEngine->busy() ? QStringLiteral("Synchronisiere …")
                                              : QStringLiteral("Warte auf Zuweisung …");
}

QVariant IdentityController::progressValue() const
{
    if (_syncEngine && _syncEngine->progress() >= 0)
        return _syncEngine->progress();
    return {};
}

QString IdentityController::progressText() const
{
    const double progress = _syncEngine ? _syncEngine->progress() : -1;
    // Progress is a fraction: 0.456 gives lround(45.6) = 46, shown as "… 46 %"; zero or below
    // shows no number, though progressValue still passes 0.
    if (progress > 0)
        return QStringLiteral("Inhalte werden geladen … %1 %").arg(std::lround(progress * 100));
    return QStringLiteral("Inhalte werden geladen …");
}

bool IdentityController::offlineDot() const
{
    // An invalid lastSyncAt keeps the dot off even when lastOk is false.
    return _syncEngine && !_syncEngine->lastOk() && _syncEngine->lastSyncAt().isValid();
}
