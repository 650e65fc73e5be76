/*
 * Converts proof-of-play events between their in-memory form, the JSON kept in the event buffer
 * and the XML element sent to the server. Reading is lenient for the ad-hoc ids, which fall back
 * to the zero GUID, but strict for the event id: an entry without a usable id is dropped, while a
 * missing time or type takes a default. Both writers emit the same four event fields in the same
 * order, and guidOrZero pulls a GUID out of arbitrary text for the ad-hoc ids.
 */
#include "play_event.h"

#include "storage/identity.h"
#include "storage/json_fields.h"
#include "storage/xml_text.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

using json = nlohmann::ordered_json;

namespace {

// Wraps already escaped text in an opening and closing tag and adds no escaping of its own;
// element("EventType", "2") gives "<EventType>2</EventType>".
QString element(const char *name, const QString &escapedValue)
{
    const QString n = QString::fromLatin1(name);
    return u'<' + n + u'>' + escapedValue + QStringLiteral("</") + n + u'>';
}

} // namespace

// --- AdHocEventInfo ------------------------------------------------------------------------

AdHocEventInfo AdHocEventInfo::fromJson(const json &map)
{
    // A default AdHocEventInfo already holds four zero GUIDs, so a value that is not an object
    // returns exactly that.
    AdHocEventInfo info;
    if (!map.is_object())
        return info;
    info.adHocContentId = json_fields::scalarText(map, "AdHocContentId").value_or(play_event::zeroGuid);
    info.adHocContainerId = json_fields::scalarText(map, "AdHocContainerId").value_or(play_event::zeroGuid);
    info.adHocBlockId = json_fields::scalarText(map, "AdHocBlockId").value_or(play_event::zeroGuid);
    info.spotId = json_fields::scalarText(map, "SpotId").value_or(play_event::zeroGuid);
    return info;
}

// nlohmann::ordered_json keeps insertion order, so the keys come out in the order they are
// assigned here.
json AdHocEventInfo::toJson() const
{
    json out = json::object();
    out["AdHocContentId"] = adHocContentId.toStdString();
    out["AdHocContainerId"] = adHocContainerId.toStdString();
    out["AdHocBlockId"] = adHocBlockId.toStdString();
    out["SpotId"] = spotId.toStdString();
    return out;
}

// --- PlayerEvent ---------------------------------------------------------------------------

PlayerEvent::PlayerEvent(AdHocEventInfo info, int type, std::optional<QString> id, std::optional<QDateTime> time)
    : eventId(id ? *id : identity::newGuid()),
      eventTime(time ? time->toUTC() : QDateTime::currentDateTimeUtc()),
      eventType(type),
      eventInfo(std::move(info))
{
}

std::optional<PlayerEvent> PlayerEvent::fromJson(const json &map, const QDateTime &nowUtc)
{
    if (!map.is_object())
        return std::nullopt;

    const auto idIt = map.find("EventId");
    // The id must be a JSON string: a numeric or boolean id drops the whole entry instead of being
    // converted.
    if (idIt == map.end() || !idIt->is_string())
        return std::nullopt;
    const QString id = QString::fromStdString(idIt->get_ref<const std::string &>()).trimmed();
    if (id.isEmpty() || !xml_text::carries(id))
        return std::nullopt;

    QDateTime time;
    const auto timeIt = map.find("EventTime");
    if (timeIt != map.end() && timeIt->is_string())
        time = QDateTime::fromString(QString::fromStdString(timeIt->get_ref<const std::string &>()).trimmed(),
                                     Qt::ISODateWithMs);
    // A parsed time keeps its instant but is moved to UTC, so 12:00 at +02:00 becomes 10:00 UTC;
    // an unparsable or missing time takes nowUtc.
    time = time.isValid() ? time.toUTC() : nowUtc.toUTC();

    int type = 0;
    const auto typeIt = map.find("EventType");
    if (typeIt != map.end() && typeIt->is_number()) {
        // The value is truncated and range-checked before the cast because converting NaN,
        // infinity or an out-of-range double to int is undefined. For example, 2.9 becomes 2 and
        // -1.5 becomes -1, while 1e12 or a text "2" leaves the type at 0.
        const double value = std::trunc(typeIt->get<double>());
        if (std::isfinite(value) && value >= std::numeric_limits<int>::min()
            && value <= std::numeric_limits<int>::max())
            type = int(value);
    }

    const auto infoIt = map.find("EventInfo");
    // A missing "EventInfo" and one that is not an object both end as four zero GUIDs.
    const AdHocEventInfo info = infoIt != map.end() ? AdHocEventInfo::fromJson(*infoIt) : AdHocEventInfo{};
    // The id and time are passed explicitly so the constructor generates neither a new GUID nor
    // the current time.
    return PlayerEvent(info, type, id, time);
}

json PlayerEvent::toJson() const
{
    json out = json::object();
    out["EventId"] = eventId.toStdString();
    out["EventTime"] = xml_text::isoUtc(eventTime).toStdString();
    out["EventType"] = eventType;
    out["EventInfo"] = eventInfo.toJson();
    return out;
}

QString PlayerEvent::toXmlString() const
{
    // Only the ids pass through escapeCarried; the time and type are inserted as produced by
    // isoUtc and QString::number. The child order matches toJson.
    const QString info = element("AdHocContentId", xml_text::escapeCarried(eventInfo.adHocContentId))
        + element("AdHocContainerId", xml_text::escapeCarried(eventInfo.adHocContainerId))
        + element("AdHocBlockId", xml_text::escapeCarried(eventInfo.adHocBlockId)) + element("SpotId", xml_text::escapeCarried(eventInfo.spotId));
    return element("PlayerEvent",
                   element("EventId", xml_text::escapeCarried(eventId)) + element("EventTime", xml_text::isoUtc(eventTime))
                       + element("EventType", QString::number(eventType)) + element("EventInfo", info));
}

// --- module functions ----------------------------------------------------------------------

namespace play_event {

QString guidOrZero(const std::optional<QString> &text)
{
    // Compiled once, and unanchored, so a GUID inside braces or other surrounding text is still
    // found.
    static const QRegularExpression guidRe(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    if (!text)
        return zeroGuid;
    const QRegularExpressionMatch m = guidRe.match(*text);
    // Only the first match is taken, with its letter case kept as written.
    return m.hasMatch() ? m.captured(0) : zeroGuid;
}

} // namespace play_event
