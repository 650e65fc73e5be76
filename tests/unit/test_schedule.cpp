/*
 * Tests the decoding of hours XML by hours_decoding into DayTime, WeekSchedule and
 * SignageOsSchedule, and those types' time queries. The helpers build XML from compact specs and
 * pass it with a decoder to schedule_time::fromXmlText. week and windows dereference the result,
 * so they rely on decoding succeeding. initTestCase sets the process time zone before any test
 * runs, so the daylight-saving rows meet real clock changes. Expected times come from
 * schedule_time::at and iso, and an empty result is compared as a null QDateTime.
 */
#include "hours/week_schedule.h"
#include "sync/hours_decoding.h"

#include <QTest>

#include <ctime>

#include "support/schedule_time.h"

using schedule_time::at;
using schedule_time::dayNumber;
using schedule_time::iso;
using schedule_time::longDayNames;
using schedule_time::shortDayNames;

class TestSchedule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void dayTimeFromXml_data();
    void dayTimeFromXml();
    void dayTimeText_data();
    void dayTimeText();
    void weekScheduleFromXml_data();
    void weekScheduleFromXml();
    void weekScheduleFromNullNode();
    void deepNestingIsRead_data();
    void deepNestingIsRead();
    void occurrences_data();
    void occurrences();
    void occurrencesAcrossDaylightSaving_data();
    void occurrencesAcrossDaylightSaving();

    void windowsFromXml_data();
    void windowsFromXml();
    void windowsFromNullNode();
    void windowDecision_data();
    void windowDecision();
    void windowAcrossDaylightSaving_data();
    void windowAcrossDaylightSaving();
    void signatureIgnoresOrderButNotContent();
};

namespace {

using schedule_time::fromXmlText;



// "Mon=07:00 Sat=25:30:10 Sun=nie" as a weekly table element.
QString weekXml(const QString &spec)
{
    // Turns each space-separated "Day=value" entry into one child element. Its name comes from
    // longDayNames at dayNumber minus one, so dayNumber counts from 1. "nie" writes only IsNever
    // true. Any other value is split on ':' and missing minutes or seconds become "0", so
    // "Mon=07:00" gives Hours 07, Minutes 00, Seconds 0. An empty spec gives an empty root
    // element.
    QString xml = QStringLiteral("<StartupTimes>");
    for (const QString &entry : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList kv = entry.split(QLatin1Char('='));
        const QString day = QString::fromLatin1(longDayNames[dayNumber(kv.at(0)) - 1]);
        if (kv.at(1) == QLatin1String("nie")) {
            xml += QStringLiteral("<%1><IsNever>true</IsNever></%1>").arg(day);
            continue;
        }
        const QStringList hms = kv.at(1).split(QLatin1Char(':'));
        xml += QStringLiteral("<%1><IsNever>false</IsNever><Hours>%2</Hours><Minutes>%3</Minutes>"
                              "<Seconds>%4</Seconds></%1>")
                   .arg(day, hms.value(0), hms.value(1, QStringLiteral("0")), hms.value(2, QStringLiteral("0")));
    }
    return xml + QStringLiteral("</StartupTimes>");
}

WeekSchedule week(const QString &spec)
{
    // Dereferences the optional unchecked; only used with specs that decode to a schedule.
    return *fromXmlText(weekXml(spec), hours_decoding::weekScheduleFromXml);
}

// One window element: days like "Mon,Fri", times and volume as given ("" leaves the child out).
QString windowXml(const QString &days, const QString &on, const QString &off, const QString &volume = {})
{
    QString xml = QStringLiteral("<SignageOsOnOffTime>");
    if (!days.isEmpty()) {
        xml += QStringLiteral("<Weekdays>");
        // Each comma-separated day becomes its own <string> element, untrimmed, so " Mon " reaches
        // the decoder with its blanks.
        for (const QString &d : days.split(QLatin1Char(',')))
            xml += QStringLiteral("<string>%1</string>").arg(d);
        xml += QStringLiteral("</Weekdays>");
    }
    if (!on.isEmpty())
        xml += QStringLiteral("<TimeOn>%1</TimeOn>").arg(on);
    if (!off.isEmpty())
        xml += QStringLiteral("<TimeOff>%1</TimeOff>").arg(off);
    if (!volume.isEmpty())
        xml += QStringLiteral("<Volume>%1</Volume>").arg(volume);
    return xml + QStringLiteral("</SignageOsOnOffTime>");
}

SignageOsSchedule windows(const QStringList &windowElements)
{
    // All window elements go under one SignageOsTimes root, in the given order.
    return *fromXmlText(QStringLiteral("<SignageOsTimes>") + windowElements.join(QString())
                            + QStringLiteral("</SignageOsTimes>"),
                        hours_decoding::signageOsScheduleFromXml);
}



// A default QDateTime is null. Rows expecting "nothing" use it, and the tests turn an empty
// optional into the same value with value_or(QDateTime()).
const QDateTime none;

} // namespace

