/*
 * Turns a downloaded manifest text into a checked JSON object, verifies its Ed25519 signature over
 * a canonical re-serialisation of that object, reads typed fields out of it and decides whether
 * one device should take the update. parseObject bounds size and nesting before the parser runs;
 * verifySignature then works on the raw object, so nothing in it needs to be trusted yet;
 * fromObject reads the fields afterwards and throws UpdateManifestError on a wrongly typed one.
 * decide chains version comparison, the minimum upgrade version, a rollout ring drawn from a hash
 * of the Kennung, and the artifact lookup. libsodium is initialised lazily on the first
 * verification.
 */
#include "update_logic.h"

#include <QCryptographicHash>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace update_logic {

using json = nlohmann::ordered_json;

// Chosen at build time: Windows builds look up "windows-x64", every other platform "linux-x64".
QString platformKey()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows-x64");
#else
    return QStringLiteral("linux-x64");
#endif
}

namespace {

// sizeof counts the terminating NUL as well, which is why verifySignature subtracts one to skip
// exactly the prefix.
const char signaturePrefix[] = "ed25519:";

// Builds its message from the field path and the expected kind, and throws an UpdateManifestError,
// the type the engine catches as an unreadable manifest.
[[noreturn]] void throwWrongType(const QString &field, const char *expected)
{
    throw UpdateManifestError(QStringLiteral("Update-Manifest: Feld \"%1\" muss %2 sein")
                                  .arg(field, QString::fromUtf8(expected))
                                  .toStdString());
}

QString toQString(const json &value)
{
    // get_ref throws on a non-string; every caller checks is_string first.
    return QString::fromStdString(value.get_ref<const std::string &>());
}

// The member `key` of `object` when it is present; null members count as present.
const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A present string member, trimmed; an empty text when missing. Throws on another type.
QString optionalString(const json &object, const char *key, const QString &path)
{
    const json *value = member(object, key);
    if (!value)
        return {};
    if (!value->is_string())
        throwWrongType(path, "eine Zeichenkette");
    return toQString(*value).trimmed();
}

// A present number member; none when missing. Throws on another type.
std::optional<double> optionalNumber(const json &object, const char *key, const QString &path)
{
    const json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throwWrongType(path, "eine Zahl");
    return value->get<double>();
}

// An integral number member read exactly (a float is truncated); none when missing.
std::optional<qint64> optionalInteger(const json &object, const char *key, const QString &path)
{
    const json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throwWrongType(path, "eine Zahl");
    // A signed integer returns as is; an unsigned one above qint64's maximum clamps to it, so
    // 18446744073709551615 gives 9223372036854775807.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                      : qint64(u);
    }
    // A float is truncated toward zero (3.9 gives 3, -2.5 gives -2) and clamped at ±9.2e18, just
    // inside qint64's range, so the cast below cannot overflow.
    const double d = std::trunc(value->get<double>());
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

const json *optionalObject(const json &object, const char *key, const QString &path)
{
    const json *value = member(object, key);
    // A null member counts as present but is not an object, so "artifacts": null throws rather
    // than reading as missing.
    if (value && !value->is_object())
        throwWrongType(path, "ein Objekt");
    return value;
}

// The deepest nesting of arrays and objects in a JSON text, counting only brackets outside
// strings; stops counting once `limit` is passed. Runs before the parser so a nesting bomb
// never reaches it.
int nestingDepth(const QByteArray &text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside strings are ignored, so "[[[" as text adds nothing; a backslash marks the
    // next character, so an escaped quote does not end the string.
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            // Returns at the first level past the limit, so even a huge run of brackets is scanned
            // only up to limit+1.
            if (deepest > limit)
                return deepest;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

// Parsed numbers out of double range come back as infinities, which JSON cannot write back.
bool allNumbersFinite(const json &value)
{
    // Integer kinds are always finite; only floats need the check, and arrays and object values
    // are searched recursively.
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto &item : value)
            if (!allNumbersFinite(item))
                return false;
    }
    return true;
}

