// Proof-of-play event records: their JSON and XML forms, how buffered entries are read back,
// and the identifiers taken from a spot's metadata.

#include "sync/player_events.h"
#include "sync/soap_messages.h"

#include <QRegularExpression>
#include <QTest>

#include <pugixml.hpp>

using json = nlohmann::ordered_json;

// QTest::addColumn and QFETCH need registered metatypes, so the json and std::optional<QString>
// data columns below cannot be declared without these two lines.
Q_DECLARE_METATYPE(json)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The value these tests expect wherever an identifier is absent, null, of the wrong type or holds
// no GUID.
const QString zero = QStringLiteral("00000000-0000-0000-0000-000000000000");

// The spot id is upper case while the other ids are lower case, so the JSON and XML checks also
// prove that the case of each id is kept.
AdHocEventInfo sampleInfo()
{
    AdHocEventInfo info;
    info.adHocContentId = QStringLiteral("11111111-aaaa-4bbb-8ccc-000000000001");
    info.adHocContainerId = QStringLiteral("22222222-aaaa-4bbb-8ccc-000000000002");
    info.adHocBlockId = QStringLiteral("33333333-aaaa-4bbb-8ccc-000000000003");
    info.spotId = QStringLiteral("44444444-AAAA-4BBB-8CCC-000000000004");
    return info;
}

// The 20 ms part makes the serialised time show a zero-padded fraction, ".020", before the Z.
const QDateTime sampleTime = QDateTime(QDate(2025, 3, 7), QTime(22, 59, 1, 20), Qt::UTC);

PlayerEvent sampleEvent()
{
    // The fixed id and time make both serialised forms fully predictable; PlayerEvent::end appears
    // as EventType 2 in them.
    return PlayerEvent(sampleInfo(), PlayerEvent::end, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                       sampleTime);
}

} // namespace

class TestPlayerEvents : public QObject
{
    Q_OBJECT

private slots:
    void newEventGetsFreshIdAndUtcNow();
    void jsonForm();
    void xmlForm();
    void xmlFormEscapesWhatADiskEntryHolds();
    void fromJson_data();
    void fromJson();
    void jsonRoundTrip();
    void guidOrZero_data();
    void guidOrZero();
};

void TestPlayerEvents::newEventGetsFreshIdAndUtcNow()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const PlayerEvent a(AdHocEventInfo{}, PlayerEvent::start);
    const PlayerEvent b(AdHocEventInfo{}, PlayerEvent::start);
    // Matches only lower-case hex with version digit 4 and variant digit 8, 9, a or b, so an id in
    // upper case or of another version fails.
    static const QRegularExpression v4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QVERIFY2(v4.match(a.eventId).hasMatch(), qPrintable(a.eventId));
    QVERIFY(a.eventId != b.eventId);
    QCOMPARE(a.eventTime.timeSpec(), Qt::UTC);
    QVERIFY(a.eventTime >= before && a.eventTime <= QDateTime::currentDateTimeUtc());
    // A default AdHocEventInfo carries the zero GUID in its identifiers, not an empty string.
    QCOMPARE(a.eventInfo.spotId, zero);

    // A given local time is kept as the same instant.
    const QDateTime local(QDate(2025, 3, 8), QTime(0, 1), Qt::OffsetFromUTC, 3600);
    // 00:01 on 8 March at +3600 s is 23:01 UTC on 7 March, so the constructor converts the instant
    // to UTC and does not merely relabel it.
    QCOMPARE(PlayerEvent(AdHocEventInfo{}, 1, QStringLiteral("x"), local).eventTime,
             QDateTime(QDate(2025, 3, 7), QTime(23, 1), Qt::UTC));
}

void TestPlayerEvents::jsonForm()
{
    // ordered_json keeps keys in insertion order, so comparing the whole dump as a string also
    // checks the key order: EventId, EventTime, EventType, then EventInfo.
    QCOMPARE(QString::fromStdString(sampleEvent().toJson().dump()),
             QStringLiteral("{\"EventId\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
                            "\"EventTime\":\"2025-03-07T22:59:01.020Z\",\"EventType\":2,"
                            "\"EventInfo\":{\"AdHocContentId\":\"11111111-aaaa-4bbb-8ccc-000000000001\","
                            "\"AdHocContainerId\":\"22222222-aaaa-4bbb-8ccc-000000000002\","
                            "\"AdHocBlockId\":\"33333333-aaaa-4bbb-8ccc-000000000003\","
                            "\"SpotId\":\"44444444-AAAA-4BBB-8CCC-000000000004\"}}"));
}

