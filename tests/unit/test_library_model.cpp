/*
 * Unit tests for the library model's JSON readers. They cover list flattening, grouping spots by
 * region, rejecting wrongly typed Head and Body parts, parsing ad-hoc blocks with their ids and
 * time windows, the lenient integer, date, sound and colour readers, and a Library with an empty
 * manifest. Helpers turn JSON text into values and turn RegionSpots into a compact
 * "region=src,src" text, so a whole result compares as one string. Most ad-hoc cases share one
 * playlist on 2026-01-05, with a window of 08:00–10:00 in R1 and 09:00–09:30 in R2.
 */
#include "library/model.h"

#include <QTest>

using namespace model;

// Registers std::optional<qint64> so it can serve as a QTest column type in asInt_data.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

Json j(const char *text)
{
    return Json::parse(text);
}

// dump writes compact JSON without spaces, which the expected strings in asMapList_data rely on.
QString dump(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// Region → comma-separated "Source" of its spots, for compact comparisons.
QString sources(const RegionSpots &content)
{
    // The expected strings follow RegionSpots' iteration order; for example, the empty region id
    // comes before 17.
    QStringList out;
    for (const auto &[region, spots] : content) {
        QStringList names;
        for (const Spot &spot : spots)
            names << spot.source;
        out << region + "=" + names.join(u',');
    }
    return out.join(u' ');
}

// Fixed date for every at() time; QDateTime built from a date and a time alone uses local time.
const QDate day(2026, 1, 5);

QDateTime at(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(day, QTime(h, m, s, ms));
}

// A playlist with one ad-hoc block from 08:00 to 10:00 on `day` in region R1.
Json adHocPlaylist()
{
    // R1's block lists its parts in arrays and spells NeedStartTime with underscore names and a
    // text hour. R2's block is a single object with numeric ids, so both shapes and both key
    // spellings are read.
    return j(R"({"Body": {"Exclusives": [{"Pars": [{"Sequenzen": [
      {"Region": "R1", "Content": [{"Source": "Regulär"}],
       "AdHocContent": [{"AdHocContainerId": "K", "Year": 2026, "Month": 1, "Day": 5,
         "CanStartTime": {"Hours": 8, "Minutes": 0, "Seconds": 0, "Milliseconds": 0},
         "NeedStartTime": {"_hours": "10", "_minutes": 0},
         "Containers": {"Id": "C", "ContentList": [{"Id": "E1", "Xap": {"Source": "Aktion", "FileSource": "F1"}}]}}]},
      {"Region": "R2", "AdHocContent": {"Year": 2026, "Month": 1, "Day": 5,
         "CanStartTime": {"Hours": 9}, "NeedStartTime": {"Hours": 9, "Minutes": 30},
         "Containers": {"Id": 7, "ContentList": {"Id": 8, "Xap": {"Source": "Eil"}}}}}
    ]}]}]}})");
}

} // namespace

class TestLibraryModel : public QObject
{
    Q_OBJECT

private slots:
    void asMapList_data();
    void asMapList();
    void contentByRegion_data();
    void contentByRegion();
    void wrongKindsFailTheSelection_data();
    void wrongKindsFailTheSelection();
    void adHocSpotsCarryTheirIds();
    void adHocIds_data();
    void adHocIds();
    void spotSettings();
    void adHocSelection_data();
    void adHocSelection();
    void blockWithoutDateIsListedButNeverActive();
    void adHocDateTime_data();
    void adHocDateTime();
    void asInt_data();
    void asInt();
    void sectorSoundOn_data();
    void sectorSoundOn();
    void qztColor_data();
    void qztColor();
    void libraryWithoutManifestKeys();
};

// asMapList keeps only the top-level objects of a list and does not search nested lists. It wraps
// a lone object into a one-element list and gives an empty list for anything else.
void TestLibraryModel::asMapList_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("list keeps only objects") << R"([{"a": 1}, 2, "x", null, [{"b": 1}], {"c": 3}])" << R"([{"a":1},{"c":3}])";
    QTest::newRow("one object is a list of one") << R"({"a": 1})" << R"([{"a":1}])";
    QTest::newRow("text is no list") << R"("Layouts")" << "[]";
    QTest::newRow("null is empty") << "null" << "[]";
}