// Runs once before every other test slot, so the time zone holds for the whole run.
void TestSchedule::initTestCase()
{
    // Local time must have daylight-saving changes for the tests across them to mean anything.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library reread TZ. The check converts a summer-time instant and expects
    // local midnight, which only holds once the Berlin rules are in effect.
    tzset();
    QCOMPARE(iso("2025-03-31T00:00:00+02:00").toLocalTime().time(), QTime(0, 0));
}

// --- DayTime and WeekSchedule ------------------------------------------------------------

void TestSchedule::dayTimeFromXml_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("isNever");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<qint64>("seconds");

    // IsNever is false only when its text, trimmed and in any case, reads "false"; any other text
    // or a missing element means never. Missing or unparsable numbers become 0 and are not
    // range-checked. Namespace prefixes are dropped. Of repeated children the first wins, and only
    // direct children are read.
    QTest::newRow("all fields")
        << "<Monday><IsNever>false</IsNever><Hours>7</Hours><Minutes>5</Minutes><Seconds>9</Seconds></Monday>"
        << false << 7LL << 5LL << 9LL;
    QTest::newRow("IsNever false in any case with blanks is used")
        << "<Monday><IsNever> FaLsE </IsNever><Hours>19</Hours></Monday>" << false << 19LL << 0LL << 0LL;
    QTest::newRow("IsNever true is never") << "<Monday><IsNever>true</IsNever><Hours>7</Hours></Monday>" << true
                                           << 7LL << 0LL << 0LL;
    QTest::newRow("IsNever other text is never")
        << "<Monday><IsNever>0</IsNever><Hours>7</Hours></Monday>" << true << 7LL << 0LL << 0LL;
    QTest::newRow("IsNever missing is never") << "<Monday><Hours>7</Hours></Monday>" << true << 7LL << 0LL << 0LL;
    QTest::newRow("unparsable and missing numbers are 0")
        << "<Monday><IsNever>false</IsNever><Hours>seven</Hours><Minutes></Minutes></Monday>" << false << 0LL
        << 0LL << 0LL;
    QTest::newRow("numbers without range limits")
        << "<Monday><IsNever>false</IsNever><Hours>25</Hours><Minutes>90</Minutes><Seconds>-5</Seconds></Monday>"
        << false << 25LL << 90LL << -5LL;
    QTest::newRow("namespace prefixes are ignored")
        << "<d:Monday xmlns:d='urn:x'><d:IsNever>false</d:IsNever><d:Hours>6</d:Hours></d:Monday>" << false << 6LL
        << 0LL << 0LL;
    QTest::newRow("first child of a name counts")
        << "<Monday><IsNever>false</IsNever><Hours>6</Hours><Hours>8</Hours></Monday>" << false << 6LL << 0LL
        << 0LL;
    QTest::newRow("grandchildren do not count")
        << "<Monday><IsNever>false</IsNever><X><Hours>6</Hours></X></Monday>" << false << 0LL << 0LL << 0LL;
    // All text below a child joins in document order, CDATA included, before parsing. Hours
    // gathers " 1", "2", "3", "4", "5 " into " 12345 ", which parses to 12345. Minutes finds "4"
    // two levels down.
    QTest::newRow("text below a child joins in document order")
        << "<Monday><IsNever>f<i>al</i><![CDATA[s]]>e</IsNever>"
           "<Hours> 1<b>2<c/></b><![CDATA[3]]><d><e>4</e><f/></d>5 </Hours><Minutes><m><n>4</n></m></Minutes></Monday>"
        << false << 12345LL << 4LL << 0LL;
}