void appendString(QByteArray &out, const std::string &text)
{
    // Only the quote, the backslash and control bytes below 0x20 are escaped; every other byte,
    // including UTF-8 multibyte sequences, is copied unchanged.
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void appendCanonical(QByteArray &out, const json &value)
{
    // Writes compact JSON with no whitespace; the signer has to produce these same bytes, or no
    // signature will match.
    switch (value.type()) {
    case json::value_t::object: {
        // Sort by UTF-16 code units: a character above U+FFFF (a surrogate pair, D800–DBFF)
        // sorts before U+E000–U+FFFF, unlike in byte or code point order.
        std::vector<std::pair<std::u16string, json::const_iterator>> members;
        members.reserve(value.size());
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            const QString key = QString::fromStdString(it.key());
            // The UTF-16 form serves only as the sort key; the key is written in its original
            // UTF-8.
            members.emplace_back(std::u16string(reinterpret_cast<const char16_t *>(key.utf16()), key.size()), it);
        }
        // Sorting looks at keys alone, so the output does not depend on the order the members
        // arrived in.
        std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out.append('{');
        bool first = true;
        for (const auto &[key, it] : members) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, it.key());
            out.append(':');
            appendCanonical(out, it.value());
        }
        out.append('}');
        break;
    }
    case json::value_t::array: {
        out.append('[');
        bool first = true;
        for (const auto &item : value) {
            if (!first)
                out.append(',');
            first = false;
            appendCanonical(out, item);
        }
        out.append(']');
        break;
    }
    case json::value_t::string:
        appendString(out, value.get_ref<const std::string &>());
        break;
    case json::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        break;
    case json::value_t::number_integer:
        out.append(QByteArray::number(value.get<qint64>()));
        break;
    case json::value_t::number_unsigned:
        out.append(QByteArray::number(value.get<quint64>()));
        break;
    case json::value_t::number_float:
        // Shortest text that reads back to the same double; a whole number keeps ".0".
        out.append(QByteArray::fromStdString(value.dump()));
        break;
    default:
        // Null, and any other type, is written as null.
        out.append("null");
        break;
    }
}

QByteArray decodeBase64Strict(const QByteArray &text)
{
    // Four base64 characters yield at most three bytes; the extra three give room for an unpadded
    // tail, so a 44-character key text gets a 36-byte buffer.
    QByteArray bytes(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    size_t length = 0;
    const char *end = nullptr;
    // A zero return is not enough: the parse must also end at the text's last byte, so trailing or
    // unrecognised characters, whitespace included, make the result empty.
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()), size_t(bytes.size()), text.constData(),
                          size_t(text.size()), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.constData() + text.size())
        return {};
    bytes.truncate(qsizetype(length));
    return bytes;
}

