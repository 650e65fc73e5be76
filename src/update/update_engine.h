#pragma once

// Checks for a newer player every six hours, and when this device is eligible downloads it,
// verifies it, unpacks it into the inactive install slot, marks that slot pending and asks for
// a restart (the launcher then starts the pending slot and judges its health). A program not
// running from a slot layout checks and verifies but installs nothing. UI thread only.

#include "storage/clock.h"
#include "storage/slot_layout.h"
#include "storage/sync_log.h"
#include "update/update_logic.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class UpdateNetwork;

struct UpdateEngineOptions
{
    QString kennung;                      // the device's own Kennung
    QPointer<SyncLog> log;                // where every line goes (kept for the engine's life)
    QString currentVersion;               // default: build_settings::playerVersion()
    QString manifestUrl;                  // default: build_settings::updateManifestUrl()
    std::optional<QList<QByteArray>> publicKeys; // default: the pinned keys (QIRO_UPDATE_PUBLIC_KEYS)
    std::optional<SlotLayout> slotLayout; // default: SlotLayout::detect(this executable)
    bool detectSlots = true;              // false: no slot layout unless `slotLayout` is set
    std::chrono::milliseconds firstCheckDelay{std::chrono::seconds(60)};
    std::chrono::milliseconds interval{std::chrono::hours(6)};
    qint64 maxArtifactBytes = qint64(1) << 30;
    Clock *clock = nullptr;               // default: Clock::system()
};

class UpdateEngine : public QObject
{
    Q_OBJECT

public:
    using Options = UpdateEngineOptions;

    explicit UpdateEngine(Options options, QObject *parent = nullptr);
    ~UpdateEngine() override;

    const std::optional<SlotLayout> &slotLayout() const { return _options.slotLayout; }

    // Called after a successful staging to end the process (the shell's restart owner).
    std::function<QCoro::Task<void>()> restartHook;

    // The first check after firstCheckDelay, then every interval.
    void start();
    void stop();
    // One full check; returns at once while another one runs.
    QCoro::Task<void> checkNow();
    bool busy() const { return _busy; }

    // The active slot's health mark: removed at boot, written once content was drawn.
    void clearStaleHealth();
    void markHealthyRender();

signals:
    // A check ended (for tests and the console); not for a call that returned at once.
    void checkFinished();

private:
    Clock &_clock() const;
    void _log(const QString &message, LogLevel level) const;
    void _scheduleCheck(std::chrono::milliseconds delay);
    QCoro::Task<void> _check();
    QCoro::Task<std::optional<update_logic::UpdateManifest>> _fetchVerifiedManifest();
    QCoro::Task<void> _apply(update_logic::UpdateManifest manifest, update_logic::UpdateArtifact artifact);
    QCoro::Task<void> _download(update_logic::UpdateArtifact artifact, QString archivePath);
    QCoro::Task<void> _stage(QString version, QString archivePath);

    Options _options;
    QList<QByteArray> _keys;
    bool _busy = false;
    bool _keysMissingLogged = false;
    UpdateNetwork *_network = nullptr;
    int _timerId = 0;
};