// The results are collected into a JSON array, so the whole list compares as dumped text.
void TestLibraryModel::asMapList()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    Json list = Json::array();
    for (const Json &m : model::asMapList(Json::parse(value.toStdString())))
        list.push_back(m);
    QCOMPARE(dump(list), expected);
}

// Sequences from all Pars are joined per region in document order. A sequence without Region takes
// its first spot's Region for all of its spots, and numeric ids become text. Sequences and spots
// that are not objects are skipped, and a missing Body or an Exclusives that is not a container
// gives nothing.
void TestLibraryModel::contentByRegion_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sequences of one region add up in document order")
        << R"({"Body": {"Exclusives": [{"Pars": [{"Sequenzen": [
              {"Region": "A", "Content": [{"Source": "a1"}, {"Source": "a2"}]},
              {"Region": "B", "Content": [{"Source": "b1"}]}]},
              {"Sequenzen": [{"Region": "A", "Content": {"Source": "a3"}}]}]}]}})"
        << "A=a1,a2,a3 B=b1";
    QTest::newRow("without Region the first spot's Region counts")
        << R"({"Body": {"Exclusives": {"Pars": {"Sequenzen": [
              {"Content": [{"Source": "x", "Region": "R"}, {"Source": "y", "Region": "Q"}]}]}}}})"
        << "R=x,y";
    QTest::newRow("numeric region ids become text; no region at all is the empty id")
        << R"({"Body": {"Exclusives": [{"Pars": [{"Sequenzen": [
              {"Region": 17, "Content": [{"Source": "n"}]}, {"Content": [{"Source": "e"}]}]}]}]}})"
        << "=e 17=n";
    QTest::newRow("empty content and non-object members are skipped")
        << R"({"Body": {"Exclusives": [{"Pars": [{"Sequenzen": [
              {"Region": "A", "Content": []}, "Sequenz", {"Region": "B", "Content": [3, {"Source": "b"}]}]}]}]}})"
        << "B=b";
    QTest::newRow("no Body: nothing") << R"({"Head": {}})" << "";
    QTest::newRow("Exclusives of the wrong kind count as none") << R"({"Body": {"Exclusives": "x"}})" << "";
}

void TestLibraryModel::contentByRegion()
{
    QFETCH(QString, playlist);
    QFETCH(QString, expected);
    QCOMPARE(sources(model::contentByRegion(Json::parse(playlist.toStdString()))), expected);
}

// Unlike Exclusives, a wrong kind under Body, Head or Head.Switch raises ContentError with a
// German message naming the key.
void TestLibraryModel::wrongKindsFailTheSelection_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QString>("error");
    QTest::newRow("text under Body") << R"({"Body": "Text"})" << R"(Playlist fehlerhaft: "Body" ist kein Objekt)";
    QTest::newRow("list under Body") << R"({"Body": [{"Exclusives": []}]})" << R"(Playlist fehlerhaft: "Body" ist kein Objekt)";
    QTest::newRow("text under Head") << R"({"Head": "Text"})" << R"(Playlist fehlerhaft: "Head" ist kein Objekt)";
    QTest::newRow("number under Switch") << R"({"Head": {"Switch": 4}})" << R"(Playlist fehlerhaft: "Switch" ist kein Objekt)";
}

// All three readers run in one try block, so a row passes whichever of them throws; a row where
// nothing throws leaves got empty and fails.
void TestLibraryModel::wrongKindsFailTheSelection()
{
    QFETCH(QString, playlist);
    QFETCH(QString, error);
    const Json doc = Json::parse(playlist.toStdString());
    QString got;
    try {
        model::layoutOf(doc);
        RegionSpots content = model::contentByRegion(doc);
        model::mergeActiveAdHoc(content, doc, at(9, 0));
    } catch (const ContentError &e) {
        got = e.message();
    }
    QCOMPARE(got, error);
}