bool sodiumReady()
{
    // sodium_init runs once, on the first call, and the local static's initialisation is
    // thread-safe; a failed init makes every verification false.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The integer of one version part: ASCII digits only, else 0.
qint64 versionPart(const QString &part)
{
    // At most 18 digits keeps value*10+digit below qint64's maximum; a longer part, an empty one
    // or any non-digit gives 0, so "3a" counts as 0.
    const QString digits = part.trimmed();
    if (digits.isEmpty() || digits.size() > 18)
        return 0;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::array<qint64, 3> versionParts(const QString &version)
{
    // Build metadata after '+' and any suffix after '-' are dropped, then up to three dot parts
    // are read: "1.4.2-rc1+abc" gives {1,4,2}, "2" gives {2,0,0}, a fourth part is ignored.
    QString core = version.section(u'+', 0, 0);
    core = core.section(u'-', 0, 0).trimmed();
    const QStringList parts = core.split(u'.');
    std::array<qint64, 3> out{0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        out[size_t(i)] = versionPart(parts[i]);
    return out;
}

} // namespace

std::optional<UpdateArtifact> UpdateArtifact::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    UpdateArtifact artifact;
    artifact.url = optionalString(object, "url", QStringLiteral("url"));
    // Lowercased here so a digest written in upper case still matches the engine's lowercase
    // comparison.
    artifact.sha256 = optionalString(object, "sha256", QStringLiteral("sha256")).toLower();
    artifact.size = optionalInteger(object, "size", QStringLiteral("size"));
    // Without url or sha256 the artifact is dropped; size stays optional.
    if (artifact.url.isEmpty() || artifact.sha256.isEmpty())
        return std::nullopt;
    return artifact;
}

std::optional<json> UpdateManifest::parseObject(const QByteArray &text)
{
    // Size and depth failures throw with a reason instead of returning none, and both are checked
    // before the parser sees the text.
    if (text.size() > maxManifestBytes)
        throw UpdateManifestError(QStringLiteral("Update-Manifest ist zu groß (%1 Bytes, höchstens %2)")
                                      .arg(text.size())
                                      .arg(maxManifestBytes)
                                      .toStdString());
    if (nestingDepth(text, maxManifestDepth) > maxManifestDepth)
        throw UpdateManifestError(
            QStringLiteral("Update-Manifest ist zu tief verschachtelt (mehr als %1 Ebenen)").arg(maxManifestDepth).toStdString());
    // With exceptions off, malformed text yields a discarded value, which is not an object, so the
    // result is none.
    json object = json::parse(text.cbegin(), text.cend(), nullptr, /*allow_exceptions=*/false);
    // Non-finite numbers are refused because appendCanonical could not write them back for the
    // signature check.
    if (!object.is_object() || !allNumbersFinite(object))
        return std::nullopt;
    return object;
}

std::optional<UpdateManifest> UpdateManifest::fromObject(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    UpdateManifest manifest;
    manifest.version = optionalString(object, "version", QStringLiteral("version"));
    if (manifest.version.isEmpty())
        return std::nullopt;

    if (const json *artifacts = optionalObject(object, "artifacts", QStringLiteral("artifacts"))) {
        for (auto it = artifacts->cbegin(); it != artifacts->cend(); ++it) {
            // Non-object entries are skipped quietly, but a wrongly typed url, sha256 or size
            // inside an object entry throws from UpdateArtifact::fromJson.
            if (!it.value().is_object())
                continue;
            if (auto artifact = UpdateArtifact::fromJson(it.value()))
                manifest.artifacts.insert_or_assign(QString::fromStdString(it.key()), std::move(*artifact));
        }
    }
    if (const json *rollout = optionalObject(object, "rollout", QStringLiteral("rollout"))) {
        if (const auto percent = optionalNumber(*rollout, "percent", QStringLiteral("rollout.percent"))) {
            // Truncated and clamped into int range: 33.7 gives 33, 1e12 gives INT_MAX; inRing
            // treats 100 and more as every device and 0 or less as none.
            const double truncated = std::trunc(*percent);
            manifest.percent = truncated >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                : truncated <= double(std::numeric_limits<int>::min())              ? std::numeric_limits<int>::min()
                                                                                    : int(truncated);
        }
        // The value is discarded: the call only makes a non-string ring throw. The same holds for
        // schema, channel and released below.
        optionalString(*rollout, "ring", QStringLiteral("rollout.ring"));
    }
    manifest.minUpgradeFrom = optionalString(object, "min_upgrade_from", QStringLiteral("min_upgrade_from"));
    manifest.signature = optionalString(object, "signature", QStringLiteral("signature"));
    optionalNumber(object, "schema", QStringLiteral("schema"));
    optionalString(object, "channel", QStringLiteral("channel"));
    optionalString(object, "released", QStringLiteral("released"));
    // The whole object, signature included, is kept so verifyManifestSignature can canonicalise it
    // again later.
    manifest.raw = object;
    return manifest;
}

// Parses without verifying; the engine verifies between parseObject and fromObject instead.
std::optional<UpdateManifest> UpdateManifest::parse(const QByteArray &text)
{
    const auto object = parseObject(text);
    if (!object)
        return std::nullopt;
    return fromObject(*object);
}

std::optional<UpdateArtifact> UpdateManifest::artifactFor(const QString &key) const
{
    const auto it = artifacts.find(key);
    if (it == artifacts.end())
        return std::nullopt;
    return it->second;
}

QByteArray canonicalSignedBytes(const json &raw)
{
    QByteArray out;
    // Only the top-level "signature" member is left out of the signed bytes; the copy leaves `raw`
    // untouched, and a nested "signature" stays signed.
    if (raw.is_object() && raw.contains("signature")) {
        json copy = raw;
        copy.erase("signature");
        appendCanonical(out, copy);
    } else {
        appendCanonical(out, raw);
    }
    return out;
}

bool verifySignature(const json &raw, const QString &signature, const QList<QByteArray> &publicKeys)
{
    try {
        const QByteArray text = signature.toUtf8();
        if (!text.startsWith(signaturePrefix) || !sodiumReady())
            return false;
        // After the prefix the text must be strict base64 of exactly crypto_sign_BYTES bytes, or
        // verification fails before any key is tried.
        const QByteArray bytes = decodeBase64Strict(text.mid(qsizetype(sizeof signaturePrefix) - 1));
        if (bytes.size() != crypto_sign_BYTES)
            return false;
        const QByteArray message = canonicalSignedBytes(raw);
        // Keys of the wrong length are skipped and the first key that verifies wins; an empty key
        // list always gives false.
        for (const QByteArray &key : publicKeys) {
            if (key.size() != crypto_sign_PUBLICKEYBYTES)
                continue;
            if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                            reinterpret_cast<const unsigned char *>(message.constData()),
                                            quint64(message.size()),
                                            reinterpret_cast<const unsigned char *>(key.constData()))
                == 0)
                return true;
        }
    } catch (...) {
    }
    // Reached on no matching key and also after any exception during conversion or
    // canonicalisation, which counts as an invalid signature.
    return false;
}

