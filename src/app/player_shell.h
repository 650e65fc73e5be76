#pragma once

// The player's one screen and the owner of everything that runs: it resolves the data
// folders, opens the settings and the identity, creates and replaces the sync engine, loads
// the content library, and carries the state that the screen's layers (stage, boot overlay,
// blackout, offline dot, toast …) are drawn from. It handles the keys and the remote control
// and runs the support console's operations. Everything runs on the UI thread.

#include "app/remote_keys.h"
#include "library/model.h"
#include "stage/stage_screen.h"
#include "storage/identity.h"
#include "storage/settings_store.h"
#include "sync/player_events.h"
#include "sync/sync_engine.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QQuickItem>

// How the shell reaches the world outside it. Defaults are the real ones; tests point the
// folders into a temporary directory and catch the process exit.
struct PlayerShellOptions
{
    std::function<QDateTime()> clock;    // "now"; default: the system clock
    std::chrono::milliseconds second{1000}; // the length of one second on the shell's timers
    QString playerDataRoot;              // default: data_root::playerDataRoot()
    QString settingsFile;                // default: the platform's per-user store
    QString programPath;                 // default: this executable
    std::optional<QStringList> launchArgs; // default: player_config::launchArgs
    QString fileManager;                 // default: "explorer.exe" on Windows, "xdg-open" elsewhere
    QString dailyRestart;                // "H:MM"; default: build_settings::dailyRestart()
    std::function<void(int)> exitProcess; // default: leave the event loop with that code
    SyncEngineOptions engineOptions;     // handed to every sync engine the shell creates
    // Called once per process, after the first frame drawn while content plays (the update
    // engine's health mark for the launcher); unset: nothing to mark.
    std::function<void()> healthyRender;
};

// One operation of the support console.
struct ConsoleAction
{
    QString label;
    bool primary = false;
    QString group;
    // May return a message for the console to show; may fail.
    std::function<QCoro::Task<std::optional<QString>>()> run;
};

class PlayerShell : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the application")

    // Every property below changes with the one `changed` signal: a change rebuilds the screen.
    Q_PROPERTY(ShellState shellState READ shellState NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString kennung READ effectiveKennungText NOTIFY changed)
    Q_PROPERTY(QString bootState READ bootState NOTIFY changed)
    Q_PROPERTY(QString registerMode READ registerMode NOTIFY changed)
    Q_PROPERTY(QString waitText READ waitText NOTIFY changed)
    Q_PROPERTY(QVariant progress READ progressValue NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(bool hasLibrary READ hasLibrary NOTIFY changed)
    Q_PROPERTY(int libraryGeneration READ libraryGeneration NOTIFY changed)
    Q_PROPERTY(bool warmPool READ warmPool NOTIFY changed)
    // Raised whenever decoded images must be read from disk again (files were replaced).
    Q_PROPERTY(int imageEpoch READ imageEpoch NOTIFY changed)
    Q_PROPERTY(bool showRegistration READ showRegistration NOTIFY changed)
    Q_PROPERTY(bool hudVisible READ hudVisible NOTIFY changed)
    Q_PROPERTY(bool designOverlay READ designOverlay NOTIFY changed)
    Q_PROPERTY(bool blackout READ blackout NOTIFY changed)
    Q_PROPERTY(bool offlineDot READ offlineDot NOTIFY changed)
    Q_PROPERTY(bool consoleOpen READ consoleOpen NOTIFY changed)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY changed)
    Q_PROPERTY(int menuSelection READ menuSelectionIndex NOTIFY changed)
    Q_PROPERTY(int quarterTurns READ quarterTurns NOTIFY changed)
    Q_PROPERTY(QString toastText READ toastTextValue NOTIFY changed)
    Q_PROPERTY(bool toastVisible READ toastVisible NOTIFY changed)
    Q_PROPERTY(SyncEngine *syncEngine READ syncEngine NOTIFY changed)
    // The stage of the loaded library; a new library or a changed warm-pool setting makes a new one.
    Q_PROPERTY(StageScreen *stage READ stage NOTIFY changed)
    Q_PROPERTY(StageStatus *stageStatus READ stageStatus CONSTANT)
    Q_PROPERTY(QQuickItem *captureItem READ captureItem WRITE setCaptureItem NOTIFY captureItemChanged)

