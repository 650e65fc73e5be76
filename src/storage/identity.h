#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The identity the player presents to the server. Immutable in use: a change makes a new record.
struct DeviceIdentity
{
    QString kennung;       // own Kennung, never empty
    QString forceKennung;  // foreign Kennung to run under, may be empty
    bool useForceKennung = false;
    QString name;          // device name, never empty

    // The Kennung the server sees: the force Kennung when it is switched on and not empty.
    QString effectiveKennung() const;

    // Reads {"Kennung", "ForceKennung", "UseForceKennung", "Name"}. Text fields are trimmed;
    // "UseForceKennung" counts only as the literal true; a missing or blank name becomes
    // "QIROPlayer". Returns nullopt when the value is not an object, the Kennung is missing
    // or blank, or a text field holds another JSON type (null counts as missing). Never throws.
    static std::optional<DeviceIdentity> fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const DeviceIdentity &) const = default;
};

// One force Kennung that was used on this device.
struct ForceKennungEntry
{
    QString kennung;        // as entered
    qint64 activatedAt = 0; // milliseconds since 1970-01-01 UTC
    QString bildschirmName; // screen name reported by the server, may be empty
    QString mandantName;    // tenant name reported by the server, may be empty

    // Reads {"Kennung", "ActivatedAt", "BildschirmName", "MandantName"}. Returns nullopt for an
    // entry without a Kennung (it is dropped). A non-integer "ActivatedAt" reads as 0.
    // Throws std::invalid_argument when the value is not an object or a text field holds
    // another JSON type (null counts as missing), so that the caller can discard a damaged
    // history as a whole.
    static std::optional<ForceKennungEntry> fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const ForceKennungEntry &) const = default;
};

namespace identity {

constexpr int forceHistoryLimit = 10;

// A random (version 4) UUID from the system's secure source, lower case, 8-4-4-4-12.
QString newGuid();

// `entry` first, then the older entries with a different Kennung (compared in upper case),
// at most forceHistoryLimit in all.
QList<ForceKennungEntry> pushForceHistory(QList<ForceKennungEntry> history,
                                          const ForceKennungEntry &entry);

// The first entry whose Kennung matches (in upper case) takes the given screen and tenant
// names, each only when it is not empty. Every other entry stays as it is.
QList<ForceKennungEntry> enrichForceHistory(QList<ForceKennungEntry> history,
                                            const QString &kennung, const QString &screenName,
                                            const QString &tenantName);

} // namespace identity
