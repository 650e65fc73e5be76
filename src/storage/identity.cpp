/*
 * Converts the device identity and the force-Kennung history between structs and JSON, makes
 * random GUIDs and keeps the history list in order. Both readers go through optionalText, which
 * throws WrongType for a non-string text field; DeviceIdentity::fromJson turns that into nullopt,
 * while ForceKennungEntry::fromJson turns it into std::invalid_argument. The history helpers take
 * the list by value and return the changed copy.
 */
#include "identity.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

using json = nlohmann::ordered_json;

namespace {

// Marker thrown only by optionalText and caught in both fromJson functions, so it never leaves
// this file.
struct WrongType
{
};

// The trimmed text of `key`; nullopt when the key is missing or null. Throws WrongType for
// any other JSON type.
std::optional<QString> optionalText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw WrongType{};
    // Trimming makes a whitespace-only value empty, which the callers treat like a missing one.
    return QString::fromStdString(it->get_ref<const std::string &>()).trimmed();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

QString DeviceIdentity::effectiveKennung() const
{
    return useForceKennung && !forceKennung.isEmpty() ? forceKennung : kennung;
}

std::optional<DeviceIdentity> DeviceIdentity::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    try {
        DeviceIdentity identity;
        // value_or lets missing, null and blank Kennung all fail at the same isEmpty check.
        identity.kennung = optionalText(object, "Kennung").value_or(QString());
        if (identity.kennung.isEmpty())
            return std::nullopt;
        identity.forceKennung = optionalText(object, "ForceKennung").value_or(QString());
        const auto use = object.find("UseForceKennung");
        // A non-boolean value, such as the string "true" or the number 1, reads as false instead
        // of rejecting the record.
        identity.useForceKennung = use != object.end() && use->is_boolean() && use->get<bool>();
        identity.name = optionalText(object, "Name").value_or(QString());
        if (identity.name.isEmpty())
            identity.name = QStringLiteral("QIROPlayer");
        return identity;
    } catch (const WrongType &) {
        return std::nullopt;
    }
}

json DeviceIdentity::toJson() const
{
    return json{
        {"Kennung", utf8(kennung)},
        {"ForceKennung", utf8(forceKennung)},
        {"UseForceKennung", useForceKennung},
        {"Name", utf8(name)},
    };
}

std::optional<ForceKennungEntry> ForceKennungEntry::fromJson(const json &object)
{
    if (!object.is_object())
        throw std::invalid_argument("force history item is not an object");
    try {
        ForceKennungEntry entry;
        entry.kennung = optionalText(object, "Kennung").value_or(QString());
        if (entry.kennung.isEmpty())
            return std::nullopt;
        const auto at = object.find("ActivatedAt");
        if (at != object.end()) {
            // The unsigned check must come first, because is_number_integer is also true for
            // unsigned values. A value above the qint64 maximum, e.g. 2^63, becomes 0 instead of
            // turning negative. Floats and other types keep the default 0.
            if (at->is_number_unsigned()) {
                const auto value = at->get<std::uint64_t>();
                entry.activatedAt = value <= std::uint64_t(std::numeric_limits<qint64>::max())
                    ? qint64(value)
                    : 0;
            } else if (at->is_number_integer()) {
                entry.activatedAt = at->get<std::int64_t>();
            }
        }
        entry.bildschirmName = optionalText(object, "BildschirmName").value_or(QString());
        entry.mandantName = optionalText(object, "MandantName").value_or(QString());
        return entry;
    } catch (const WrongType &) {
        throw std::invalid_argument("force history item has a field of the wrong type");
    }
}

json ForceKennungEntry::toJson() const
{
    return json{
        {"Kennung", utf8(kennung)},
        {"ActivatedAt", activatedAt},
        {"BildschirmName", utf8(bildschirmName)},
        {"MandantName", utf8(mandantName)},
    };
}

namespace identity {

QString newGuid()
{
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), int(words.size()));
    std::array<quint8, 16> bytes;
    for (int i = 0; i < 16; ++i)
        bytes[i] = quint8(words[i / 4] >> (8 * (i % 4)));
    // The high nibble of byte 6 becomes 4 (the version), and the top two bits of byte 8 become 10
    // (the variant).
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40);
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80);

    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 4-2-2-2-6 bytes, each byte printed as
        // two zero-padded hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += u'-';
        out += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    return out;
}

QList<ForceKennungEntry> pushForceHistory(QList<ForceKennungEntry> history,
                                          const ForceKennungEntry &entry)
{
    const QString key = entry.kennung.toUpper();
    // With history [abc, XYZ] and entry "ABC", the result is [ABC, XYZ]. The resize then drops the
    // oldest entries from the end.
    QList<ForceKennungEntry> out{entry};
    for (ForceKennungEntry &old : history) {
        if (old.kennung.toUpper() != key)
            out.append(std::move(old));
    }
    if (out.size() > forceHistoryLimit)
        out.resize(forceHistoryLimit);
    return out;
}

QList<ForceKennungEntry> enrichForceHistory(QList<ForceKennungEntry> history,
                                            const QString &kennung, const QString &screenName,
                                            const QString &tenantName)
{
    const QString key = kennung.toUpper();
    for (ForceKennungEntry &entry : history) {
        if (entry.kennung.toUpper() != key)
            continue;
        if (!screenName.isEmpty())
            entry.bildschirmName = screenName;
        if (!tenantName.isEmpty())
            entry.mandantName = tenantName;
        // Stops at the first match, so any later entry with the same Kennung keeps its names.
        break;
    }
    return history;
}

} // namespace identity