void TestSchedule::dayTimeFromXml()
{
    QFETCH(QString, xml);
    // fromXmlText returns whatever the decoder returns: a plain DayTime here, an optional for the
    // schedule decoders.
    const DayTime day = fromXmlText(xml, hours_decoding::dayTimeFromXml);
    QTEST(day.isNever, "isNever");
    QTEST(day.hours, "hours");
    QTEST(day.minutes, "minutes");
    QTEST(day.seconds, "seconds");
}

void TestSchedule::dayTimeText_data()
{
    QTest::addColumn<DayTime>("day");
    QTest::addColumn<QString>("expected");

    // A never day prints "nie" whatever its fields hold. Otherwise each field is padded to at
    // least two digits and wider values are kept whole.
    QTest::newRow("never") << DayTime{true, 7, 0, 0} << "nie";
    QTest::newRow("two digits each") << DayTime{false, 7, 5, 9} << "07:05:09";
    QTest::newRow("midnight") << DayTime{false, 0, 0, 0} << "00:00:00";
    QTest::newRow("wider values are not cut") << DayTime{false, 125, 0, 0} << "125:00:00";
}

void TestSchedule::dayTimeText()
{
    QFETCH(DayTime, day);
    QTEST(day.toText(), "expected");
}

void TestSchedule::weekScheduleFromXml_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasAnyTime");

    // toText lists days from Sunday with two-letter names. "-" marks a day with no element and
    // "nie" a never day. hasAnyTime is true only if some day has a real time.
    QTest::newRow("days land on their weekday, Sunday first")
        << weekXml("Mon=07:00 Sun=08:30:15 Sat=nie")
        << "Week[Su=08:30:15 Mo=07:00:00 Tu=- We=- Th=- Fr=- Sa=nie]" << true;
    QTest::newRow("empty element has no time") << "<StartupTimes/>"
                                                << "Week[Su=- Mo=- Tu=- We=- Th=- Fr=- Sa=-]" << false;
    QTest::newRow("only never days have no time")
        << weekXml("Mon=nie Tue=nie") << "Week[Su=- Mo=nie Tu=nie We=- Th=- Fr=- Sa=-]" << false;
    // Day elements must match the English names exactly, so "Montag" and lowercase "monday" are
    // ignored. A second Friday is ignored too. The root element's own name is not checked.
    QTest::newRow("first element of a day counts, unknown names are ignored")
        << "<Endzeiten><Friday><IsNever>false</IsNever><Hours>19</Hours></Friday>"
           "<Friday><IsNever>false</IsNever><Hours>20</Hours></Friday>"
           "<Montag><IsNever>false</IsNever><Hours>1</Hours></Montag>"
           "<monday><IsNever>false</IsNever><Hours>1</Hours></monday></Endzeiten>"
        << "Week[Su=- Mo=- Tu=- We=- Th=- Fr=19:00:00 Sa=-]" << true;
    QTest::newRow("prefixed day names count")
        << "<a:ShutDownTimes xmlns:a='urn:x'><a:Tuesday><a:IsNever>false</a:IsNever><a:Hours>22</a:Hours>"
           "</a:Tuesday></a:ShutDownTimes>"
        << "Week[Su=- Mo=- Tu=22:00:00 We=- Th=- Fr=- Sa=-]" << true;
}

void TestSchedule::weekScheduleFromXml()
{
    QFETCH(QString, xml);
    const std::optional<WeekSchedule> schedule = fromXmlText(xml, hours_decoding::weekScheduleFromXml);
    QVERIFY(schedule);
    QTEST(schedule->toText(), "text");
    QTEST(schedule->hasAnyTime(), "hasAnyTime");
}

