/*
 * Wires the player's controllers together and routes work between them. The constructor first
 * fills in defaults for unset options, then builds the controllers in dependency order and hands
 * each its parts. Lookups of the current engine or settings store go through QPointer-guarded
 * lambdas, so they yield null once the identity controller is gone. initState() must follow
 * construction: it starts device control, the screen watch, the boot coroutine and the restarter.
 * Key events, identity switches and reloads arrive here and are forwarded. dispose() tears
 * everything down once, in a fixed order.
 */
#include "player_shell.h"

#include "app/player_config.h"
#include "app/screen_capture.h"
#include "storage/build_settings.h"
#include "storage/debug_log.h"
#include "storage/player_error.h"
#include "storage/unhandled.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

using key_router::KeyAction;

namespace {

// Fallbacks for hooks called after the shell is gone: tasks that finish at once with empty data.
QCoro::Task<QByteArray> noPicture()
{
    co_return QByteArray();
}

QCoro::Task<QString> noText()
{
    co_return QString();
}

QString onOff(bool on)
{
    return on ? QStringLiteral("ein") : QStringLiteral("aus");
}

// The update engine's restart after staging: the restart owner ends the process (under the
// launcher with its restart code). A restart that fails goes into the update's log; the staged
// slot is then started by the next start.
QCoro::Task<void> restartForUpdate(QPointer<Restarter> restarter, QPointer<SyncLog> log)
{
    // The update engine may call this hook after the restarter is destroyed; nothing happens then.
    if (!restarter)
        co_return;
    const std::optional<QString> error = restarter->restartPlayer();
    if (error && log)
        log->add(*error, LogLevel::warn);
}

} // namespace

