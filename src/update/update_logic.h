#pragma once

// The update manifest the publisher signs, and the decision whether this device installs the
// version it offers. Pure: no file, socket or clock; the signature check only uses libsodium.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>
#include <optional>

namespace update_logic {

// The artifact key of the system this program was built for: "windows-x64" or "linux-x64".
QString platformKey();

struct UpdateArtifact
{
    QString url;
    QString sha256; // lower-case hex
    std::optional<qint64> size;

    // None without a non-empty url and sha256. Throws UpdateManifestError on a wrongly typed
    // field.
    static std::optional<UpdateArtifact> fromJson(const nlohmann::ordered_json &object);
};

// A manifest field of the wrong JSON type, or a manifest too large or too deeply nested to
// read. what() is German.
class UpdateManifestError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct UpdateManifest
{
    QString version;
    QString minUpgradeFrom;
    int percent = 100;
    std::map<QString, UpdateArtifact> artifacts;
    QString signature;
    nlohmann::ordered_json raw; // the object as received (numbers keep their form)

    // The JSON object of a manifest text; none when the text is not JSON or not an object.
    // Throws UpdateManifestError for a text larger than maxManifestBytes or nested deeper than
    // maxManifestDepth.
    static std::optional<nlohmann::ordered_json> parseObject(const QByteArray &text);
    // The manifest of a decoded object; none without a version. Throws UpdateManifestError on
    // a wrongly typed field.
    static std::optional<UpdateManifest> fromObject(const nlohmann::ordered_json &object);
    // parseObject, then fromObject.
    static std::optional<UpdateManifest> parse(const QByteArray &text);

    std::optional<UpdateArtifact> artifactFor(const QString &key = platformKey()) const;
};

inline constexpr qint64 maxManifestBytes = 1 << 20;
inline constexpr int maxManifestDepth = 64;

// The bytes the publisher signs: the object without "signature", keys sorted by UTF-16 code
// units at every level, compact, only '"', '\\' and control characters escaped, UTF-8.
QByteArray canonicalSignedBytes(const nlohmann::ordered_json &raw);

// True when `signature` ("ed25519:" + Base64) over the canonical bytes of `raw` verifies with
// one of `publicKeys` (32 raw bytes each; others are skipped). Never throws.
bool verifySignature(const nlohmann::ordered_json &raw, const QString &signature, const QList<QByteArray> &publicKeys);
bool verifyManifestSignature(const UpdateManifest &manifest, const QList<QByteArray> &publicKeys);
// The same for a decoded object before anything else in it is read: its own "signature"
// member (trimmed) over its canonical bytes. False without a "signature" string. Never throws.
bool verifyObjectSignature(const nlohmann::ordered_json &raw, const QList<QByteArray> &publicKeys);

// The pinned keys from their Base64 texts (44 characters, 32 bytes); malformed ones are left out.
QList<QByteArray> decodePublicKeys(const QStringList &base64Keys);

// Negative, 0 or positive; "1.2" == "1.2.0", "1.2.3-beta" == "1.2.3", "V2.0.0" == "0.0.0".
int compareVersions(const QString &a, const QString &b);

// 0…99, stable for a Kennung in any letter case.
int deviceCohort(const QString &kennung);
bool inRing(const QString &kennung, int percent);

enum class UpdateStatus { none, blockedByMinUpgrade, notInRing, noArtifact, eligible };
QString statusName(UpdateStatus status);

struct UpdateDecision
{
    UpdateStatus status = UpdateStatus::none;
    std::optional<UpdateArtifact> artifact; // only when eligible
    QString reason;                         // German; empty when eligible
};

// The decision for this device (its own Kennung, never a force Kennung).
UpdateDecision decide(const QString &kennung, const UpdateManifest &manifest, const QString &currentVersion,
                      const QString &key = platformKey());

} // namespace update_logic