void TestSchedule::weekScheduleFromNullNode()
{
    // A null node decodes to nullopt for both schedule types, unlike an empty root element, which
    // gives an empty schedule.
    QVERIFY(!hours_decoding::weekScheduleFromXml(pugi::xml_node()));
    QVERIFY(!hours_decoding::signageOsScheduleFromXml(pugi::xml_node()));
}

void TestSchedule::deepNestingIsRead_data()
{
    // A million levels of elements around a value: reading the text must not recurse (the
    // stack would overflow on every sync of such an answer).
    constexpr int depth = 1'000'000;
    // Wraps the value in depth levels of <a>. The reserve of 7 characters per level covers "<a>"
    // plus "</a>".
    const auto nested = [](const QString &value) {
        QString xml;
        xml.reserve(depth * 7 + value.size());
        for (int i = 0; i < depth; ++i)
            xml += QStringLiteral("<a>");
        xml += value;
        for (int i = 0; i < depth; ++i)
            xml += QStringLiteral("</a>");
        return xml;
    };
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("text"); // WeekSchedule::toText or SignageOsSchedule::signature

    QTest::newRow("startup times: hours deep down")
        << "<StartupTimes><Monday><IsNever>false</IsNever><Hours>" + nested(QStringLiteral("7"))
               + "</Hours><Minutes>30</Minutes></Monday></StartupTimes>"
        << "Week[Su=- Mo=07:30:00 Tu=- We=- Th=- Fr=- Sa=-]";
    // The deep "1" and the "5" after the nested element join into "15" in document order.
    QTest::newRow("startup times: text after a deep element still counts")
        << "<StartupTimes><Friday><IsNever>false</IsNever><Hours>" + nested(QStringLiteral("1"))
               + "5</Hours></Friday></StartupTimes>"
        << "Week[Su=- Mo=- Tu=- We=- Th=- Fr=15:00:00 Sa=-]";
    // A signature is "days:on-off@volume". Days are numbers from Monday as 1, times are seconds
    // from day start, and "-" means missing. Here Tue is 2, 08:00 is 28800 and 18:00 is 64800,
    // with no volume.
    QTest::newRow("on/off windows: time and weekday deep down")
        << "<SignageOsTimes><SignageOsOnOffTime><Weekdays><string>" + nested(QStringLiteral("Tue"))
               + "</string></Weekdays><TimeOn>" + nested(QStringLiteral("08:00"))
               + "</TimeOn><TimeOff>18:00</TimeOff></SignageOsOnOffTime></SignageOsTimes>"
        << "2:28800-64800@-";
}

void TestSchedule::deepNestingIsRead()
{
    QFETCH(QString, xml);
    // Chooses the decoder and the text to compare from the root element each row starts with.
    if (xml.startsWith(QLatin1String("<StartupTimes>"))) {
        const std::optional<WeekSchedule> schedule = fromXmlText(xml, hours_decoding::weekScheduleFromXml);
        QVERIFY(schedule);
        QTEST(schedule->toText(), "text");
    } else {
        const std::optional<SignageOsSchedule> schedule = fromXmlText(xml, hours_decoding::signageOsScheduleFromXml);
        QVERIFY(schedule);
        QTEST(schedule->signature(), "text");
    }
}

