#include "player_shell.h"

#include "app/player_config.h"
#include "app/screen_housekeeping.h"
#include "library/library_builder.h"
#include "library/source.h"
#include "stage/decoded_images.h"
#include "storage/build_settings.h"
#include "storage/data_root.h"
#include "storage/debug_log.h"
#include "storage/unhandled.h"
#include "storage/player_error.h"
#include "sync/sync_logic.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSharedPointer>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <stdexcept>

namespace {

QString stateName(PlayerShell::ShellState state)
{
    switch (state) {
    case PlayerShell::ShellState::splash:
        return QStringLiteral("splash");
    case PlayerShell::ShellState::onboarding:
        return QStringLiteral("onboarding");
    case PlayerShell::ShellState::running:
        return QStringLiteral("running");
    }
    return {};
}

QCoro::Task<QByteArray> noPicture()
{
    co_return QByteArray();
}

// How long a grab may take before the screenshot is given up (a hidden window never renders).
constexpr std::chrono::milliseconds grabTimeout{5000};

} // namespace

PlayerShell::PlayerShell(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
{
    if (!_options.clock)
        _options.clock = [] { return QDateTime::currentDateTime(); };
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
    if (!_options.engineOptions.clock)
        _options.engineOptions.clock = [clock = _options.clock] { return clock().toUTC(); };

    _startedAt = _now();
    _lastManualSyncAt = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
    _dailyRestartTime = sync_logic::parseDailyTime(_options.dailyRestart);

    _stageStatus = new StageStatus(this);
    _toastTimer = new QTimer(this);
    _toastTimer->setSingleShot(true);
    connect(_toastTimer, &QTimer::timeout, this, [this] {
        _toastText.reset();
        _rebuild();
    });
}

PlayerShell::~PlayerShell()
{
    dispose();
}

QDateTime PlayerShell::_now() const
{
    return _options.clock().toLocalTime();
}

std::chrono::milliseconds PlayerShell::_delay(qint64 seconds) const
{
    return std::chrono::milliseconds(seconds * _options.second.count());
}

void PlayerShell::_rebuild()
{
    if (_disposed)
        return;
    emit changed();
    _armHealthyRender();
}

// The health mark proves that this program shows content: it is written after the next frame
// the window draws in `running`, once per process, never on the splash or the registration
// screen.
void PlayerShell::_armHealthyRender()
{
    if (_healthMarked || _disposed || _shellState != ShellState::running || !_options.healthyRender)
        return;
    QQuickWindow *window = _captureItem ? _captureItem->window() : nullptr;
    if (!window)
        return; // armed again once the screen is there
    _healthMarked = true;
    // frameSwapped comes from the render thread; queued to this object's thread.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            if (!_disposed)
                _options.healthyRender();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    window->update();
}

void PlayerShell::_setState(ShellState state)
{
    if (_shellState != state)
        dlog(QStringLiteral("shell"), QStringLiteral("Zustand: ") + stateName(state));
    _shellState = state;
    _rebuild();
}

// --- start-up and boot -----------------------------------------------------------------------

void PlayerShell::initState()
{
    unhandled::spawn(_boot());
    if (_dailyRestartTime) {
        _dailyRestartTimer = new QTimer(this);
        _dailyRestartTimer->setInterval(_delay(dailyRestartCheckSeconds));
        connect(_dailyRestartTimer, &QTimer::timeout, this, &PlayerShell::_maybeDailyRestart);
        _dailyRestartTimer->start();
    }
}

QCoro::Task<void> PlayerShell::_boot()
{
    QPointer<PlayerShell> guard(this);
    try {
        _playerDataRoot = _options.playerDataRoot.isEmpty() ? data_root::playerDataRoot()
                                                            : _options.playerDataRoot;
        _settingsStore = _options.settingsFile.isEmpty()
                             ? SettingsStore::open(_playerDataRoot)
                             : SettingsStore::openFile(_options.settingsFile, _playerDataRoot);
        _identity = _settingsStore->loadOrCreateIdentity();
        const QString screenRoot = data_root::screenDataRoot(_playerDataRoot, _identity->effectiveKennung());
        screen_housekeeping::_migrateFlatLayout(_playerDataRoot, screenRoot);
        if (!QDir().mkpath(screenRoot))
            throw std::runtime_error(
                QStringLiteral("Ordner nicht anlegbar: %1").arg(screenRoot).toStdString());
        _screenDataRoot = screenRoot;
        {
            // No engine exists yet; deletions go to the log file of the screen data root.
            SyncLog bootLog(_screenDataRoot + QStringLiteral("/log.txt"));
            screen_housekeeping::_gcOldScreens(_playerDataRoot, _screenDataRoot, &bootLog,
                                               _now().toUTC());
        }
        _syncEngine = _createEngine(*_identity, _screenDataRoot);

        _statusText = QStringLiteral("Inhalte werden aufbereitet …");
        _rebuild();

        QCoro::Task<bool> loading = _tryLoadLocal();
        const bool loaded = co_await std::move(loading);
        if (!guard)
            co_return;
        _setState(loaded ? ShellState::running : ShellState::onboarding);
        _booted = true;
        emit bootFinished();
        if (_syncEngine)
            unhandled::spawn(_syncEngine->start(loaded));
        co_return;
    } catch (const std::exception &e) {
        if (guard)
            _statusText = QStringLiteral("Start fehlgeschlagen: ") + errorText(e);
    }
    if (!guard)
        co_return;
    dlog(QStringLiteral("shell"), _statusText);
    _rebuild();
    emit bootFinished();
}

SyncEngine *PlayerShell::_createEngine(const DeviceIdentity &identity, const QString &screenDataRoot)
{
    auto *engine = new SyncEngine(identity, screenDataRoot, _options.engineOptions, this);
    QPointer<PlayerShell> guard(this);
    engine->captureStage = [guard]() { return guard ? guard->_captureStage() : noPicture(); };
    engine->diagnosticsText = [guard]() -> QCoro::Task<QString> {
        if (!guard)
            return []() -> QCoro::Task<QString> { co_return QString(); }();
        return guard->_buildDiagnosticsText();
    };
    connect(engine, &SyncEngine::reloadTickChanged, this, &PlayerShell::_onReloadTick);
    connect(engine, &SyncEngine::changed, this, &PlayerShell::_onEngineChanged);
    if (_windowWidth > 0) {
        engine->setScreenWidth(_windowWidth);
        engine->setScreenHeight(_windowHeight);
    }
    return engine;
}

// A replaced engine stops at once but is deleted only after its run in flight has ended: the
// run's coroutine still lives inside it.
void PlayerShell::_retireEngine(SyncEngine *engine)
{
    if (!engine)
        return;
    disconnect(engine, nullptr, this, nullptr);
    engine->dispose();
    QPointer<SyncEngine> retired(engine);
    unhandled::spawn([](QPointer<SyncEngine> retired) -> QCoro::Task<void> {
        if (retired) {
            QCoro::Task<void> waiting = retired->inFlight();
            co_await std::move(waiting);
        }
        if (retired)
            retired->deleteLater();
    }(retired));
}

QCoro::Task<bool> PlayerShell::_tryLoadLocal()
{
    if (_screenDataRoot.isEmpty())
        co_return false;
    QPointer<PlayerShell> guard(this);
    // A half-written bundle must never be read: let a running sync finish first.
    while (_syncEngine && _syncEngine->busy()) {
        QCoro::Task<void> waiting = _syncEngine->inFlight();
        co_await std::move(waiting);
        if (!guard)
            co_return false;
    }
    const QString root = _screenDataRoot;
    if (!QFileInfo(root + QStringLiteral("/content")).isDir()
        || !QFileInfo(root + QStringLiteral("/playlists")).isDir())
        co_return false;

    QString failure;
    try {
        QCoro::Task<Library> building = library_builder::buildLibrary(LocalSource(root));
        Library library = co_await std::move(building);
        if (!guard)
            co_return false;
        // The identity changed while the library was built: this one belongs to another screen.
        if (root != _screenDataRoot)
            co_return false;
        if (library.startPlaylist().isEmpty() && library.playlists().empty())
            co_return false;
        _setLibrary(std::move(library));
        _rebuild();
        dlog(QStringLiteral("shell"), QStringLiteral("Library: %1 Playlists, nav-Map=%2, start=\"%3\"")
                                          .arg(_library->playlists().size())
                                          .arg(_library->nav().size())
                                          .arg(_library->startPlaylist()));
        co_return true;
    } catch (const std::exception &e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unbekannter Fehler");
    }
    if (!guard)
        co_return false;
    const QString text = QStringLiteral("Lokaler Bestand nicht ladbar: ") + failure;
    dlog(QStringLiteral("shell"), text);
    if (_syncEngine)
        _syncEngine->log()->add(text, LogLevel::warn);
    co_return false;
}

void PlayerShell::_onEngineChanged()
{
    SyncEngine *engine = _syncEngine;
    if (_pendingEnrichKennung && engine && _settingsStore
        && (!engine->bildschirmName().isEmpty() || !engine->mandantName().isEmpty())) {
        _settingsStore->enrichLatestForce(*_pendingEnrichKennung, engine->bildschirmName(),
                                          engine->mandantName());
        _pendingEnrichKennung.reset();
    }
    // The first sync brought nothing playable. Not while a full resync or a reload is still
    // under way: the splash stays until they have had their say.
    if (_shellState == ShellState::splash && engine && !engine->busy() && engine->lastSyncAt().isValid()
        && !_library && !_fullResyncRunning && _reloadsRunning == 0 && _booted)
        _setState(ShellState::onboarding);
    _rebuild();
}

void PlayerShell::_onReloadTick()
{
    unhandled::spawn(_reloadStage());
}

QCoro::Task<void> PlayerShell::_reloadStage()
{
    QPointer<PlayerShell> guard(this);
    ++_reloadsRunning;
    if (_syncEngine && _syncEngine->lastOutcome() && _syncEngine->lastOutcome()->downloaded > 0) {
        // Replaced images keep their names: decoded copies must be read again.
        stage::DecodedImageCache::instance().clear();
        ++_imageEpoch;
    }
    QCoro::Task<bool> loading = _tryLoadLocal();
    const bool loaded = co_await std::move(loading);
    if (!guard)
        co_return;
    --_reloadsRunning;
    if (loaded)
        _setState(ShellState::running);
    else
        _onEngineChanged(); // a splash whose sync has ended without content goes to onboarding
    _rebuild();
}

void PlayerShell::_setLibrary(std::optional<Library> library)
{
    _library = std::move(library);
    if (_library)
        ++_libraryGeneration;
    _renewStage();
}

void PlayerShell::_renewStage()
{
    if (_stage) {
        // Ended here, not when it is deleted: its last proof of play belongs to the engine of
        // now, which an identity switch replaces right after.
        _stage->stop();
        _stage->deleteLater();
    }
    _stage = nullptr;
    if (_library && !_disposed) {
        QPointer<PlayerShell> guard(this);
        _stage = new StageScreen(
            *_library, warmPool(),
            [guard](const PlayerEvent &event) {
                if (guard)
                    guard->_recordProofOfPlay(event);
            },
            _stageStatus, Clock::system(), this);
    }
}

// --- hooks for the sync engine ---------------------------------------------------------------

QCoro::Task<QByteArray> PlayerShell::_captureStage()
{
    QPointer<QQuickItem> item = _captureItem;
    if (!item || !item->window())
        co_return QByteArray();
    try {
        const qreal width = item->width();
        const qreal ratio = width > 0 ? std::clamp(qreal(captureMaxWidth) / width, 0.1, 1.0) : 1.0;
        const QSize target(std::max(1, int(std::lround(width * ratio))),
                           std::max(1, int(std::lround(item->height() * ratio))));
        QSharedPointer<QQuickItemGrabResult> grab = item->grabToImage(target);
        if (!grab)
            co_return QByteArray();
        auto ready = qCoro(grab.data(), &QQuickItemGrabResult::ready, grabTimeout);
        const auto arrived = co_await std::move(ready);
        if (!arrived)
            co_return QByteArray();
        QImage image = grab->image();
        grab.reset();
        if (image.isNull())
            co_return QByteArray();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            co_return QByteArray();
        co_return png;
    } catch (...) {
        co_return QByteArray();
    }
}

QCoro::Task<QString> PlayerShell::_buildDiagnosticsText()
{
    // The short form until the full system report is in place: who, when, what state, and the
    // technicians' log.
    QStringList lines;
    lines << QStringLiteral("QIRO Player %1").arg(build_settings::playerVersion());
    lines << QStringLiteral("Zeit: ") + _now().toString(Qt::ISODate);
    lines << QStringLiteral("Kennung: ") + effectiveKennungText();
    lines << QStringLiteral("Zustand: ") + stateName(_shellState);
    if (_syncEngine) {
        lines << QStringLiteral("Letzter Sync: ")
                     + (_syncEngine->lastSyncAt().isValid()
                            ? _syncEngine->lastSyncAt().toString(Qt::ISODate)
                            : QStringLiteral("—"))
                     + (_syncEngine->lastOk() ? QStringLiteral(" (ok)") : QStringLiteral(" (Fehler)"));
        lines << QString() << QStringLiteral("Log:");
        lines << _syncEngine->log()->lines();
    }
    co_return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void PlayerShell::_recordProofOfPlay(const PlayerEvent &event)
{
    if (!_syncEngine)
        return;
    _syncEngine->eventBuffer()->add(event);
    _syncEngine->log()->add(QStringLiteral("AdHoc-Spot %1 (Spot %2)")
                                .arg(event.eventType == PlayerEvent::start ? QStringLiteral("START")
                                                                           : QStringLiteral("END"),
                                     event.eventInfo.spotId),
                            LogLevel::info);
}

// --- overlays ------------------------------------------------------------------------------

void PlayerShell::_showToast(const QString &text)
{
    _toastTimer->stop();
    _toastText = text;
    _rebuild();
    _toastTimer->start(_delay(toastSeconds));
}

void PlayerShell::_toggleConsole()
{
    _consoleOpen = !_consoleOpen;
    _rebuild();
}

// --- restart and exit -------------------------------------------------------------------------

std::optional<QString> PlayerShell::_restartPlayer()
{
    // Without an install-slot launcher the program starts its successor itself.
    QProcess process;
    process.setProgram(_options.programPath);
    process.setArguments(*_options.launchArgs);
    if (!process.startDetached()) {
        const QString error = process.errorString();
        return QStringLiteral("Neustart fehlgeschlagen: ") + error;
    }
    _options.exitProcess(0);
    return std::nullopt;
}

void PlayerShell::_exitPlayer()
{
    _options.exitProcess(0);
}

void PlayerShell::_maybeDailyRestart()
{
    const QDateTime now = _now();
    if (!sync_logic::shouldDailyRestart(_dailyRestartTime, dailyRestartMinUptimeSeconds, now,
                                        _startedAt.secsTo(now)))
        return;
    if (_lastDailyRestartAt && _lastDailyRestartAt->secsTo(now) < dailyRestartRetrySeconds)
        return;
    _lastDailyRestartAt = now;
    if (_syncEngine)
        _syncEngine->log()->add(QStringLiteral("Geplanter Tages-Neustart (%1) …").arg(_options.dailyRestart),
                                LogLevel::info);
    _restartPlayer();
}

void PlayerShell::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // The spot on show ends with the program; its end event is buffered before the engine stops.
    if (_stage)
        _stage->stop();
    if (_syncEngine)
        _syncEngine->dispose();
    if (_dailyRestartTimer)
        _dailyRestartTimer->stop();
    _toastTimer->stop();
}

// --- what the layers are drawn from ------------------------------------------------------------

void PlayerShell::setWindowSize(qreal width, qreal height)
{
    _windowWidth = int(std::lround(width));
    _windowHeight = int(std::lround(height));
    if (_syncEngine) {
        _syncEngine->setScreenWidth(_windowWidth);
        _syncEngine->setScreenHeight(_windowHeight);
    }
}

void PlayerShell::setCaptureItem(QQuickItem *item)
{
    if (_captureItem == item)
        return;
    _captureItem = item;
    emit captureItemChanged();
    _armHealthyRender();
}

bool PlayerShell::warmPool() const
{
    return _settingsStore ? _settingsStore->contentWarmPool() : true;
}

QString PlayerShell::effectiveKennungText() const
{
    return _identity ? _identity->effectiveKennung() : QStringLiteral("—");
}

QString PlayerShell::bootState() const
{
    switch (_shellState) {
    case ShellState::splash:
        return QStringLiteral("splash");
    case ShellState::onboarding:
        return QStringLiteral("register");
    case ShellState::running:
        return _showRegistration ? QStringLiteral("register") : QStringLiteral("ready");
    }
    return QStringLiteral("splash");
}

QString PlayerShell::registerMode() const
{
    return _shellState == ShellState::running ? QStringLiteral("info") : QStringLiteral("onboarding");
}

QString PlayerShell::waitText() const
{
    return _syncEngine && _syncEngine->busy() ? QStringLiteral("Synchronisiere …")
                                              : QStringLiteral("Warte auf Zuweisung …");
}

QVariant PlayerShell::progressValue() const
{
    if (_syncEngine && _syncEngine->progress() >= 0)
        return _syncEngine->progress();
    return {};
}

QString PlayerShell::progressText() const
{
    const double progress = _syncEngine ? _syncEngine->progress() : -1;
    if (progress > 0)
        return QStringLiteral("Inhalte werden geladen … %1 %").arg(std::lround(progress * 100));
    return QStringLiteral("Inhalte werden geladen …");
}

bool PlayerShell::offlineDot() const
{
    return _syncEngine && !_syncEngine->lastOk() && _syncEngine->lastSyncAt().isValid();
}
