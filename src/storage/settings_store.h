#pragma once

#include "identity.h"
#include "sync_log.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The player's per-user settings: identity, force history, log level, display power mode and
// the content warm pool. Writes change the in-memory view at once and reach the disk later;
// reads of damaged values behave as if the key were absent. Nothing here throws.
class SettingsStore
{
public:
    // The platform's per-user store (organisation "QIRO", application "QIROPlayer"; on Linux
    // $XDG_CONFIG_HOME/QIRO/QIROPlayer.conf). `playerDataRoot` is where the legacy
    // "kennung.json" is looked for.
    static std::unique_ptr<SettingsStore> open(const QString &playerDataRoot);
    // The same over an explicit settings file (INI format).
    static std::unique_ptr<SettingsStore> openFile(const QString &settingsFile,
                                                   const QString &playerDataRoot);
    ~SettingsStore();

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    QString settingsFile() const;
    QString playerDataRoot() const { return _playerDataRoot; }

    // The stored identity; else one imported from a legacy "kennung.json" (the file is then
    // renamed to "kennung.json.bak"); else a new one (upper-case GUID, host name). The result
    // is stored before it is returned.
    DeviceIdentity loadOrCreateIdentity();
    void saveIdentity(const DeviceIdentity &identity);
    // A new own Kennung, force off, name = `name` (blank or none: "QIROPlayer"); stored.
    DeviceIdentity resetIdentity(const std::optional<QString> &name = std::nullopt);

    // Newest first. Empty when absent or when any part of the stored text is damaged.
    QList<ForceKennungEntry> forceHistory() const;
    QList<ForceKennungEntry> pushForce(const ForceKennungEntry &entry);
    QList<ForceKennungEntry> enrichLatestForce(const QString &kennung, const QString &screenName,
                                               const QString &tenantName);

    // Loads return nullopt when the key is absent or holds a value of another type.
    std::optional<QString> loadLogLevel() const;
    void saveLogLevel(const QString &name);
    std::optional<QString> loadDisplayPowerMode() const;
    void saveDisplayPowerMode(const QString &mode);
    std::optional<bool> loadContentWarmPool() const;
    void saveContentWarmPool(bool enabled);

    // The loads with their defaults applied: warn (also for unknown names), "live", true.
    LogLevel logLevel() const;
    QString displayPowerMode() const;
    bool contentWarmPool() const;

private:
    SettingsStore(std::unique_ptr<QSettings> settings, const QString &playerDataRoot);

    std::optional<QString> _text(const QString &key) const;
    std::optional<DeviceIdentity> _importLegacyIdentity();
    void _saveForceHistory(const QList<ForceKennungEntry> &history);

    std::unique_ptr<QSettings> _settings;
    QString _playerDataRoot;
};
