#pragma once

// The player's one screen and the owner of everything that runs. It creates and wires its
// parts: the screen state (what the layers are drawn from), the identity with its sync engine,
// the content (library and stage), the console's actions, the support tools (metrics sampler,
// support console, HUD, diagnostics report), the restarter and, at boot, the update engine. It carries out what the keys and the remote ask for (the key router
// decides), runs the boot and the identity switch, and gives the sync engine its hooks
// (screenshot, diagnostics text) and the update engine its restart and health mark. QML binds
// to the parts: `shell.screen`, `shell.identity`, `shell.content`. UI thread only.

#include "app/console_actions.h"
#include "app/content_controller.h"
#include "app/device_controller.h"
#include "app/identity_controller.h"
#include "app/key_router.h"
#include "app/operating_hours_driver.h"
#include "app/restarter.h"
#include "app/screen_watch.h"
#include "app/screen_state.h"
#include "app/support_controller.h"
#include "device/device_control.h"
#include "storage/clock.h"
#include "storage/process_runner.h"
#include "support/diagnostics_hud.h"
#include "support/support_console.h"
#include "sync/sync_engine.h"
#include "update/update_engine.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// How the shell reaches the world outside it. Defaults are the real ones; tests point the
// folders into a temporary directory, move the clock by hand, script the processes and catch
// the process exit.
struct PlayerShellOptions
{
    Clock *clock = nullptr;                 // "now" (local time) and the engines' clock; default: Clock::system()
    std::chrono::milliseconds second{1000}; // the length of one second on the shell's timers
    QString playerDataRoot;                 // default: data_root::playerDataRoot()
    QString settingsFile;                   // default: the platform's per-user store
    QString programPath;                    // default: this executable
    std::optional<QStringList> launchArgs;  // default: player_config::launchArgs
    QString fileManager;                    // default: "explorer.exe" on Windows, "xdg-open" elsewhere
    QString dailyRestart;                   // "H:MM"; default: build_settings::dailyRestart()
    std::function<void(int)> exitProcess;   // default: leave the event loop with that code
    ProcessRunner *processRunner = nullptr; // restart and file manager; default: ProcessRunner::system()
    SyncEngineOptions engineOptions;        // handed to every sync engine the shell creates
    // The device backends; a part not set is the platform's own (its tools run through
    // processRunner). The sync engines set the clock with `device.clockSetter` unless
    // engineOptions names a setter of its own.
    DeviceControl device;
    // How often the wall clock is checked for jumps (0: never); default: every 10 s with the
    // system clock, never with another clock (a hand-moved clock jumps on purpose).
    std::optional<std::chrono::milliseconds> clockJumpCheck;
    // Called once per process, after the first frame drawn while content plays; unset: the
    // update engine writes its slot's health mark for the launcher (only in a slot layout).
    std::function<void()> healthyRender;
    // The update engine created at boot. Unset: the build settings (manifest URL, pinned keys)
    // and the slot layout of this executable. The shell always fills in the device's own
    // Kennung and the boot's sync log, and the clock when none is given.
    std::optional<UpdateEngineOptions> update;
    bool updates = true; // false: no update engine at all
    // Where "Diagnose auf Desktop" and the metrics recording write; default: the user's Desktop
    // (when it does not exist: the player data root).
    QString desktopFolder;
    QString referenceUrl; // the reference site of the reachability report; default: build settings
    QString speedTestUrl; // the throughput download of the speed test; default: build settings
    // The screen's self-check (a frozen or black screen rebuilds the stage, then restarts);
    // its timer runs on `screenWatchClock` (default: `clock`).
    bool screenWatch = true;
    Clock *screenWatchClock = nullptr;
    // Started by the slot launcher: a restart exits with Restarter::launcherRestartCode and
    // starts nothing. Default: QIRO_LAUNCHER=1 in the environment.
    std::optional<bool> underLauncher;
};

class PlayerShell : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the application")

    Q_PROPERTY(ScreenState *screen READ screen CONSTANT)
    Q_PROPERTY(IdentityController *identity READ identity CONSTANT)
    Q_PROPERTY(ContentController *content READ content CONSTANT)
    Q_PROPERTY(DeviceController *device READ device CONSTANT)
    Q_PROPERTY(QQuickItem *captureItem READ captureItem WRITE setCaptureItem NOTIFY captureItemChanged)
    // The support console's state while it is open, else null.
    Q_PROPERTY(SupportConsole *supportConsole READ supportConsole NOTIFY supportConsoleChanged)
    // The diagnostics HUD's content while it is shown, else null.
    Q_PROPERTY(DiagnosticsHud *hud READ hud NOTIFY hudChanged)
    // The customer menu's information rows ({label, value} maps) and online state.
    Q_PROPERTY(QVariantList customerInfoRows READ customerInfoRows NOTIFY customerInfoChanged)
    Q_PROPERTY(bool online READ online NOTIFY customerInfoChanged)