public:
    enum class ShellState { splash, onboarding, running };
    Q_ENUM(ShellState)

    using Options = PlayerShellOptions;

    static constexpr int manualSyncPauseSeconds = 3;
    static constexpr int toastSeconds = 2;
    static constexpr int dailyRestartCheckSeconds = 30;
    static constexpr int dailyRestartMinUptimeSeconds = 600;
    static constexpr int dailyRestartRetrySeconds = 120;
    static constexpr int captureMaxWidth = 1280;

    explicit PlayerShell(Options options = {}, QObject *parent = nullptr);
    ~PlayerShell() override;

    // Start-up: the boot (not awaited) and the daily-restart check when one is configured.
    void initState();
    // The boot sequence; failures end it with "Start fehlgeschlagen: …" on the splash.
    QCoro::Task<void> _boot();
    // Builds the library from the screen data root; true when one was taken.
    QCoro::Task<bool> _tryLoadLocal();
    void _onEngineChanged();
    void _onReloadTick();
    QCoro::Task<void> _reloadStage();
    // The capture boundary as PNG, at most 1280 px wide; empty when there is nothing to capture.
    QCoro::Task<QByteArray> _captureStage();
    QCoro::Task<QString> _buildDiagnosticsText();
    void _recordProofOfPlay(const PlayerEvent &event);
    void _showToast(const QString &text);
    Q_INVOKABLE void _toggleConsole();
    // Starts the program again (outside a slot installation) and exits with 0; the error text
    // when the new process could not be started (the program then keeps running).
    std::optional<QString> _restartPlayer();
    void _exitPlayer();
    void _maybeDailyRestart();
    // Tear-down: the sync engine is disposed, the timers stop. Safe to call twice.
    void dispose();

    // Keyboard and remote control. `_onKey` is fed every key event of the screen; it returns
    // true when the shell handled it.
    Q_INVOKABLE bool _onKey(int key, int modifiers, bool pressed = true, bool autoRepeat = false);
    bool _handleRemote(remote_keys::RemoteAction action);
    void _activateMenuButton(remote_keys::CustomerMenuButton button);
    void _setOrientation(bool portrait);

    // Console operations.
    QList<ConsoleAction> _consoleActions();
    QCoro::Task<QString> _manualSync(bool full = false);
    std::optional<QString> _openContentFolder();
    std::optional<QString> _openLogs();
    void _setLogLevel(LogLevel level);
    void _setWarmPool(bool enabled);
    void _switchIdentity(const DeviceIdentity &identity, const QString &message);
    QCoro::Task<void> _startSwitchedEngine(QPointer<SyncEngine> engine);
    void _activateForce(const QString &kennung);
    void _deactivateForce();
    std::optional<QString> _resetKennung();

    // The window's logical size, written into the sync engine's status record.
    Q_INVOKABLE void setWindowSize(qreal width, qreal height);

    ShellState shellState() const { return _shellState; }
    QString statusText() const { return _statusText; }
    const QString &playerDataRoot() const { return _playerDataRoot; }
    const QString &screenDataRoot() const { return _screenDataRoot; }
    SettingsStore *settingsStore() const { return _settingsStore.get(); }
    const std::optional<DeviceIdentity> &identity() const { return _identity; }
    std::optional<QString> pendingEnrichKennung() const { return _pendingEnrichKennung; }
    SyncEngine *syncEngine() const { return _syncEngine; }
    const std::optional<Library> &library() const { return _library; }
    StageScreen *stage() const { return _stage; }
    StageStatus *stageStatus() const { return _stageStatus; }
    bool hasLibrary() const { return _library.has_value(); }
    int libraryGeneration() const { return _libraryGeneration; }
    int imageEpoch() const { return _imageEpoch; }
    bool warmPool() const;
    bool consoleOpen() const { return _consoleOpen; }
    bool menuOpen() const { return _menuOpen; }
    remote_keys::CustomerMenuButton menuSelection() const { return _menuSelection; }
    int menuSelectionIndex() const { return int(_menuSelection); }
    int quarterTurns() const { return _quarterTurns; }
    bool showRegistration() const { return _showRegistration; }
    bool hudVisible() const { return _hudVisible; }
    bool designOverlay() const { return _designOverlay; }
    bool blackout() const { return _blackout; }
    std::optional<QString> toastText() const { return _toastText; }
    QString toastTextValue() const { return _toastText.value_or(QString()); }
    bool toastVisible() const { return _toastText.has_value(); }
    QDateTime startedAt() const { return _startedAt; }
    bool booted() const { return _booted; }

    // What the boot overlay is given.
    QString effectiveKennungText() const;
    QString bootState() const;
    QString registerMode() const;
    QString waitText() const;
    QVariant progressValue() const;
    QString progressText() const;
    // The last sync failed after an earlier one had succeeded.
    bool offlineDot() const;

    QQuickItem *captureItem() const { return _captureItem; }
    void setCaptureItem(QQuickItem *item);

signals:
    void changed();
    void captureItemChanged();
    // The boot has run to its end (successfully or not).
    void bootFinished();

private:
    QDateTime _now() const;
    std::chrono::milliseconds _delay(qint64 seconds) const;
    void _rebuild();
    void _setState(ShellState state);
    // Takes a library (or drops it) and makes the stage that plays it; the caller rebuilds.
    void _setLibrary(std::optional<Library> library);
    void _renewStage();
    void _armHealthyRender();
    SyncEngine *_createEngine(const DeviceIdentity &identity, const QString &screenDataRoot);
    void _retireEngine(SyncEngine *engine);
    std::optional<QString> _startFileManager(const QString &argument, const QString &failurePrefix);

    Options _options;
    ShellState _shellState = ShellState::splash;
    QString _statusText = QStringLiteral("Starte …");
    QString _playerDataRoot;
    QString _screenDataRoot;
    std::unique_ptr<SettingsStore> _settingsStore;
    std::optional<DeviceIdentity> _identity;
    std::optional<QString> _pendingEnrichKennung;
    QPointer<SyncEngine> _syncEngine;
    std::optional<Library> _library;
    QPointer<StageScreen> _stage;
    StageStatus *_stageStatus = nullptr;
    int _libraryGeneration = 0;
    bool _consoleOpen = false;
    bool _menuOpen = false;
    remote_keys::CustomerMenuButton _menuSelection = remote_keys::CustomerMenuButton::close;
    int _quarterTurns = 0;
    bool _showRegistration = false;
    bool _hudVisible = false;
    bool _designOverlay = false;
    bool _blackout = false;
    QTimer *_dailyRestartTimer = nullptr;
    std::optional<QDateTime> _lastDailyRestartAt;
    std::optional<std::pair<int, int>> _dailyRestartTime;
    QDateTime _lastManualSyncAt;
    QDateTime _startedAt;
    std::optional<QString> _toastText;
    QTimer *_toastTimer = nullptr;
    QPointer<QQuickItem> _captureItem;
    int _windowWidth = 0;
    int _windowHeight = 0;
    bool _fullResyncRunning = false;
    int _reloadsRunning = 0;
    int _imageEpoch = 0;
    bool _booted = false;
    bool _disposed = false;
    bool _healthMarked = false;
};