void TestSchedule::occurrences_data()
{
    QTest::addColumn<QString>("schedule");
    QTest::addColumn<QDateTime>("t");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QDateTime>("next");

    // lastOccurrence returns the latest switch at or before t and nextOccurrence the earliest
    // strictly after it. Hours past 24 carry into the next day, so Sun=25:00 falls on Monday
    // 01:00. Never days and absent days give no switch.
    QTest::newRow("between two days") << "Mon=07:00 Wed=07:00" << at("Tue 12:00") << at("Mon 07:00")
                                      << at("Wed 07:00");
    QTest::newRow("a switch exactly at t is the last, not the next")
        << "Mon=07:00 Wed=07:00" << at("Mon 07:00") << at("Mon 07:00") << at("Wed 07:00");
    QTest::newRow("one second before a switch")
        << "Mon=07:00" << at("Mon 06:59:59") << at("prevMon 07:00") << at("Mon 07:00");
    QTest::newRow("a single weekly time is found a week back and ahead")
        << "Mon=07:00" << at("Mon 07:00:01") << at("Mon 07:00") << at("nextMon 07:00");
    QTest::newRow("never days are skipped")
        << "Mon=07:00 Tue=nie Wed=nie" << at("Wed 12:00") << at("Mon 07:00") << at("nextMon 07:00");
    QTest::newRow("25 hours is 01:00 of the next day")
        << "Sun=25:00" << at("Sun 23:00") << at("prevSun 00:00").addSecs(25 * 3600) << at("nextMon 01:00");
    QTest::newRow("a late time of yesterday is the last")
        << "Sun=25:00" << at("nextMon 02:00") << at("nextMon 01:00") << at("nextSun 00:00").addSecs(25 * 3600);
    // Minutes and seconds add up without limits: 0 h + 90 min + 30 s = 01:30:30.
    QTest::newRow("seconds and minutes above their range add up")
        << "Tue=0:90:30" << at("Tue 12:00") << at("Tue 01:30:30") << at("nextTue 01:30:30");
    QTest::newRow("only never days give nothing") << "Mon=nie Sun=nie" << at("Wed 12:00") << none << none;
    QTest::newRow("empty table gives nothing") << "" << at("Wed 12:00") << none << none;
    // 2^62 hours times 3600 exceeds the signed 64-bit seconds range, so the time is dropped rather
    // than wrapped around.
    QTest::newRow("an hour count beyond 64-bit seconds gives nothing, not a wrapped time")
        << "Mon=4611686018427387904" << at("Wed 12:00") << none << none;
    // A million hours from Monday's start lies far ahead of t. No occurrence falls at or before t,
    // so last is empty and only next exists.
    QTest::newRow("a far but representable hour count is kept")
        << "Mon=1000000" << at("Mon 12:00") << none << at("Mon 00:00").addSecs(1000000LL * 3600);
}

void TestSchedule::occurrences()
{
    QFETCH(QString, schedule);
    QFETCH(QDateTime, t);
    const WeekSchedule w = week(schedule);
    // An empty optional becomes a null QDateTime, to match none.
    QTEST(w.lastOccurrence(t).value_or(QDateTime()), "last");
    QTEST(w.nextOccurrence(t).value_or(QDateTime()), "next");
}

void TestSchedule::occurrencesAcrossDaylightSaving_data()
{
    // Day starts move by 24 h of elapsed time, so a day start reached across a change lies one
    // hour away from local midnight and takes the weekday of that instant.
    // 30 March 2025: 02:00 CET -> 03:00 CEST; 26 October 2025: 03:00 CEST -> 02:00 CET.
    QTest::addColumn<QString>("schedule");
    QTest::addColumn<QDateTime>("t");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QDateTime>("next");

    QTest::newRow("spring: Monday's own day start is local midnight")
        << "Mon=07:00" << iso("2025-03-31T03:00:00+02:00") << iso("2025-03-25T06:00:00+01:00")
        << iso("2025-03-31T07:00:00+02:00");
    // From Saturday's midnight, two steps of 24 h cross the lost hour and reach Monday 01:00
    // summer time, so Monday's 07:00 comes at 08:00.
    QTest::newRow("spring: Monday seen from Saturday is an hour late")
        << "Mon=07:00" << iso("2025-03-29T12:00:00+01:00") << iso("2025-03-24T07:00:00+01:00")
        << iso("2025-03-31T08:00:00+02:00");
    QTest::newRow("spring: back from Monday, day starts fall on 23:00 and Saturday's time lands on Sunday")
        << "Sat=07:00" << iso("2025-03-31T12:00:00+02:00") << iso("2025-03-30T07:00:00+02:00")
        << iso("2025-04-05T07:00:00+02:00");
    QTest::newRow("spring: back from Monday, Sunday's time lands on the Monday before")
        << "Sun=07:00" << iso("2025-03-31T12:00:00+02:00") << iso("2025-03-24T06:00:00+01:00")
        << iso("2025-04-06T07:00:00+02:00");
    // Back from Monday's midnight, 48 h cross the 25-hour Sunday and reach Saturday 01:00 summer
    // time, so Saturday's 07:00 comes at 08:00.
    QTest::newRow("autumn: Saturday seen from Monday is an hour late")
        << "Sat=07:00" << iso("2025-10-27T06:00:00+01:00") << iso("2025-10-25T08:00:00+02:00")
        << iso("2025-11-01T07:00:00+01:00");
    // Monday 00:00 winter time minus 24 h is Sunday 01:00 summer time. Adding 00:30 gives 01:30.
    QTest::newRow("autumn: Sunday's day start is 01:00 summer time")
        << "Sun=00:30" << iso("2025-10-27T12:00:00+01:00") << iso("2025-10-26T01:30:00+02:00")
        << iso("2025-11-02T00:30:00+01:00");
    QTest::newRow("autumn: ahead from Saturday, day starts fall on 23:00 and Monday's time lands on Tuesday")
        << "Mon=07:00" << iso("2025-10-25T12:00:00+02:00") << iso("2025-10-20T07:00:00+02:00")
        << iso("2025-10-28T06:00:00+01:00");
}

