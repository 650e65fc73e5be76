/*
 * Keeps the player's settings in one QSettings store: the identity and the force history as
 * compact JSON text under their own keys, and the log level, display power mode and warm-pool flag
 * as plain values. Text reads go through _text, which treats an absent key or a non-text value as
 * missing, so a damaged key falls back to a default instead of failing. Loading the identity tries
 * the stored text, then a one-time import of a legacy file under the player data root, then a
 * fresh GUID, and stores the result. Force-history changes load the whole stored list, transform
 * it with identity helpers and write it back whole.
 */
#include "settings_store.h"

#include "debug_log.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSysInfo>

#include <exception>

using json = nlohmann::ordered_json;

namespace {

const QString identityKey = QStringLiteral("identity");
const QString forceHistoryKey = QStringLiteral("forceHistory");
const QString logLevelKey = QStringLiteral("logLevel");
const QString displayPowerModeKey = QStringLiteral("displayPowerMode");
const QString contentWarmPoolKey = QStringLiteral("contentWarmPool");

const QString defaultName = QStringLiteral("QIROPlayer");

json parseJson(const QString &text)
{
    // With exceptions off, malformed text yields a discarded value instead of throwing, so a
    // damaged stored string never throws out of a load.
    return json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
}

QString compactJson(const json &value)
{
    // No indentation gives a one-line text; the replace handler swaps invalid UTF-8 for U+FFFD
    // instead of throwing during the dump.
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

DeviceIdentity freshIdentity(const QString &name)
{
    DeviceIdentity identity;
    identity.kennung = identity::newGuid().toUpper();
    // A blank or whitespace-only name becomes "QIROPlayer"; any other name is stored trimmed, e.g.
    // "  lobby " becomes "lobby".
    identity.name = name.trimmed().isEmpty() ? defaultName : name.trimmed();
    return identity;
}

} // namespace

SettingsStore::SettingsStore(std::unique_ptr<QSettings> settings, const QString &playerDataRoot)
    : _settings(std::move(settings))
    , _playerDataRoot(playerDataRoot)
{
}

SettingsStore::~SettingsStore() = default;

std::unique_ptr<SettingsStore> SettingsStore::open(const QString &playerDataRoot)
{
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("QIRO"),
                                                QStringLiteral("QIROPlayer"));
    // Plain new because the constructor is private and std::make_unique could not reach it.
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(settings), playerDataRoot));
}

std::unique_ptr<SettingsStore> SettingsStore::openFile(const QString &settingsFile,
                                                       const QString &playerDataRoot)
{
    // An explicit file path is always read and written as INI, whatever its extension.
    auto settings = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(settings), playerDataRoot));
}

QString SettingsStore::settingsFile() const
{
    return _settings->fileName();
}

std::optional<QString> SettingsStore::_text(const QString &key) const
{
    const QVariant value = _settings->value(key);
    // Only a QString value counts, so a value of another type reads as missing, e.g. the bool that
    // saveContentWarmPool writes.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

DeviceIdentity SettingsStore::loadOrCreateIdentity()
{
    // Stored text that does not parse into an identity is logged and ignored; the import or the
    // fresh identity below then overwrites it.
    if (const auto stored = _text(identityKey)) {
        if (auto identity = DeviceIdentity::fromJson(parseJson(*stored)))
            return *identity;
        dlog(QStringLiteral("shell"), QStringLiteral("stored identity unreadable"));
    }
    // The imported identity is saved at once, so later starts find it under "identity" even if the
    // legacy file could not be renamed.
    if (auto imported = _importLegacyIdentity()) {
        saveIdentity(*imported);
        return *imported;
    }
    // A new identity is named after the host; an empty host name gives "QIROPlayer" through
    // freshIdentity.
    const DeviceIdentity created = freshIdentity(QSysInfo::machineHostName());
    saveIdentity(created);
    return created;
}

std::optional<DeviceIdentity> SettingsStore::_importLegacyIdentity()
{
    const QString path = _playerDataRoot + QStringLiteral("/kennung.json");
    QFile file(path);
    // A missing or unreadable legacy file means there is nothing to import.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    file.close();

    auto identity = DeviceIdentity::fromJson(
        json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false));
    // A file that does not parse is left in place and is not renamed.
    if (!identity)
        return std::nullopt;
    // Moving the file away makes the import happen once; if that fails, the stored
    // "identity" still wins on the next start.
    QDir().rename(path, path + QStringLiteral(".bak"));
    return identity;
}