PlayerShell::PlayerShell(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
{
    // The defaults must be filled before anything below, because launchArgs, underLauncher and
    // clockJumpCheck are later dereferenced without a check.
    if (!_options.clock)
        _options.clock = &Clock::system();
    if (_options.programPath.isEmpty())
        _options.programPath = QCoreApplication::applicationFilePath();
    if (!_options.launchArgs)
        _options.launchArgs = player_config::launchArgs;
    if (_options.fileManager.isEmpty()) {
#ifdef Q_OS_WIN
        _options.fileManager = QStringLiteral("explorer.exe");
#else
        _options.fileManager = QStringLiteral("xdg-open");
#endif
    }
    if (_options.dailyRestart.isNull())
        _options.dailyRestart = build_settings::dailyRestart();
    if (!_options.exitProcess)
        _options.exitProcess = [](int code) { QCoreApplication::exit(code); };
    if (!_options.processRunner)
        _options.processRunner = &ProcessRunner::system();
    // The sync engine shares the shell's clock unless it was given its own.
    if (!_options.engineOptions.clock)
        _options.engineOptions.clock = _options.clock;
    // The platform device hooks must be filled before the clock setter is taken from them.
    _options.device.fillWithPlatform(*_options.processRunner);
    if (!_options.engineOptions.clockSetter)
        _options.engineOptions.clockSetter = _options.device.clockSetter;
    if (!_options.underLauncher)
        _options.underLauncher = Restarter::runsUnderLauncher();
    // Without an injected hook, the health mark goes to the update engine. _healthByEngine then
    // makes _armHealthyRender wait until that engine reports a slot layout.
    if (!_options.healthyRender) {
        _healthByEngine = true;
        _options.healthyRender = [this] {
            if (_update)
                _update->markHealthyRender();
        };
    }
    // Unless set, clock jumps are checked every 10 s on the real system clock. With any other
    // clock the check is off (0).
    if (!_options.clockJumpCheck)
        _options.clockJumpCheck = _options.clock == &Clock::system() ? std::chrono::milliseconds(10000)
                                                                     : std::chrono::milliseconds(0);

    _screen = new ScreenState(_options.second, this);

    IdentityController::Options identity;
    identity.playerDataRoot = _options.playerDataRoot;
    identity.settingsFile = _options.settingsFile;
    identity.engineOptions = _options.engineOptions;
    identity.clock = _options.clock;
    identity.prepareEngine = [this](SyncEngine *engine) { _prepareEngine(engine); };
    _identity = new IdentityController(std::move(identity), this);

    _content = new ContentController(_identity, this);

    Restarter::Options restart;
    restart.processRunner = _options.processRunner;
    restart.clock = _options.clock;
    restart.second = _options.second;
    restart.programPath = _options.programPath;
    restart.launchArgs = *_options.launchArgs;
    restart.dailyRestart = _options.dailyRestart;
    restart.exitProcess = _options.exitProcess;
    restart.underLauncher = *_options.underLauncher;
    // The lambda captures a QPointer, so it yields null rather than touching a deleted identity
    // controller.
    restart.log = [identity = QPointer<IdentityController>(_identity)]() -> SyncLog * {
        return identity && identity->syncEngine() ? identity->syncEngine()->log() : nullptr;
    };
    _restarter = new Restarter(std::move(restart), this);

    ConsoleActions::Parts actions;
    actions.screen = _screen;
    actions.identity = _identity;
    actions.content = _content;
    actions.restarter = _restarter;
    actions.processRunner = _options.processRunner;
    actions.clock = _options.clock;
    actions.fileManager = _options.fileManager;
    actions.serviceUrl = _options.engineOptions.serviceUrl;
    actions.speedTestUrl = _options.speedTestUrl;
    // The support controller is created further down, so this hook looks it up through the shell
    // when called. Once the shell is gone, it yields an empty text.
    actions.saveDiagnostics = [guard = QPointer<PlayerShell>(this)] {
        return guard && guard->_support ? guard->_support->saveDiagnostics() : noText();
    };
    _console = new ConsoleActions(std::move(actions), this);

    DeviceController::Parts device;
    device.device = _options.device;
    device.settings = [identity = QPointer<IdentityController>(_identity)]() -> SettingsStore * {
        return identity ? identity->settingsStore() : nullptr;
    };
    _device = new DeviceController(std::move(device), this);

    OperatingHoursDriver::Parts hours;
    hours.clock = _options.clock;
    hours.screen = _screen;
    hours.power = _options.device.displayPower;
    hours.volume = _options.device.volume;
    // The driver asks for the engine at each evaluation, because an identity switch replaces it.
    hours.engine = [identity = QPointer<IdentityController>(_identity)]() -> SyncEngine * {
        return identity ? identity->syncEngine() : nullptr;
    };
    hours.powerMode = [identity = QPointer<IdentityController>(_identity)]() {
        SettingsStore *settings = identity ? identity->settingsStore() : nullptr;
        // Without a settings store, the power mode falls back to "live".
        return settings ? settings->displayPowerMode() : QStringLiteral("live");
    };
    OperatingHoursDriver::Options hoursOptions;
    hoursOptions.clockJumpCheck = *_options.clockJumpCheck;
    _hours = new OperatingHoursDriver(std::move(hours), hoursOptions, this);
    // A changed power mode is applied at once instead of at the next boundary.
    connect(_device, &DeviceController::powerModeChanged, _hours, &OperatingHoursDriver::powerModeChanged);

    SupportController::Parts support;
    support.screen = _screen;
    support.identity = _identity;
    support.content = _content;
    support.device = _device;
    support.actions = _console;
    support.clock = _options.clock;
    support.second = _options.second;
    support.serviceUrl = _options.engineOptions.serviceUrl;
    support.referenceUrl = _options.referenceUrl;
    support.desktopFolder = _options.desktopFolder;
    // The upload secret joins the extra secrets only when it is non-empty.
    if (!_options.engineOptions.logUploadSecret.isEmpty())
        support.extraSecrets << _options.engineOptions.logUploadSecret;
    support.activateForce = [this](const QString &kennung) { activateForce(kennung); };
    support.deactivateForce = [this] { deactivateForce(); };
    support.resetKennung = [this] { return resetKennung(); };
    _support = new SupportController(std::move(support), this);
    connect(_support, &SupportController::consoleChanged, this, &PlayerShell::supportConsoleChanged);
    connect(_support, &SupportController::hudChanged, this, &PlayerShell::hudChanged);
    connect(_support, &SupportController::customerInfoChanged, this, &PlayerShell::customerInfoChanged);

    if (_options.screenWatch)
        _createScreenWatch();

    // Each engine change re-evaluates the operating hours and may move a finished splash to
    // onboarding.
    connect(_identity, &IdentityController::engineChanged, this, &PlayerShell::_onEngineChanged);
    connect(_identity, &IdentityController::reloadRequested, this, [this] { unhandled::spawn(_reloadStage()); });
    // Any change may be the first frame in running that the health mark waits for.
    connect(_screen, &ScreenState::changed, this, &PlayerShell::_armHealthyRender);
    connect(_identity, &IdentityController::changed, this, &PlayerShell::_armHealthyRender);
    connect(_content, &ContentController::changed, this, &PlayerShell::_armHealthyRender);
}

PlayerShell::~PlayerShell()
{
    dispose();
}

// The health mark proves that this program shows content: it is written after the next frame
// the window draws in `running`, once per process, never on the splash or the registration
// screen. The update engine's mark is only asked for where there is a slot to mark.
void PlayerShell::_armHealthyRender()
{
    // Any of these conditions ends this attempt. A later change signal or setCaptureItem tries
    // again, until _healthMarked is set for the rest of the process.
    if (_healthMarked || _disposed || _screen->shellState() != ShellState::running || !_options.healthyRender)
        return;
    if (_healthByEngine && !(_update && _update->slotLayout()))
        return;
    QQuickWindow *window = _captureItem ? _captureItem->window() : nullptr;
    if (!window)
        return; // armed again once the screen is there
    // Set before connecting, so repeated change signals add no second connection.
    _healthMarked = true;
    // frameSwapped comes from the render thread; queued to this object's thread.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            if (!_disposed)
                _options.healthyRender();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // Requests a frame, so frameSwapped arrives even when nothing else would redraw.
    window->update();
}

// The self-check judges only what the stage should show: not the boot screens, the blackout,
// the Kennung, the console or the customer menu over it, and not a stage whose picture viewer
// holds a region on purpose.
void PlayerShell::_createScreenWatch()
{
    QPointer<PlayerShell> guard(this);
    ScreenWatch::Hooks hooks;
    hooks.grab = [guard]() -> QCoro::Task<QImage> {
        // After the shell is gone, the grab yields an empty image instead of reading its capture
        // item.
        if (!guard)
            return []() -> QCoro::Task<QImage> { co_return QImage(); }();
        return screen_capture::grabImage(guard->_captureItem, screenWatchGrabWidth);
    };
    // For example, with the customer menu open over running content this is false, so the watch
    // judges nothing while the menu shows.
    hooks.expectsContent = [this] {
        const ScreenState *screen = _screen;
        StageScreen *stage = _content->stage();
        return screen->shellState() == ShellState::running && !screen->blackout() && !screen->showRegistration()
               && !screen->consoleOpen() && !screen->menuOpen() && stage && stage->hasPage() && !stage->switching();
    };
    hooks.expectsMotion = [this] {
        StageScreen *stage = _content->stage();
        // A stage that holds a region on purpose is not expected to move, even if its content
        // normally would.
        return stage && stage->expectsMotion() && !stage->holdsRegion();
    };
    hooks.logError = [this](const QString &line) {
        dlog(QStringLiteral("shell"), line);
        if (SyncEngine *engine = _identity->syncEngine())
            engine->log()->add(line, LogLevel::error);
    };
    hooks.rebuildStage = [this] { _content->rebuildStage(); };
    hooks.restart = [this] {
        if (const std::optional<QString> failed = _restarter->restartPlayer())
            dlog(QStringLiteral("shell"), *failed);
    };
    // A clock given for the watch alone takes precedence over the shell's clock.
    _screenWatch = new ScreenWatch(std::move(hooks), _options.screenWatchClock ? *_options.screenWatchClock : *_options.clock,
                                   this);
}

// --- start-up and boot -----------------------------------------------------------------------

void PlayerShell::initState()
{
    // _boot() starts at once and runs up to its first await before the restarter starts.
    _device->start();
    if (_screenWatch)
        _screenWatch->start();
    unhandled::spawn(_boot());
    _restarter->start();
}

QCoro::Task<void> PlayerShell::_boot()
{
    QPointer<PlayerShell> guard(this);
    QString failure;
    try {
        // Must come before _startUpdateEngine, which reads the current identity and its engine's
        // log.
        _identity->open();
        _startUpdateEngine();
        _screen->setStatusText(QStringLiteral("Inhalte werden aufbereitet …"));

        QCoro::Task<bool> loading = _content->tryLoadLocal();
        const bool loaded = co_await std::move(loading);
        // The shell may be destroyed while the local load runs; nothing more is touched then.
        if (!guard)
            co_return;
        // Content on disk goes straight to running; otherwise onboarding shows until a sync brings
        // something.
        _screen->setState(loaded ? ShellState::running : ShellState::onboarding);
        _booted = true;
        emit bootFinished();
        // The engine is told whether local content already shows.
        if (SyncEngine *engine = _identity->syncEngine())
            unhandled::spawn(engine->start(loaded));
        co_return;
    } catch (const std::exception &e) {
        failure = QStringLiteral("Start fehlgeschlagen: ") + errorText(e);
    }
    // On failure, the screen state stays as it is, only the status text shows the error, and
    // bootFinished is still emitted.
    if (!guard)
        co_return;
    _screen->setStatusText(failure);
    dlog(QStringLiteral("shell"), failure);
    emit bootFinished();
}

// The update engine checks under the device's own Kennung (a force Kennung only borrows
// content) and writes into the boot engine's log for its whole life; the identity controller
// keeps that log when an identity switch retires its engine. The health mark of an earlier run
// goes before anything is shown.
void PlayerShell::_startUpdateEngine()
{
    // Runs at most once, and only when updates are enabled.
    if (!_options.updates || _update)
        return;
    UpdateEngineOptions options = _options.update.value_or(UpdateEngineOptions{});
    options.kennung = _identity->current() ? _identity->current()->kennung : QString();
    SyncLog *log = _identity->syncEngine() ? _identity->syncEngine()->log() : nullptr;
    options.log = log;
    // The identity controller keeps this log alive when a later switch retires the boot engine.
    _identity->keepLog(log);
    if (!options.clock)
        options.clock = _options.clock;
    // The demo and the end-to-end tests do not wait a minute for the first check.
    if (!_options.update && qEnvironmentVariableIsSet("QIRO_UPDATE_FIRST_CHECK"))
        options.firstCheckDelay = std::chrono::seconds(std::max(0, qEnvironmentVariableIntValue("QIRO_UPDATE_FIRST_CHECK")));
    _update = new UpdateEngine(std::move(options), this);
    // Both captures are QPointers: a restart after the restarter is gone does nothing, and a
    // failure after the log is gone is not written.
    _update->restartHook = [restarter = QPointer<Restarter>(_restarter), log = QPointer<SyncLog>(log)] {
        return restartForUpdate(restarter, log);
    };
    _update->clearStaleHealth();
    _update->start();
}

void PlayerShell::_prepareEngine(SyncEngine *engine)
{
    QPointer<PlayerShell> guard(this);
    // Each new engine gets hooks that call back into this shell while it exists and return empty
    // results afterwards.
    engine->captureStage = [guard]() { return guard ? guard->captureStage() : noPicture(); };
    engine->diagnosticsText = [guard]() { return guard ? guard->buildDiagnosticsText() : noText(); };
}

void PlayerShell::_onEngineChanged()
{
    SyncEngine *engine = _identity->syncEngine();
    // The first sync brought nothing playable. Not while a full resync or a reload is still
    // under way: the splash stays until they have had their say.
    if (_screen->shellState() == ShellState::splash && engine && !engine->busy() && engine->lastSyncAt().isValid()
        && !_content->library() && !_content->fullResyncRunning() && _content->reloadsRunning() == 0 && _booted)
        _screen->setState(ShellState::onboarding);
    // Runs on every engine change, because the new engine's outcome carries the schedules.
    _hours->evaluate();
}

QCoro::Task<void> PlayerShell::_reloadStage()
{
    QPointer<PlayerShell> guard(this);
    _content->beginReload();
    SyncEngine *engine = _identity->syncEngine();
    // Decoded images are dropped only when the last sync downloaded at least one file; a sync that
    // downloaded nothing keeps them.
    if (engine && engine->lastOutcome() && engine->lastOutcome()->downloaded > 0)
        _content->forgetDecodedImages();
    QCoro::Task<bool> loading = _content->tryLoadLocal();
    const bool loaded = co_await std::move(loading);
    if (!guard)
        co_return;
    // endReload comes before _onEngineChanged, whose onboarding check needs reloadsRunning() to be
    // back at 0.
    _content->endReload();
    if (loaded) {
        _screen->setState(ShellState::running);
    } else {
        // A splash whose sync has ended without content goes to onboarding.
        _identity->enrichPendingForce();
        _onEngineChanged();
    }
}

// --- identity ----------------------------------------------------------------------------------

void PlayerShell::activateForce(const QString &kennung)
{
    _switchIdentity(_identity->forceOn(kennung), QStringLiteral("ForceKennung aktiviert — Inhalte werden geladen …"));
}

void PlayerShell::deactivateForce()
{
    _switchIdentity(_identity->forceOff(), QStringLiteral("ForceKennung deaktiviert — Inhalte werden geladen …"));
}

std::optional<QString> PlayerShell::resetKennung()
{
    const std::optional<DeviceIdentity> next = _identity->newKennung();
    // Without a new Kennung nothing switches, and the caller gets nullopt.
    if (!next)
        return std::nullopt;
    _switchIdentity(next, QStringLiteral("Neue Kennung — Inhalte werden geladen …"));
    return QStringLiteral("Neue Kennung: ") + next->kennung;
}

void PlayerShell::_switchIdentity(const std::optional<DeviceIdentity> &identity, const QString &message)
{
    // Nothing switches without an identity or when the data root is empty.
    if (!identity || _identity->playerDataRoot().isEmpty())
        return;
    // The old identity's stage ends first, while its engine is still the current one: the end
    // events of the ad-hoc spots on show go to the old identity's buffer.
    _content->setLibrary(std::nullopt);
    SyncEngine *engine = _identity->switchTo(*identity);

    // A full resync of the old identity no longer counts, so it cannot hold the new splash.
    _content->setFullResyncRunning(false);
    _screen->showSplash(message);
    _screen->showToast(message);
    // The hours are evaluated for the new engine. While it has no outcome yet, the driver leaves
    // blackout, power and volume as they are.
    _hours->evaluate();
    unhandled::spawn(_startSwitchedEngine(engine));
}

QCoro::Task<void> PlayerShell::_startSwitchedEngine(QPointer<SyncEngine> engine)
{
    QPointer<PlayerShell> guard(this);
    // Content from an earlier visit to this identity is found at once.
    QCoro::Task<bool> first = _content->tryLoadLocal();
    const bool loaded = co_await std::move(first);
    // Each await is followed by checks that the shell and engine still exist and that no later
    // switch has replaced the engine; a stale task simply ends.
    if (!guard || !engine || engine != _identity->syncEngine())
        co_return;
    QCoro::Task<void> starting = engine->start(loaded, true);
    co_await std::move(starting);
    // Only a splash is resolved here; a reload or another path may already have moved the screen
    // on.
    if (!guard || !engine || engine != _identity->syncEngine() || _screen->shellState() != ShellState::splash)
        co_return;
    // The sync may have stored content without it being loaded, so one more local load checks the
    // disk.
    if (!_content->library()) {
        QCoro::Task<bool> again = _content->tryLoadLocal();
        co_await std::move(again);
        if (!guard || engine != _identity->syncEngine() || _screen->shellState() != ShellState::splash)
            co_return;
    }
    // For example, a fresh Kennung with nothing on disk and nothing from the sync ends in
    // onboarding.
    _screen->setState(_content->library() ? ShellState::running : ShellState::onboarding);
}

// --- keys ------------------------------------------------------------------------------------

bool PlayerShell::handleKey(int key, int modifiers, bool pressed, bool autoRepeat)
{
    // running tells the router whether content plays, which blocks the orientation keys while the
    // menu is closed.
    const key_router::KeyContext context{_screen->menuOpen(), _screen->menuSelection(),
                                         _screen->shellState() == ShellState::running};
    const KeyAction action = key_router::route(key, modifiers, pressed, autoRepeat, context);
    // An unrouted key returns false: the shell did not use it.
    if (action == KeyAction::none)
        return false;
    _dispatch(action);
    return true;
}

void PlayerShell::_dispatch(KeyAction action)
{
    switch (action) {
    case KeyAction::none:
        return;
    case KeyAction::toggleHud:
        _screen->toggleHud();
        // Logged after the toggle, so the message names the new state.
        _log(QStringLiteral("Diagnose-HUD %1 (F2).").arg(onOff(_screen->hudVisible())));
        return;
    case KeyAction::toggleDesignOverlay:
        _screen->toggleDesignOverlay();
        _log(QStringLiteral("Design-Overlay %1 (Strg+F2).").arg(onOff(_screen->designOverlay())));
        return;
    case KeyAction::toggleConsole:
        toggleConsole();
        return;
    case KeyAction::exitPlayer:
        _restarter->exitPlayer();
        return;
    case KeyAction::manualSync:
    case KeyAction::fullResync:
        // The sync runs detached: a small coroutine awaits it and drops its result text, and
        // unhandled::spawn owns that coroutine.
        unhandled::spawn([](QCoro::Task<QString> sync) -> QCoro::Task<void> {
            co_await std::move(sync);
        }(_console->manualSync(action == KeyAction::fullResync)));
        return;
    case KeyAction::toggleRegistration:
        _screen->toggleRegistration();
        return;
    case KeyAction::toggleMenu:
        _screen->toggleMenu();
        return;
    case KeyAction::menuPrevious:
        _screen->selectPreviousMenuButton();
        return;
    case KeyAction::menuNext:
        _screen->selectNextMenuButton();
        return;
    case KeyAction::closeMenu:
        _screen->setMenuOpen(false);
        return;
    case KeyAction::portrait:
    case KeyAction::landscape:
        // Portrait is one quarter turn; landscape is none.
        _setOrientation(action == KeyAction::portrait);
        return;
    }
}

void PlayerShell::toggleConsole()
{
    _screen->toggleConsole();
    // The console shows the display modes as they are now (another panel may have been
    // connected since the start).
    if (_screen->consoleOpen())
        _device->probeDisplayModesLater();
}

void PlayerShell::_setOrientation(bool portrait)
{
    // Only a turn that setQuarterTurns accepts is logged.
    if (!_screen->setQuarterTurns(portrait ? 1 : 0))
        return;
    _log(QStringLiteral("Orientierung: %1 (Fernbedienung).")
             .arg(portrait ? QStringLiteral("Hochformat") : QStringLiteral("Querformat")));
}

void PlayerShell::_log(const QString &message)
{
    // Without a current engine, the message is dropped.
    if (SyncEngine *engine = _identity->syncEngine())
        engine->log()->add(message, LogLevel::info);
}

// --- hooks for the sync engine ---------------------------------------------------------------

QCoro::Task<QByteArray> PlayerShell::captureStage()
{
    return screen_capture::grabPng(_captureItem, captureMaxWidth);
}

QCoro::Task<QString> PlayerShell::buildDiagnosticsText()
{
    return _support->buildDiagnosticsText();
}

// --- the window and tear-down ----------------------------------------------------------------

void PlayerShell::setWindowSize(qreal width, qreal height)
{
    // Rounded to whole pixels; for example, 1919.6 becomes 1920.
    _identity->setWindowSize(int(std::lround(width)), int(std::lround(height)));
}

void PlayerShell::setCaptureItem(QQuickItem *item)
{
    // The same item again changes nothing. A new item can make the health mark armable, since the
    // mark needs the item's window.
    if (_captureItem == item)
        return;
    _captureItem = item;
    _support->setCaptureItem(item);
    emit captureItemChanged();
    _armHealthyRender();
}

void PlayerShell::dispose()
{
    // A second call does nothing, so the destructor can call it after an explicit dispose.
    if (_disposed)
        return;
    _disposed = true;
    // Power management goes back to the system first: the rest may take its time.
    _device->release();
    // The hours driver stops before content and identity are disposed, so none of its timers
    // evaluates against a retiring engine.
    _hours->stop();
    if (_screenWatch)
        _screenWatch->stop();
    // The spot on show ends with the program; its end event is buffered before the engine stops.
    _content->dispose();
    // The identity and its engine go after the content, whose end events still need the engine's
    // buffer.
    _identity->dispose();
    if (_update)
        _update->stop();
    _restarter->stop();
    _support->stop();
    // Screen state is stopped last.
    _screen->stop();
}