void TestSchedule::occurrencesAcrossDaylightSaving()
{
    QFETCH(QString, schedule);
    QFETCH(QDateTime, t);
    const WeekSchedule w = week(schedule);
    QTEST(w.lastOccurrence(t).value_or(QDateTime()), "last");
    QTEST(w.nextOccurrence(t).value_or(QDateTime()), "next");
}

// --- SignageOsSchedule -------------------------------------------------------------------

void TestSchedule::windowsFromXml_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("hasAnyWindow");

    // A window counts as active only with at least one day and both times. hasAnyWindow is true if
    // any window is active. Example: Mon,Tue with 22:00 = 79200 s, 06:00 = 21600 s and volume 30
    // gives "1,2:79200-21600@30".
    QTest::newRow("complete window")
        << "<SignageOsTimes>" + windowXml("Mon,Tue", "22:00", "06:00", "30") + "</SignageOsTimes>"
        << "1,2:79200-21600@30" << true;
    // Tokens are trimmed and matched in any case, but only as three-letter English names, so
    // "Montag" and "sa" are dropped. "7" is read as 7 hours = 25200 s, and 19:30:15 is 70215 s.
    QTest::newRow("day tokens are trimmed and case-free, others are ignored")
        << "<SignageOsTimes>" + windowXml(" Mon ,SUN,Montag,sa,fri", "7", "19:30:15") + "</SignageOsTimes>"
        << "1,5,7:25200-70215@-" << true;
    // Only the text of element children of Weekdays forms tokens, so the bare "Mon" is ignored.
    // Days from every Weekdays element are merged, giving Wed = 3 and Fri = 5.
    QTest::newRow("several Weekdays elements add up, text between tokens is no token")
        << "<SignageOsTimes><SignageOsOnOffTime><Weekdays>Mon<d>Wed</d></Weekdays><Weekdays><d>Fri</d></Weekdays>"
           "<TimeOn>8</TimeOn><TimeOff>9</TimeOff></SignageOsOnOffTime></SignageOsTimes>"
        << "3,5:28800-32400@-" << true;
    QTest::newRow("window without Weekdays is inactive")
        << "<SignageOsTimes>" + windowXml("", "22:00", "06:00", "50") + "</SignageOsTimes>" << ":79200-21600@50"
        << false;
    QTest::newRow("window without a time is inactive")
        << "<SignageOsTimes>" + windowXml("Mon", "22:00", "") + windowXml("Tue", "", "06:00") + "</SignageOsTimes>"
        << "1:79200--@-|2:--21600@-" << false;
    QTest::newRow("unparsable time and volume are none")
        << "<SignageOsTimes>" + windowXml("Mon", "abends", "06:00", "laut") + "</SignageOsTimes>"
        << "1:--21600@-" << false;
    // Window texts are sorted by code unit, and '6' sorts before ':', so the dayless window comes
    // last.
    QTest::newRow("one active window among inactive ones, texts sorted by code unit")
        << "<SignageOsTimes>" + windowXml("", "1", "2") + windowXml("Sat", "1", "2") + "</SignageOsTimes>"
        << "6:3600-7200@-|:3600-7200@-" << true;
    QTest::newRow("prefixed elements count, other children do not")
        << "<x:SignageOsTimes xmlns:x='urn:x'><x:Other/><x:SignageOsOnOffTime><x:Weekdays><x:string>Thu</x:string>"
           "</x:Weekdays><x:TimeOn>10:00</x:TimeOn><x:TimeOff>11:00</x:TimeOff></x:SignageOsOnOffTime>"
           "</x:SignageOsTimes>"
        << "4:36000-39600@-" << true;
    QTest::newRow("no windows") << "<SignageOsTimes/>" << "" << false;
}