// adHocByRegion lists both R1 and R2. None of the ids K, C, E1, F1, 7 and 8 is a GUID, so each
// becomes the zero GUID and the event info equals a default AdHocEventInfo.
void TestLibraryModel::adHocSpotsCarryTheirIds()
{
    const auto byRegion = model::adHocByRegion(adHocPlaylist());
    QCOMPARE(byRegion.size(), size_t(2));
    const AdHocInsert &r1 = byRegion.at("R1").front();
    QCOMPARE(r1.canStart, std::optional<QDateTime>(at(8, 0)));
    QCOMPARE(r1.needStart, std::optional<QDateTime>(at(10, 0))); // second names, text number
    // The ids travel with the spot; texts that hold no GUID give the zero GUID.
    const Spot &aktion = r1.spots.front();
    QCOMPARE(aktion.source, QStringLiteral("Aktion"));
    QVERIFY(aktion.adHoc);
    QCOMPARE(*aktion.adHoc, AdHocEventInfo{});
    QCOMPARE(byRegion.at("R2").front().spots.front().source, QStringLiteral("Eil"));
    QVERIFY(byRegion.at("R2").front().spots.front().adHoc);
    // The regular spot of the same sequence is no ad-hoc spot.
    QVERIFY(!model::contentByRegion(adHocPlaylist()).at("R1").front().adHoc);

    // A block without spots is kept when it has a start time, dropped without one.
    QVERIFY(model::parseAdHoc(j(R"({"Year": 2026, "Month": 1, "Day": 5, "Containers": {"ContentList": {"Id": "x"}}})")));
    // The only entry's Xap is not an object, so it yields no spot; with no date either, the block
    // is dropped.
    QVERIFY(!model::parseAdHoc(j(R"({"Containers": {"ContentList": {"Id": "x", "Xap": "kein Objekt"}}})")));
}

void TestLibraryModel::adHocIds_data()
{
    // The values of the entry's "Id", the block's "AdHocContainerId", the container's "Id" and
    // the Xap's "FileSource" (absent when null in the table's "missing" sense: not written).
    QTest::addColumn<QString>("block"); // JSON with the four values in that order under "v"
    QTest::addColumn<QStringList>("ids"); // content, container, block, spot

    // Four distinct GUID-shaped values, so each row can show which field every value lands in.
    const QString c = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
    const QString k = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
    const QString b = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    const QString s = QStringLiteral("dddddddd-0000-4000-8000-000000000004");
    const QString zero = play_event::zeroGuid;
    const auto row = [](const QString &v) { return QStringLiteral(R"({"v": [%1]})").arg(v); };

    QTest::newRow("all four") << row(QStringLiteral(R"("%1", "%2", "%3", "%4")").arg(c, k, b, s))
                              << QStringList{c, k, b, s};
    // A GUID inside other text is still picked out, while a key left unwritten gives the zero
    // GUID.
    QTest::newRow("GUID inside other characters")
        << row(QStringLiteral(R"("Content %1.xap", null, null, null)").arg(c)) << QStringList{c, zero, zero, zero};
    QTest::newRow("empty value") << row(QStringLiteral(R"("", "", "", "%1")").arg(s))
                                 << QStringList{zero, zero, zero, s};
    // Values that are not text give the zero GUID, numbers included.
    QTest::newRow("null, numbers and objects") << row(QStringLiteral(R"(null, 7, {}, 12)"))
                                               << QStringList{zero, zero, zero, zero};
}

// The block is built from the row, and a null in the row leaves the key out. v[0] goes to the
// entry Id, v[1] to AdHocContainerId, v[2] to the container Id and v[3] to the Xap FileSource. The
// expected order is content, container, block and spot, so the container's Id feeds adHocBlockId
// and FileSource feeds spotId.
void TestLibraryModel::adHocIds()
{
    QFETCH(QString, block);
    QFETCH(QStringList, ids);
    const Json v = Json::parse(block.toStdString())["v"];
    Json xap = {{"Source", "S"}};
    if (!v[3].is_null())
        xap["FileSource"] = v[3];
    Json entry = {{"Xap", xap}};
    if (!v[0].is_null())
        entry["Id"] = v[0];
    Json container = {{"ContentList", Json::array({entry})}};
    if (!v[2].is_null())
        container["Id"] = v[2];
    Json adHoc = {{"Containers", container}};
    if (!v[1].is_null())
        adHoc["AdHocContainerId"] = v[1];

    // The block has no date fields, yet parseAdHoc returns a value because it carries a spot.
    const std::optional<AdHocInsert> insert = model::parseAdHoc(adHoc);
    QVERIFY(insert);
    QCOMPARE(insert->spots.size(), size_t(1));
    const std::optional<AdHocEventInfo> &info = insert->spots.front().adHoc;
    QVERIFY(info);
    QCOMPARE((QStringList{info->adHocContentId, info->adHocContainerId, info->adHocBlockId, info->spotId}), ids);
}