public:
    using ShellState = ScreenState::ShellState;
    using Options = PlayerShellOptions;

    static constexpr int captureMaxWidth = 1280;
    // The self-check's grab: enough to see a ticker move, cheap to render once a minute.
    static constexpr int screenWatchGrabWidth = 160;

    explicit PlayerShell(Options options = {}, QObject *parent = nullptr);
    ~PlayerShell() override;

    ScreenState *screen() const { return _screen; }
    IdentityController *identity() const { return _identity; }
    ContentController *content() const { return _content; }
    DeviceController *device() const { return _device; }
    OperatingHoursDriver *operatingHours() const { return _hours; }
    ConsoleActions *consoleActions() const { return _console; }
    Restarter *restarter() const { return _restarter; }
    // The metrics sampler, the support console and the HUD while shown, the report.
    SupportController *support() const { return _support; }
    // Created by the boot (null before it, after a failed boot and with updates off).
    UpdateEngine *updateEngine() const { return _update; }
    // Null with the self-check off.
    ScreenWatch *screenWatch() const { return _screenWatch; }

    // Start-up: the display-mode probe and the runtime hardening, the boot (none of them
    // awaited) and the daily-restart check when one is configured.
    void initState();
    // Tear-down: keep-awake is released, the stage ends, the sync engine is disposed, the
    // update engine and the timers stop. Safe to call twice.
    void dispose();
    bool booted() const { return _booted; }

    // Every key event of the screen; true when the shell handled it.
    Q_INVOKABLE bool handleKey(int key, int modifiers, bool pressed = true, bool autoRepeat = false);
    // The long press in the screen's corner.
    Q_INVOKABLE void toggleConsole();
    // The window's logical size, written into the sync engine's status record.
    Q_INVOKABLE void setWindowSize(qreal width, qreal height);

    // Running the player under another identity without a restart: the screen goes to the
    // splash with `message`, the new engine starts, content found for it plays at once.
    void activateForce(const QString &kennung);
    void deactivateForce();
    // The new Kennung's text for the console.
    std::optional<QString> resetKennung();

    // The capture boundary as PNG, at most 1280 px wide; empty when there is nothing to capture.
    QCoro::Task<QByteArray> captureStage();
    QCoro::Task<QString> buildDiagnosticsText();

    QQuickItem *captureItem() const { return _captureItem; }
    void setCaptureItem(QQuickItem *item);

    SupportConsole *supportConsole() const { return _support->console(); }
    DiagnosticsHud *hud() const { return _support->hud(); }
    QVariantList customerInfoRows() const { return _support->customerInfoRows(); }
    bool online() const { return _support->online(); }

signals:
    void captureItemChanged();
    void supportConsoleChanged();
    void hudChanged();
    void customerInfoChanged();
    // The boot has run to its end (successfully or not).
    void bootFinished();

private:
    // The boot sequence; failures end it with "Start fehlgeschlagen: …" on the splash.
    QCoro::Task<void> _boot();
    void _prepareEngine(SyncEngine *engine);
    void _startUpdateEngine();
    void _onEngineChanged();
    QCoro::Task<void> _reloadStage();
    void _switchIdentity(const std::optional<DeviceIdentity> &identity, const QString &message);
    QCoro::Task<void> _startSwitchedEngine(QPointer<SyncEngine> engine);
    void _dispatch(key_router::KeyAction action);
    void _setOrientation(bool portrait);
    void _log(const QString &message);
    void _armHealthyRender();
    void _createScreenWatch();

    Options _options;
    ScreenState *_screen = nullptr;
    IdentityController *_identity = nullptr;
    ContentController *_content = nullptr;
    Restarter *_restarter = nullptr;
    ConsoleActions *_console = nullptr;
    DeviceController *_device = nullptr;
    OperatingHoursDriver *_hours = nullptr;
    UpdateEngine *_update = nullptr;
    ScreenWatch *_screenWatch = nullptr;
    QPointer<QQuickItem> _captureItem;
    SupportController *_support = nullptr;
    bool _booted = false;
    bool _disposed = false;
    bool _healthMarked = false;
    bool _healthByEngine = false; // healthyRender is the update engine's mark
};
