#pragma once

// Who this player is and the sync engine that runs under that identity: it resolves the
// player data root, opens the settings and the identity, finds the screen data root of the
// effective Kennung, and creates, replaces and retires the engine. Force Kennung on and off
// and a new Kennung are saved here; the shell decides what the screen does meanwhile. It also
// gives the boot overlay what it shows of the engine (Kennung, wait text, progress, offline
// dot). UI thread only.

#include "storage/clock.h"
#include "storage/identity.h"
#include "storage/settings_store.h"
#include "sync/sync_engine.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class IdentityController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the player shell")

    Q_PROPERTY(QString kennung READ effectiveKennungText NOTIFY changed)
    Q_PROPERTY(QString waitText READ waitText NOTIFY changed)
    Q_PROPERTY(QVariant progress READ progressValue NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(bool offlineDot READ offlineDot NOTIFY changed)
    Q_PROPERTY(SyncEngine *syncEngine READ syncEngine NOTIFY changed)

public:
    struct Options
    {
        QString playerDataRoot;          // default: data_root::playerDataRoot()
        QString settingsFile;            // default: the platform's per-user store
        SyncEngineOptions engineOptions; // handed to every engine created here
        const Clock *clock = nullptr;    // "now" for the removal of old screen data roots
        // Called with every new engine before it starts (the shell's hooks).
        std::function<void(SyncEngine *)> prepareEngine;
    };

    explicit IdentityController(Options options, QObject *parent = nullptr);

    // The boot's part: data root, settings, identity, screen data root (an old flat layout is
    // moved into it, unused ones are removed) and the first engine. Throws with the German
    // message when the screen data root cannot be created.
    void open();

    // Runs the player under `identity` from now on: its screen data root, a new engine; the
    // old engine is retired. Returns the new engine, or null before `open` succeeded.
    SyncEngine *switchTo(const DeviceIdentity &identity);
    // Saves the identity with force Kennung on (and the entry in the force history) or off, or
    // a new own Kennung; the identity to switch to, or none without settings.
    std::optional<DeviceIdentity> forceOn(const QString &kennung);
    std::optional<DeviceIdentity> forceOff();
    std::optional<DeviceIdentity> newKennung();

    // Writes the server's names into the force history entry once the engine knows them.
    void enrichPendingForce();
    // The window's logical size, written into every engine's status record.
    void setWindowSize(int width, int height);
    // The engine stops; safe to call twice.
    void dispose();
    // A log that must outlive the engine that made it (the update engine writes into the
    // boot engine's log for its whole life): when that engine is retired, this controller
    // keeps the log.
    void keepLog(SyncLog *log) { _keptLog = log; }

    const QString &playerDataRoot() const { return _playerDataRoot; }
    const QString &screenDataRoot() const { return _screenDataRoot; }
    SettingsStore *settingsStore() const { return _settingsStore.get(); }
    const std::optional<DeviceIdentity> &current() const { return _identity; }
    std::optional<QString> pendingEnrichKennung() const { return _pendingEnrichKennung; }
    SyncEngine *syncEngine() const { return _syncEngine; }

    QString effectiveKennungText() const;
    QString waitText() const;
    QVariant progressValue() const;
    QString progressText() const;
    // The last sync failed after an earlier one had succeeded.
    bool offlineDot() const;

signals:
    void changed();
    // The current engine changed its state.
    void engineChanged();
    // The current engine asks the screen to read the content again.
    void reloadRequested();

private:
    SyncEngine *_createEngine(const DeviceIdentity &identity, const QString &screenDataRoot);
    void _retireEngine(SyncEngine *engine);
    void _onEngineChanged();

    Options _options;
    QString _playerDataRoot;
    QString _screenDataRoot;
    std::unique_ptr<SettingsStore> _settingsStore;
    std::optional<DeviceIdentity> _identity;
    std::optional<QString> _pendingEnrichKennung;
    QPointer<SyncEngine> _syncEngine;
    QPointer<SyncLog> _keptLog;
    int _windowWidth = 0;
    int _windowHeight = 0;
};