// A numeric Source becomes the text "12", a null setting is absent and the number 1 reads as "1".
// A _adHocContentId key on a plain spot does not make it an ad-hoc spot.
void TestLibraryModel::spotSettings()
{
    // Missing and null are none; other values count by their text form.
    const Spot spot = Spot::fromJson(
        j(R"({"Source": 12, "TransIn": "FadeIn2s", "fill": null, "alignH": "Left", "alignVFullscreen": 1,
             "_adHocContentId": "aaaaaaaa-0000-4000-8000-000000000001"})"));
    QCOMPARE(spot.source, QStringLiteral("12"));
    QCOMPARE(spot.transIn, std::optional<QString>(QStringLiteral("FadeIn2s")));
    QVERIFY(!spot.fill);
    QCOMPARE(spot.alignH, std::optional<QString>(QStringLiteral("Left")));
    QVERIFY(!spot.alignV);
    QCOMPARE(spot.alignVFullscreen, std::optional<QString>(QStringLiteral("1")));
    QVERIFY(!spot.adHoc);
}

// Both window ends count as inside: 08:00 and 10:00 include R1's spot, while 07:59:59.999 and
// 10:00:00.001 do not. The boundary is the next window start or end strictly after now across both
// regions: 08:00 at 07:59:59.999, 09:00 at 08:00, 09:30 at 09:00, and none from 10:00 on.
void TestLibraryModel::adHocSelection_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("content");   // after mergeActiveAdHoc
    QTest::addColumn<QDateTime>("boundary"); // nextAdHocBoundary over both regions; invalid: none
    QTest::newRow("before the window") << at(7, 59, 59, 999) << "R1=Regulär" << at(8, 0);
    QTest::newRow("window opens, inclusive") << at(8, 0) << "R1=Regulär,Aktion" << at(9, 0);
    QTest::newRow("both windows, R2 created") << at(9, 0) << "R1=Regulär,Aktion R2=Eil" << at(9, 30);
    QTest::newRow("window closes, inclusive") << at(10, 0) << "R1=Regulär,Aktion" << QDateTime();
    QTest::newRow("one millisecond after") << at(10, 0, 0, 1) << "R1=Regulär" << QDateTime();
}

// mergeActiveAdHoc appends the active ad-hoc spots after a region's regular ones and creates a
// region that had none, as R2 shows.
void TestLibraryModel::adHocSelection()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, content);
    QFETCH(QDateTime, boundary);
    const Json playlist = adHocPlaylist();
    RegionSpots spots = model::contentByRegion(playlist);
    model::mergeActiveAdHoc(spots, playlist, now);
    QCOMPARE(sources(spots), content);

    // Inserts from all regions are flattened, so the boundary covers R1 and R2 together.
    std::vector<AdHocInsert> all;
    for (const auto &[region, inserts] : model::adHocByRegion(playlist))
        all.insert(all.end(), inserts.begin(), inserts.end());
    QCOMPARE(model::nextAdHocBoundary(all, now).value_or(QDateTime()), boundary);
}

// Without Year the block has no start times, so it is never active and adds no boundary, yet
// adHocByRegion still lists it.
void TestLibraryModel::blockWithoutDateIsListedButNeverActive()
{
    const Json playlist = j(R"({"Body": {"Exclusives": {"Pars": {"Sequenzen": {
        "Content": [{"Source": "s", "Region": "R"}],
        "AdHocContent": [{"Month": 1, "Day": 5, "CanStartTime": {"Hours": 0}, "NeedStartTime": {"Hours": 23},
                          "Containers": {"ContentList": {"Xap": {"Source": "Ohne Jahr"}}}}]}}}}})");
    const auto byRegion = model::adHocByRegion(playlist);
    // No "Region" on the sequence: ad-hoc blocks go under the empty id (no fallback to spots).
    QCOMPARE(byRegion.size(), size_t(1));
    const AdHocInsert &insert = byRegion.at(QString()).front();
    QCOMPARE(insert.spots.size(), size_t(1));
    QVERIFY(!insert.canStart && !insert.needStart);
    QVERIFY(model::activeAdHocSpots(byRegion.at(QString()), at(12, 0)).empty());
    QVERIFY(!model::nextAdHocBoundary(byRegion.at(QString()), at(0, 0)));
}

