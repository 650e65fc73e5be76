#pragma once

// One proof-of-play event of an ad-hoc spot: the record the stage makes when a spot becomes
// visible or stops being visible, with its JSON form (the event buffer on disk) and its XML
// form (the SendEvents request).

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The identifiers of the ad-hoc spot an event is about. Each is a GUID, the zero GUID when
// unknown.
struct AdHocEventInfo
{
    QString adHocContentId = QStringLiteral("00000000-0000-0000-0000-000000000000");
    QString adHocContainerId = QStringLiteral("00000000-0000-0000-0000-000000000000");
    QString adHocBlockId = QStringLiteral("00000000-0000-0000-0000-000000000000");
    QString spotId = QStringLiteral("00000000-0000-0000-0000-000000000000");

    // Reads "AdHocContentId", "AdHocContainerId", "AdHocBlockId", "SpotId"; a key that is
    // missing or null gives the zero GUID, a number or boolean its text form. A value that is
    // not an object gives four zero GUIDs. Never throws.
    static AdHocEventInfo fromJson(const nlohmann::ordered_json &map);
    // The four keys in that order.
    nlohmann::ordered_json toJson() const;

    bool operator==(const AdHocEventInfo &) const = default;
};

// One proof-of-play event.
class PlayerEvent
{
public:
    static constexpr int start = 1; // the spot became visible
    static constexpr int end = 2;   // the spot stopped being visible

    // A new event: a fresh lower-case v4 GUID and the current UTC time unless given.
    PlayerEvent(AdHocEventInfo eventInfo, int eventType, std::optional<QString> eventId = std::nullopt,
                std::optional<QDateTime> eventTime = std::nullopt);

    QString eventId;
    QDateTime eventTime; // UTC, millisecond precision on the wire
    int eventType = 0;
    AdHocEventInfo eventInfo;

    // Reads one buffered entry. None when the value is not an object, "EventId" (trimmed) is
    // missing, not a text or empty, or holds a character that XML cannot carry (it could then
    // never be sent, and would block every later delivery). "EventTime" is read as ISO 8601 and
    // converted to UTC, `nowUtc` when missing or unparsable; "EventType" is a JSON number
    // truncated to an integer, 0 otherwise; "EventInfo" as AdHocEventInfo::fromJson.
    static std::optional<PlayerEvent> fromJson(const nlohmann::ordered_json &map,
                                               const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());

    // {"EventId", "EventTime" (UTC ISO 8601 with milliseconds and "Z"), "EventType", "EventInfo"}.
    nlohmann::ordered_json toJson() const;

    // One `PlayerEvent` element without whitespace between the tags. Values are XML-escaped
    // (for GUIDs, instants and numbers that changes nothing), so whatever an id loaded from
    // disk holds, the request stays well-formed and the server reads back the stored id.
    QString toXmlString() const;

    bool operator==(const PlayerEvent &) const = default;
};

namespace play_event {

inline const QString zeroGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

// The first GUID (8-4-4-4-12 hex digits) anywhere in the text, letter case unchanged; the zero
// GUID when there is no text or no GUID in it.
QString guidOrZero(const std::optional<QString> &text);

} // namespace play_event