void TestSchedule::windowsFromXml()
{
    QFETCH(QString, xml);
    const std::optional<SignageOsSchedule> schedule = fromXmlText(xml, hours_decoding::signageOsScheduleFromXml);
    QVERIFY(schedule);
    QTEST(schedule->signature(), "signature");
    QTEST(schedule->hasAnyWindow(), "hasAnyWindow");
}

void TestSchedule::windowsFromNullNode()
{
    // The document element of an empty document is a null node.
    QVERIFY(!hours_decoding::signageOsScheduleFromXml(pugi::xml_document().document_element()));
}

void TestSchedule::windowDecision_data()
{
    QTest::addColumn<QStringList>("windowElements");
    QTest::addColumn<QDateTime>("t");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QDateTime>("nextBoundary");

    // A window opens at its on time on each listed day. When the off time is not later than the on
    // time, the window ends on the next day, so Monday's night covers Tuesday 03:00 and Friday's
    // covers Saturday. On is inclusive and off exclusive. nextBoundary is the earliest switch of
    // any active window strictly after t.
    const QStringList nights{windowXml("Mon,Tue,Wed,Thu,Fri", "22:00", "06:00")};
    QTest::newRow("night: Tuesday 03:00 is in Monday's window")
        << nights << at("Tue 03:00") << true << at("Tue 06:00");
    QTest::newRow("night: Saturday 03:00 is in Friday's window")
        << nights << at("Sat 03:00") << true << at("Sat 06:00");
    QTest::newRow("night: Sunday 03:00 is off") << nights << at("Sun 03:00") << false << at("nextMon 22:00");
    QTest::newRow("night: on exactly at the on time") << nights << at("Mon 22:00") << true << at("Tue 06:00");
    QTest::newRow("night: off exactly at the off time") << nights << at("Tue 06:00") << false << at("Tue 22:00");
    QTest::newRow("night: off a second before the on time")
        << nights << at("Mon 21:59:59") << false << at("Mon 22:00");

    // Equal on and off times make a window lasting 24 hours from the on time.
    const QStringList fullDay{windowXml("Mon", "08:00", "08:00")};
    QTest::newRow("equal times: 24 hours from the on time") << fullDay << at("Tue 07:59:59") << true << at("Tue 08:00");
    QTest::newRow("equal times: off after 24 hours") << fullDay << at("Tue 08:00") << false << at("nextMon 08:00");
    QTest::newRow("equal times: off before the on time") << fullDay << at("Mon 07:59") << false << at("Mon 08:00");

    // Inactive windows take no part in either query, so the display stays off with no boundary.
    QTest::newRow("inactive windows never switch")
        << QStringList{windowXml("", "00:00", "23:00"), windowXml("Mon", "", "23:00")} << at("Mon 12:00") << false
        << none;
    QTest::newRow("the earliest boundary of all windows")
        << QStringList{windowXml("Wed", "09:00", "17:00"), windowXml("Wed", "10:00", "12:00")} << at("Wed 09:30")
        << true << at("Wed 10:00");
    QTest::newRow("a boundary a week ahead is found")
        << QStringList{windowXml("Mon", "9:00", "10:00")} << at("Mon 10:00") << false << at("nextMon 09:00");
    // An on time of 30:00 falls on Tuesday 06:00, so at Tuesday 05:00 the display is off and that
    // on time is the next boundary.
    QTest::newRow("an off time running past the next day ends two days later")
        << QStringList{windowXml("Mon", "30:00", "01:00")} << at("Tue 05:00") << false << at("Tue 06:00");
    // The largest signed 64-bit hour count times 3600 overflows. TimeOn becomes none and the
    // window is inactive.
    QTest::newRow("an hour count beyond 64-bit seconds is no time")
        << QStringList{windowXml("Mon", "9223372036854775807", "06:00")} << at("Mon 12:00") << false << none;
}