// The date comes from Year, Month and Day, and the time from the object under the given key. Each
// part may overflow or underflow into the next unit: hour 24 on Jan 31 is Feb 1 00:00, Feb 31 2026
// is Mar 3, and day 0 of March is Feb 28. Parts read like asInt (5.9 gives 5, " 1" gives 1), and
// the capitalised key beats the underscore form. A missing, null or unparsable date part gives
// none, while an unparsable time part counts as 0.
void TestLibraryModel::adHocDateTime_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QDateTime>("expected"); // invalid: none
    QTest::newRow("plain") << R"({"Year": 2026, "Month": 1, "Day": 5, "T": {"Hours": 8, "Minutes": 30, "Seconds": 15, "Milliseconds": 250}})"
                           << QDateTime(QDate(2026, 1, 5), QTime(8, 30, 15, 250));
    QTest::newRow("hour 24 is midnight of the next day") << R"({"Year": 2026, "Month": 1, "Day": 31, "T": {"Hours": 24}})"
                                                         << QDateTime(QDate(2026, 2, 1), QTime(0, 0));
    QTest::newRow("90 minutes carry into the hour") << R"({"Year": 2026, "Month": 3, "Day": 1, "T": {"Hours": 1, "Minutes": 90}})"
                                                    << QDateTime(QDate(2026, 3, 1), QTime(2, 30));
    QTest::newRow("1000 ms carry into the second") << R"({"Year": 2026, "Month": 3, "Day": 1, "T": {"Seconds": 59, "Milliseconds": 1000}})"
                                                   << QDateTime(QDate(2026, 3, 1), QTime(0, 1));
    QTest::newRow("month 13 is January of the next year") << R"({"Year": 2025, "Month": 13, "Day": 2, "T": {}})"
                                                          << QDateTime(QDate(2026, 1, 2), QTime(0, 0));
    QTest::newRow("day 31 of February runs into March") << R"({"Year": 2026, "Month": 2, "Day": 31, "T": {}})"
                                                        << QDateTime(QDate(2026, 3, 3), QTime(0, 0));
    QTest::newRow("day 0 is the last day of the month before") << R"({"Year": 2026, "Month": 3, "Day": 0, "T": {}})"
                                                               << QDateTime(QDate(2026, 2, 28), QTime(0, 0));
    QTest::newRow("negative minutes borrow from the day") << R"({"Year": 2026, "Month": 1, "Day": 5, "T": {"Minutes": -1}})"
                                                          << QDateTime(QDate(2026, 1, 4), QTime(23, 59));
    QTest::newRow("parts as text, second names") << R"({"Year": "2026", "Month": " 1", "Day": 5.9, "T": {"_hours": "7", "_seconds": 3}})"
                                                 << QDateTime(QDate(2026, 1, 5), QTime(7, 0, 3));
    QTest::newRow("first name wins over second") << R"({"Year": 2026, "Month": 1, "Day": 5, "T": {"Hours": 6, "_hours": 7}})"
                                                 << QDateTime(QDate(2026, 1, 5), QTime(6, 0));
    QTest::newRow("time that is not an object is midnight") << R"({"Year": 2026, "Month": 1, "Day": 5, "T": "08:00"})"
                                                            << QDateTime(QDate(2026, 1, 5), QTime(0, 0));
    QTest::newRow("unparsable hour counts 0") << R"({"Year": 2026, "Month": 1, "Day": 5, "T": {"Hours": "acht", "Minutes": 5}})"
                                              << QDateTime(QDate(2026, 1, 5), QTime(0, 5));
    QTest::newRow("missing year: none") << R"({"Month": 1, "Day": 5, "T": {}})" << QDateTime();
    QTest::newRow("unparsable day: none") << R"({"Year": 2026, "Month": 1, "Day": "fünf", "T": {}})" << QDateTime();
    QTest::newRow("null month: none") << R"({"Year": 2026, "Month": null, "Day": 5})" << QDateTime();
}

void TestLibraryModel::adHocDateTime()
{
    QFETCH(QString, block);
    QFETCH(QDateTime, expected);
    QCOMPARE(model::adHocDateTime(Json::parse(block.toStdString()), "T").value_or(QDateTime()), expected);
}

