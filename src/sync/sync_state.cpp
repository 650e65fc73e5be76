/*
 * Reads and writes a screen data root's sync state file as JSON. read sorts the outcome into
 * missing, unreadable or file, then fills each known key found in the file and collects the
 * wrong-typed ones; toJson writes every key back in a fixed order with defaults, and write hands
 * that text to atomic_file.
 */
#include "sync_state.h"

#include "storage/atomic_file.h"
#include "storage/screen_layout.h"
#include "storage/xml_text.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using Json = nlohmann::ordered_json;

// The value of `key` when it is there and not null.
const Json *valueOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // A null value is treated like a missing key, so it leaves the field absent and is never
    // reported as wrong-typed.
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

} // namespace

SyncState SyncState::read(const QString &folder)
{
    SyncState state;
    QFile file(ScreenLayout{folder}.stateFile());
    if (!file.exists())
        return state;
    // Set before opening so that every early return below reports unreadable rather than missing.
    state.source = Source::unreadable;
    if (!file.open(QIODevice::ReadOnly))
        return state;
    const QByteArray bytes = file.readAll();
    // With exceptions off, malformed text yields a discarded value instead of throwing, which
    // keeps read from throwing on bad input.
    const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return state;
    state.source = Source::file;

    const auto text = [&](const char *key, std::optional<QString> &field) {
        if (const Json *value = valueOf(json, key)) {
            if (value->is_string())
                field = QString::fromStdString(value->get<std::string>());
            else
                state.wrongTyped << QString::fromLatin1(key);
        }
    };
    // Walking the file's own keys makes wrongTyped follow the file's order; keys not handled here
    // are ignored.
    for (const auto &item : json.items()) {
        const std::string &key = item.key();
        if (key == "Version") {
            if (const Json *value = valueOf(json, "Version")) {
                if (value->is_number_integer())
                    state.version = value->get<qint64>();
                else if (value->is_number())
                    state.version = qint64(std::trunc(value->get<double>()));
                else
                    state.wrongTyped << QStringLiteral("Version");
            }
        } else if (key == "MandantId") {
            text("MandantId", state.mandantId);
        } else if (key == "BildschirmName") {
            text("BildschirmName", state.bildschirmName);
        } else if (key == "MandantName") {
            text("MandantName", state.mandantName);
        } else if (key == "Kennung") {
            text("Kennung", state.kennung);
        } else if (key == "FirstSyncComplete") {
            if (const Json *value = valueOf(json, "FirstSyncComplete"))
                state.firstSyncComplete = value->is_boolean() && value->get<bool>();
        } else if (key == "LastSync") {
            std::optional<QString> when;
            // A non-string LastSync lands in wrongTyped through the text helper; a string that
            // does not parse leaves lastSync absent without being reported.
            text("LastSync", when);
            if (when) {
                const QDateTime parsed = QDateTime::fromString(*when, Qt::ISODateWithMs);
                if (parsed.isValid())
                    state.lastSync = parsed;
            }
        }
    }
    return state;
}

QDateTime SyncState::lastWritten(const QString &folder)
{
    const QFileInfo info(ScreenLayout{folder}.stateFile());
    return info.exists() ? info.lastModified() : QDateTime();
}

QByteArray SyncState::toJson() const
{
    // ordered_json keeps insertion order, so the keys come out in the order they are assigned
    // here.
    Json json = Json::object();
    json["Version"] = version.value_or(0);
    json["MandantId"] = mandantId.value_or(QString()).toStdString();
    json["BildschirmName"] = bildschirmName.value_or(QString()).toStdString();
    json["MandantName"] = mandantName.value_or(QString()).toStdString();
    json["Kennung"] = kennung.value_or(QString()).toStdString();
    json["FirstSyncComplete"] = firstSyncComplete.value_or(false);
    json["LastSync"] = lastSync ? xml_text::isoLocal(*lastSync).toStdString() : std::string();
    return QByteArray::fromStdString(json.dump());
}

QString SyncState::write(const QString &folder) const
{
    return atomic_file::write(ScreenLayout{folder}.stateFile(), toJson());
}