void TestPlayerEvents::xmlForm()
{
    QCOMPARE(sampleEvent().toXmlString(),
             QStringLiteral("<PlayerEvent><EventId>0f8fad5b-d9cb-469f-a165-70867728950e</EventId>"
                            "<EventTime>2025-03-07T22:59:01.020Z</EventTime><EventType>2</EventType>"
                            "<EventInfo><AdHocContentId>11111111-aaaa-4bbb-8ccc-000000000001</AdHocContentId>"
                            "<AdHocContainerId>22222222-aaaa-4bbb-8ccc-000000000002</AdHocContainerId>"
                            "<AdHocBlockId>33333333-aaaa-4bbb-8ccc-000000000003</AdHocBlockId>"
                            "<SpotId>44444444-AAAA-4BBB-8CCC-000000000004</SpotId></EventInfo></PlayerEvent>"));
}

// An id or identifier read from a buffer file may hold anything. The request must stay
// well-formed and carry the id the buffer holds, so that the server's acknowledgement matches it.
void TestPlayerEvents::xmlFormEscapesWhatADiskEntryHolds()
{
    // The id contains a closing and an opening tag plus a bare ampersand; left unescaped, it would
    // add a second EventId element or make the document ill-formed.
    const QString oddId = QStringLiteral("a</EventId><EventId>b & c");
    AdHocEventInfo info;
    // U+0001 is not allowed in XML 1.0; the last check expects it to be removed from the spot id
    // while the angle brackets survive as escaped text.
    info.spotId = QStringLiteral("<x>\x01");
    const PlayerEvent event(info, 1, oddId, sampleTime);

    // The event is sent through the same envelope and body builders as a real request, so escaping
    // is checked in the full document.
    const QByteArray body = soap::envelope(soap::sendEventsBody(QStringLiteral("urn:x"), {event.toXmlString()})).toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(body.constData(), size_t(body.size()));
    QVERIFY2(parsed, parsed.description());
    const pugi::xml_node pe = doc.select_node("//PlayerEvent").node();
    // Exactly one EventId child proves that the tags inside the id stayed text.
    QCOMPARE(std::distance(pe.children("EventId").begin(), pe.children("EventId").end()), 1);
    // After pugixml unescapes the text, it must equal the id exactly, because the server
    // acknowledges by this value.
    QCOMPARE(QString::fromUtf8(pe.child("EventId").text().get()), oddId);
    QCOMPARE(QString::fromUtf8(pe.child("EventInfo").child("SpotId").text().get()), QStringLiteral("<x>"));
}

void TestPlayerEvents::fromJson_data()
{
    QTest::addColumn<json>("entry");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("contentId");
    QTest::addColumn<QString>("spotId");

    // Stands in as the fallback time that fromJson gives entries whose EventTime is missing or
    // unusable; fromJson() passes the same value.
    const QDateTime now(QDate(2025, 3, 8), QTime(0, 1, 2, 3), Qt::UTC);
    const QDateTime t(QDate(2025, 3, 7), QTime(22, 59, 1, 20), Qt::UTC);
    const json info = {{"AdHocContentId", "c"}, {"AdHocContainerId", "k"}, {"AdHocBlockId", "b"}, {"SpotId", "s"}};
    // Builds a complete entry, then applies each override: a discarded value erases its key, any
    // other value replaces it.
    const auto entry = [&](json fields) {
        json e = {{"EventId", "id-1"}, {"EventTime", "2025-03-07T22:59:01.020Z"}, {"EventType", 1}, {"EventInfo", info}};
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it.value().is_discarded())
                e.erase(it.key());
            else
                e[it.key()] = it.value();
        }
        return e;
    };
    // A discarded json value never comes out of parsing, so it can safely mark a key to be removed
    // from the entry.
    const json drop = json(json::value_t::discarded);

    QTest::newRow("complete") << entry({}) << true << "id-1" << t << 1 << "c" << "s";
    // Whitespace around the id, including the tab, is trimmed before the id is kept.
    QTest::newRow("id trimmed") << entry({{"EventId", "  id-2\t"}}) << true << "id-2" << t << 1 << "c" << "s";
    QTest::newRow("no id: dropped") << entry({{"EventId", drop}}) << false << "" << QDateTime() << 0 << "" << "";
    QTest::newRow("blank id: dropped") << entry({{"EventId", "  "}}) << false << "" << QDateTime() << 0 << "" << "";
    QTest::newRow("null id: dropped") << entry({{"EventId", nullptr}}) << false << "" << QDateTime() << 0 << "" << "";
    // Unlike the spot id in xmlFormEscapesWhatADiskEntryHolds, which only loses its control
    // character, an id XML cannot carry drops the whole entry.
    QTest::newRow("id XML cannot carry: dropped")
        << entry({{"EventId", "id\x02"}}) << false << "" << QDateTime() << 0 << "" << "";
    QTest::newRow("no time: now") << entry({{"EventTime", drop}}) << true << "id-1" << now << 1 << "c" << "s";
    QTest::newRow("unparsable time: now") << entry({{"EventTime", "gestern"}}) << true << "id-1" << now << 1 << "c" << "s";
    QTest::newRow("time not a text: now") << entry({{"EventTime", 12345}}) << true << "id-1" << now << 1 << "c" << "s";
    // 00:59:01.020 at +02:00 is 22:59:01.020 UTC on the day before, the same instant as t.
    QTest::newRow("offset converted to UTC")
        << entry({{"EventTime", "2025-03-08T00:59:01.020+02:00"}}) << true << "id-1" << t << 1 << "c" << "s";
    // Seven fraction digits, .0200000, are still read as 20 ms.
    QTest::newRow("seven fraction digits")
        << entry({{"EventTime", "2025-03-07T22:59:01.0200000Z"}}) << true << "id-1" << t << 1 << "c" << "s";
    // 2.9 becomes 2, so a fractional type is truncated, not rounded.
    QTest::newRow("type truncated") << entry({{"EventType", 2.9}}) << true << "id-1" << t << 2 << "c" << "s";
    QTest::newRow("type missing: 0") << entry({{"EventType", drop}}) << true << "id-1" << t << 0 << "c" << "s";
    // A numeric string is not converted: the type falls back to 0, just as when it is missing.
    QTest::newRow("type as text: 0") << entry({{"EventType", "2"}}) << true << "id-1" << t << 0 << "c" << "s";
    // 1e300 does not fit in an int, so the type becomes 0 instead of overflowing.
    QTest::newRow("type out of range: 0") << entry({{"EventType", 1e300}}) << true << "id-1" << t << 0 << "c" << "s";
    QTest::newRow("info not an object: zeros")
        << entry({{"EventInfo", "c"}}) << true << "id-1" << t << 1 << zero << zero;
    QTest::newRow("info missing: zeros") << entry({{"EventInfo", drop}}) << true << "id-1" << t << 1 << zero << zero;
    // AdHocContentId is null and SpotId is missing; both become the zero GUID.
    QTest::newRow("info key null or missing: zero")
        << entry({{"EventInfo", {{"AdHocContentId", nullptr}}}}) << true << "id-1" << t << 1 << zero << zero;
    // Non-string scalars are kept as their JSON text: 42 gives "42", true gives "true".
    QTest::newRow("info number as text")
        << entry({{"EventInfo", {{"AdHocContentId", 42}, {"SpotId", true}}}}) << true << "id-1" << t << 1 << "42"
        << "true";
    QTest::newRow("not an object: dropped") << json::array({1}) << false << "" << QDateTime() << 0 << "" << "";
}