// asInt truncates reals toward zero and accepts trimmed decimal text. It refuses text with a
// fraction, hex text, booleans, null and reals outside qint64.
void TestLibraryModel::asInt_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<std::optional<qint64>>("expected");
    QTest::newRow("integer") << "42" << std::optional<qint64>(42);
    QTest::newRow("real: integer part") << "5.9" << std::optional<qint64>(5);
    QTest::newRow("negative real toward zero") << "-5.9" << std::optional<qint64>(-5);
    QTest::newRow("decimal text") << R"(" -12 ")" << std::optional<qint64>(-12);
    QTest::newRow("text with a fraction") << R"("1.5")" << std::optional<qint64>();
    QTest::newRow("hexadecimal text") << R"("0x10")" << std::optional<qint64>();
    QTest::newRow("flag") << "true" << std::optional<qint64>();
    QTest::newRow("null") << "null" << std::optional<qint64>();
    QTest::newRow("real beyond 64 bits") << "1e300" << std::optional<qint64>();
}

void TestLibraryModel::asInt()
{
    QFETCH(QString, value);
    QFETCH(std::optional<qint64>, expected);
    QCOMPARE(model::asInt(Json::parse(value.toStdString())), expected);
}

// Only a JSON true, or the text "true" in any case, turns sound on; 1 and an absent key leave it
// off.
void TestLibraryModel::sectorSoundOn_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("on");
    QTest::newRow("true") << R"({"Sound": true})" << true;
    QTest::newRow("text in any case") << R"({"Sound": "TRUE"})" << true;
    QTest::newRow("false") << R"({"Sound": false})" << false;
    QTest::newRow("1 is not true") << R"({"Sound": 1})" << false;
    QTest::newRow("absent") << R"({})" << false;
}

void TestLibraryModel::sectorSoundOn()
{
    QFETCH(QString, region);
    QFETCH(bool, on);
    QCOMPARE(model::sectorSoundOn(Json::parse(region.toStdString())), on);
}

// Six digits get alpha FF, eight digits read as alpha then red, green and blue, the "#" is
// optional and case is ignored. Three digits are not expanded: "#fff" is taken as the number 0xFFF
// with alpha 0.
void TestLibraryModel::qztColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("argb");
    QTest::newRow("six digits are opaque") << "#0BBBD8" << true << 0xFF0BBBD8u;
    QTest::newRow("eight digits, alpha first") << "#80DD3C17" << true << 0x80DD3C17u;
    QTest::newRow("without #") << "121415" << true << 0xFF121415u;
    QTest::newRow("lower case") << "#ff49c451" << true << 0xFF49C451u;
    QTest::newRow("three digits: alpha 0") << "#fff" << true << 0x00000FFFu;
    QTest::newRow("not hexadecimal") << "#GG0000" << false << 0u;
    QTest::newRow("colour name") << "red" << false << 0u;
    QTest::newRow("only #") << "#" << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
}

void TestLibraryModel::qztColor()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, argb);
    const auto color = model::qztColor(text);
    // bool(color) checks that a colour was read; argb is compared only for valid rows.
    QCOMPARE(bool(color), valid);
    if (valid)
        QCOMPARE(color->argb(), quint32(argb));
}

// A Library with an empty manifest object gets an empty start playlist, empty playlists and nav,
// and a 3840×2160 canvas, and its lookups return false or empty. navHtmlPath and screenPath are
// static and only put fixed folder prefixes before the name.
void TestLibraryModel::libraryWithoutManifestKeys()
{
    Library lib(LocalSource(QStringLiteral("/nirgendwo")), Json::object());
    QCOMPARE(lib.startPlaylist(), QString());
    QCOMPARE(dump(lib.playlists()), QStringLiteral("{}"));
    QCOMPARE(dump(lib.nav()), QStringLiteral("{}"));
    QCOMPARE(lib.canvasW(), 3840.0);
    QCOMPARE(lib.canvasH(), 2160.0);
    QVERIFY(!lib.hasPlaylist(QStringLiteral("Start")));
    QVERIFY(!lib.bundle(QStringLiteral("Willkommen")));
    QCOMPARE(Library::navHtmlPath(QStringLiteral("7a3e")), QStringLiteral("/content/Navigation/7a3e.html"));
    QCOMPARE(Library::screenPath(QStringLiteral("bg.jpg")), QStringLiteral("/Screens/bg.jpg"));
}

QTEST_GUILESS_MAIN(TestLibraryModel)
#include "test_library_model.moc"