void SettingsStore::saveIdentity(const DeviceIdentity &identity)
{
    _settings->setValue(identityKey, compactJson(identity.toJson()));
}

DeviceIdentity SettingsStore::resetIdentity(const std::optional<QString> &name)
{
    // A name that is given but blank is also replaced by the default, because freshIdentity trims
    // it first.
    const DeviceIdentity created = freshIdentity(name.value_or(defaultName));
    saveIdentity(created);
    return created;
}

QList<ForceKennungEntry> SettingsStore::forceHistory() const
{
    const auto stored = _text(forceHistoryKey);
    if (!stored)
        return {};
    const json array = parseJson(*stored);
    if (!array.is_array())
        return {};
    QList<ForceKennungEntry> history;
    try {
        // An item that fromJson rejects is skipped on its own; an exception from any item empties
        // the whole result.
        for (const json &item : array) {
            if (auto entry = ForceKennungEntry::fromJson(item))
                history.append(*entry);
        }
    } catch (const std::exception &) {
        return {};
    }
    return history;
}

void SettingsStore::_saveForceHistory(const QList<ForceKennungEntry> &history)
{
    json array = json::array();
    for (const ForceKennungEntry &entry : history)
        array.push_back(entry.toJson());
    _settings->setValue(forceHistoryKey, compactJson(array));
}

QList<ForceKennungEntry> SettingsStore::pushForce(const ForceKennungEntry &entry)
{
    // Read-modify-write: the stored list is loaded, the helper builds the new one, and the whole
    // list replaces the old text.
    const auto history = identity::pushForceHistory(forceHistory(), entry);
    _saveForceHistory(history);
    return history;
}

QList<ForceKennungEntry> SettingsStore::enrichLatestForce(const QString &kennung,
                                                          const QString &screenName,
                                                          const QString &tenantName)
{
    const auto before = forceHistory();
    const auto history = identity::enrichForceHistory(before, kennung, screenName, tenantName);
    // The list is written only when enrichment changed it, so a call with nothing to enrich leaves
    // the store untouched.
    if (history != before)
        _saveForceHistory(history);
    return history;
}

std::optional<QString> SettingsStore::loadLogLevel() const
{
    return _text(logLevelKey);
}

void SettingsStore::saveLogLevel(const QString &name)
{
    // The name is stored as given; unknown names are mapped to warn only when logLevel() reads
    // them.
    _settings->setValue(logLevelKey, name);
}

std::optional<QString> SettingsStore::loadDisplayPowerMode() const
{
    return _text(displayPowerModeKey);
}

void SettingsStore::saveDisplayPowerMode(const QString &mode)
{
    _settings->setValue(displayPowerModeKey, mode);
}

std::optional<bool> SettingsStore::loadContentWarmPool() const
{
    const QVariant value = _settings->value(contentWarmPoolKey);
    // Some native stores hand the bool back as written, while INI files return text, so both forms
    // are accepted; any other text, e.g. "1", gives nullopt and contentWarmPool() then returns
    // true.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Text-based stores hand a boolean back as "true"/"false" after a restart.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

void SettingsStore::saveContentWarmPool(bool enabled)
{
    _settings->setValue(contentWarmPoolKey, enabled);
}

LogLevel SettingsStore::logLevel() const
{
    // An absent key becomes an empty name, which matches no level; a case mismatch such as "WARN"
    // also ends at warn.
    return logLevelByName(loadLogLevel().value_or(QString()), LogLevel::warn);
}

QString SettingsStore::displayPowerMode() const
{
    return loadDisplayPowerMode().value_or(QStringLiteral("live"));
}

bool SettingsStore::contentWarmPool() const
{
    return loadContentWarmPool().value_or(true);
}