void TestPlayerEvents::fromJson()
{
    QFETCH(json, entry);
    QFETCH(bool, kept);
    const QDateTime now(QDate(2025, 3, 8), QTime(0, 1, 2, 3), Qt::UTC);
    const std::optional<PlayerEvent> event = PlayerEvent::fromJson(entry, now);
    QCOMPARE(event.has_value(), kept);
    if (!kept)
        return;
    QTEST(event->eventId, "id");
    QTEST(event->eventTime, "time");
    // Whatever offset the entry had, the kept time is always in UTC.
    QCOMPARE(event->eventTime.timeSpec(), Qt::UTC);
    QTEST(event->eventType, "type");
    QTEST(event->eventInfo.adHocContentId, "contentId");
    QTEST(event->eventInfo.spotId, "spotId");
}

void TestPlayerEvents::jsonRoundTrip()
{
    const PlayerEvent event = sampleEvent();
    // Uses fromJson without a fallback time; this works because the sample has a valid EventTime.
    const auto back = PlayerEvent::fromJson(json::parse(event.toJson().dump()));
    QVERIFY(back);
    QCOMPARE(*back, event);
}

void TestPlayerEvents::guidOrZero_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QString>("expected");
    // Mixed case is used so the rows can check that the match is returned exactly as written.
    const QString g = QStringLiteral("9F3B2C10-aaaa-4bbb-8ccc-0123456789AB");
    QTest::newRow("none") << std::optional<QString>() << zero;
    QTest::newRow("empty") << std::optional<QString>(QString()) << zero;
    QTest::newRow("exact, case kept") << std::optional<QString>(g) << g;
    // The GUID is found inside braces and a file-name tail, so the search is for a substring, not
    // the whole text.
    QTest::newRow("inside other characters")
        << std::optional<QString>(QStringLiteral("{") + g + QStringLiteral("}_Aktion.xap")) << g;
    QTest::newRow("first of two")
        << std::optional<QString>(g + QStringLiteral(" 11111111-2222-3333-4444-555555555555")) << g;
    // The first group has seven hex digits instead of eight, so there is no match at all.
    QTest::newRow("group too short") << std::optional<QString>(QStringLiteral("9F3B2C1-aaaa-4bbb-8ccc-0123456789AB"))
                                     << zero;
    QTest::newRow("not hex") << std::optional<QString>(QStringLiteral("9F3B2C1G-aaaa-4bbb-8ccc-0123456789AB"))
                             << zero;
}

void TestPlayerEvents::guidOrZero()
{
    QFETCH(std::optional<QString>, text);
    QTEST(play_event::guidOrZero(text), "expected");
}

QTEST_GUILESS_MAIN(TestPlayerEvents)
#include "test_player_events.moc"