void TestSchedule::windowDecision()
{
    QFETCH(QStringList, windowElements);
    QFETCH(QDateTime, t);
    const SignageOsSchedule schedule = windows(windowElements);
    QTEST(schedule.displayOnAt(t), "on");
    QTEST(schedule.nextBoundary(t).value_or(QDateTime()), "nextBoundary");
}

void TestSchedule::windowAcrossDaylightSaving_data()
{
    // A weekend night window, 22:00 to 06:00. On the day of a change the switch times are elapsed
    // time from local midnight: the night lasts its eight hours and ends at 07:00 summer time in
    // spring and at 05:00 winter time in autumn.
    QTest::addColumn<QDateTime>("t");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QDateTime>("nextBoundary");

    QTest::newRow("spring: on after the change") << iso("2025-03-30T03:30:00+02:00") << true
                                                 << iso("2025-03-30T07:00:00+02:00");
    QTest::newRow("spring: still on at 06:59:59 summer time")
        << iso("2025-03-30T06:59:59+02:00") << true << iso("2025-03-30T07:00:00+02:00");
    // The next on is 22 h of elapsed time after local midnight; in the 23-hour spring day that is
    // 23:00 summer time.
    QTest::newRow("spring: off at 07:00 summer time, next on is 23:00 summer time")
        << iso("2025-03-30T07:00:00+02:00") << false << iso("2025-03-30T23:00:00+02:00");
    QTest::newRow("autumn: on after the change") << iso("2025-10-26T02:30:00+01:00") << true
                                                 << iso("2025-10-26T05:00:00+01:00");
    // In the 25-hour autumn day, 22 h after local midnight is 21:00 winter time, and the 8 h night
    // ends at 05:00.
    QTest::newRow("autumn: off at 05:00 winter time, next on is 21:00 winter time")
        << iso("2025-10-26T05:00:00+01:00") << false << iso("2025-10-26T21:00:00+01:00");
}

void TestSchedule::windowAcrossDaylightSaving()
{
    QFETCH(QDateTime, t);
    // Saturday and Sunday windows, so both change nights are covered: Saturday's window ends
    // inside Sunday, and Sunday's starts within the changed day.
    const SignageOsSchedule schedule = windows({windowXml("Sat,Sun", "22:00", "06:00")});
    QTEST(schedule.displayOnAt(t), "on");
    QTEST(schedule.nextBoundary(t).value_or(QDateTime()), "nextBoundary");
}

// The signature is canonical. Window order, day order and time spelling ("22:00:00" or "22:00",
// "6" or "06:00") leave it unchanged. A change to volume, a time, the days or the set of windows
// alters it.
void TestSchedule::signatureIgnoresOrderButNotContent()
{
    const QString a = windowXml("Fri,Mon", "22:00", "06:00", "30");
    const QString b = windowXml("Sat", "10:00", "11:00");
    const QString signature = windows({a, b}).signature();
    QCOMPARE(signature, QStringLiteral("1,5:79200-21600@30|6:36000-39600@-"));
    QCOMPARE(windows({b, a}).signature(), signature);
    QCOMPARE(windows({windowXml("Mon,Fri", "22:00:00", "6", "30"), b}).signature(), signature);

    QVERIFY(windows({windowXml("Fri,Mon", "22:00", "06:00", "31"), b}).signature() != signature);
    QVERIFY(windows({windowXml("Fri,Mon", "22:00", "06:01", "30"), b}).signature() != signature);
    QVERIFY(windows({windowXml("Fri,Tue", "22:00", "06:00", "30"), b}).signature() != signature);
    QVERIFY(windows({a}).signature() != signature);
}

QTEST_GUILESS_MAIN(TestSchedule)
#include "test_schedule.moc"