bool verifyObjectSignature(const json &raw, const QList<QByteArray> &publicKeys)
{
    if (!raw.is_object())
        return false;
    const auto it = raw.find("signature");
    if (it == raw.end() || !it->is_string())
        return false;
    // Trimmed the same way the engine trims, so surrounding whitespace in the signature text does
    // not fail it.
    return verifySignature(raw, toQString(*it).trimmed(), publicKeys);
}

bool verifyManifestSignature(const UpdateManifest &manifest, const QList<QByteArray> &publicKeys)
{
    return verifySignature(manifest.raw, manifest.signature, publicKeys);
}

QList<QByteArray> decodePublicKeys(const QStringList &base64Keys)
{
    QList<QByteArray> keys;
    for (const QString &text : base64Keys) {
        // Each key is decoded strictly, and one that fails or has the wrong length is dropped
        // silently; if none survive, the engine sees an empty list and switches updates off.
        const QByteArray key = decodeBase64Strict(text.trimmed().toUtf8());
        if (key.size() == crypto_sign_PUBLICKEYBYTES)
            keys.append(key);
    }
    return keys;
}

int compareVersions(const QString &a, const QString &b)
{
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    // The first differing part decides: "1.10.0" against "1.9.9" gives 1, while "1.2.3-rc1"
    // against "1.2.3" gives 0.
    for (size_t i = 0; i < 3; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

int deviceCohort(const QString &kennung)
{
    // Trimmed and lowercased first, so " AB12 " and "ab12" fall in the same cohort.
    const QByteArray digest =
        QCryptographicHash::hash(kennung.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256);
    const auto byte = [&](int i) { return quint32(static_cast<unsigned char>(digest[i])); };
    // The first four digest bytes are read big-endian and the top bit is masked so the value fits
    // in 31 bits; modulo 100 then gives a cohort from 0 to 99 that stays fixed for the device.
    const quint32 value = ((byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3)) & 0x7FFFFFFFu;
    return int(value % 100);
}

bool inRing(const QString &kennung, int percent)
{
    if (percent >= 100)
        return true;
    if (percent <= 0)
        return false;
    // With percent 25, cohorts 0 to 24 are in; raising the percent only ever adds devices.
    return deviceCohort(kennung) < percent;
}

QString statusName(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::none:
        return QStringLiteral("none");
    case UpdateStatus::blockedByMinUpgrade:
        return QStringLiteral("blockedByMinUpgrade");
    case UpdateStatus::notInRing:
        return QStringLiteral("notInRing");
    case UpdateStatus::noArtifact:
        return QStringLiteral("noArtifact");
    case UpdateStatus::eligible:
        return QStringLiteral("eligible");
    }
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("none");
}

UpdateDecision decide(const QString &kennung, const UpdateManifest &manifest, const QString &currentVersion,
                      const QString &key)
{
    UpdateDecision decision;
    // The order of the checks decides which status is reported; an equal version counts as nothing
    // newer.
    if (compareVersions(manifest.version, currentVersion) <= 0) {
        decision.status = UpdateStatus::none;
        decision.reason = QStringLiteral("keine neuere Version");
        return decision;
    }
    // An empty min_upgrade_from admits any installed version.
    if (!manifest.minUpgradeFrom.isEmpty() && compareVersions(currentVersion, manifest.minUpgradeFrom) < 0) {
        decision.status = UpdateStatus::blockedByMinUpgrade;
        decision.reason = QStringLiteral("installiert %1 setzt min_upgrade_from %2 voraus")
                              .arg(manifest.version, manifest.minUpgradeFrom);
        return decision;
    }
    if (!inRing(kennung, manifest.percent)) {
        decision.status = UpdateStatus::notInRing;
        decision.reason = QStringLiteral("Gerät nicht im Rollout-Ring");
        return decision;
    }
    auto artifact = manifest.artifactFor(key);
    if (!artifact) {
        decision.status = UpdateStatus::noArtifact;
        decision.reason = QStringLiteral("kein Artefakt für %1").arg(key);
        return decision;
    }
    // Eligible is the only status that comes with an artifact set.
    decision.status = UpdateStatus::eligible;
    decision.artifact = std::move(artifact);
    return decision;
}

} // namespace update_logic
